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

void check_replacement(const std::string& path, const OutputOptions& options, bool is_the_input, bool read_only) {
  // Forcing has no effect on this refusal; it lifts only the read-only one below. With a count of
  // 0 the input itself may be replaced.
  if (is_the_input && options.input_other_lines > 0) {
    const std::uint64_t count = options.input_other_lines;
    throw ToolError("not writing " + path + ": the line was read from it (" + options.input_name + "), and the " +
                    std::to_string(count) + (count == 1 ? " other line" : " other lines") + " it holds would be lost");
  }
  if (read_only && !options.force) throw ToolError("not writing " + path + ": it is read-only; --force replaces it");
}

void write_standard_output(std::string_view bytes, bool binary) {
#ifdef _WIN32
  if (binary) {
    // Text already buffered must leave under the old mode, before the switch; nothing here
    // switches back afterwards.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
  }
#else
  (void)binary;
#endif
  const bool complete = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  // fwrite may only have filled the buffer, so a full disk can first show in this flush. Empty
  // bytes pass the count check as 0 == 0.
  if (!complete || std::fflush(stdout) != 0) {
    throw ToolError("cannot write to standard output: " + std::string(std::strerror(errno)));
  }
}

}  // namespace kavro_sp
