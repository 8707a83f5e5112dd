#include "standard_input.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kavro_sp {

bool standard_input_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(STDIN_FILENO) == 1;
#endif
}

void announce_terminal_input() {
  if (!standard_input_is_terminal()) return;
#ifdef _WIN32
  const char* end_of_input = "Ctrl-Z and Enter";
#else
  const char* end_of_input = "Ctrl-D";
#endif
  std::fprintf(stderr,
               "kavro-sp: reading standard input, a terminal: paste the settings line (or the file) and end it "
               "with %s; \"kavro-sp --help\" shows how to name a file instead\n",
               end_of_input);
  std::fflush(stderr);
}

}  // namespace kavro_sp
