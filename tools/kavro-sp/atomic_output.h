// Getting output out whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace kavro_sp {

// Replaces `path` with `bytes` atomically: the bytes go to a temporary file
// in the same folder, which is flushed to disk and then renamed over
// `path`. A reader of `path`, or a device tool watching it, sees the old
// file or the new one, never a part of one; if anything fails, `path` is
// left as it was and the temporary file is removed. Throws a ToolError.
void replace_file_atomically(const std::string& path, std::string_view bytes);

// Writes `bytes` to standard output and flushes it. `binary` keeps CR LF as
// it is where the C library would translate line ends (Windows). Throws a
// ToolError when standard output does not take everything.
void write_standard_output(std::string_view bytes, bool binary);

}  // namespace kavro_sp
