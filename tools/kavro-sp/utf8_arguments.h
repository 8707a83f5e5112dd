// The command line as UTF-8 on every system. POSIX hands main() the bytes
// the user typed; Windows hands it the arguments converted to the ANSI code
// page, which cannot carry most characters of a UTF-8 text (an "Ä" typed
// for pm_name would arrive as the Latin-1 byte C4). There the wide command
// line is taken instead and converted to UTF-8, so a text reaches the
// record with the same bytes on both.
#pragma once

#include <string>
#include <vector>

namespace kavro_sp {

class Utf8Arguments {
 public:
  Utf8Arguments(int argc, char** argv);

  int count() const { return static_cast<int>(pointers_.size()); }
  const char* const* values() const { return pointers_.data(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<const char*> pointers_;
};

}  // namespace kavro_sp
