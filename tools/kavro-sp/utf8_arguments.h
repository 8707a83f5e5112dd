// The command line as UTF-8 on every system. POSIX hands main() the bytes
// the user typed; Windows hands it the arguments converted to the ANSI code
// page, which cannot carry most characters of a UTF-8 text (an "Ä" typed
// for pm_name would arrive as the Latin-1 byte C4). There the wide command
// line is taken instead and converted to UTF-8, so a text reaches the
// record with the same bytes on both.
#pragma once

#include <filesystem>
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

// A file name from the command line (UTF-8) as a path the system opens: on
// Windows through the wide name, since a narrow one would be read in the
// ANSI code page and a folder such as C:\Users\J\xC3\xBCrgen would not be
// found.
std::filesystem::path path_of(const std::string& utf8_name);

}  // namespace kavro_sp
