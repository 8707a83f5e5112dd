// What every system shares of atomic_output.h; the rules for files live in
// atomic_output_posix.cpp and atomic_output_windows.cpp.
#include "atomic_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool_error.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace kavro_sp {

void write_standard_output(std::string_view bytes, bool binary) {
#ifdef _WIN32
  if (binary) {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
  }
#else
  (void)binary;
#endif
  const bool complete = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (!complete || std::fflush(stdout) != 0) {
    throw ToolError("cannot write to standard output: " + std::string(std::strerror(errno)));
  }
}

}  // namespace kavro_sp
