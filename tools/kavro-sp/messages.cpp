/*
 * Puts each sentence on standard error as one line behind the program's name. An error's problems
 * go out first, in their order, and its hint follows as a last line only when there is text for
 * it.
 */
#include "messages.h"

#include <cstdio>

namespace kavro_sp {

void tell(const std::string& sentence) {
  const std::string line = "kavro-sp: " + sentence + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void tell(const std::vector<std::string>& sentences) {
  for (const std::string& sentence : sentences) tell(sentence);
}

std::string hint_text(kavro_host::Hint hint) {
  switch (hint) {
    case kavro_host::Hint::None:
      return "";
    case kavro_host::Hint::KeyList:
      return "\"kavro-sp keys\" lists every key";
    case kavro_host::Hint::PortList:
      return "\"kavro-sp ports\" lists the ports present";
  }
  // Reached only by a value that is none of the enumerators; it counts as no hint.
  return "";
}

void tell_error(const kavro_host::Error& error) {
  tell(error.problems());
  if (const std::string hint = hint_text(error.hint()); !hint.empty()) tell(hint);
}

}  // namespace kavro_sp
