// Getting output out whole or not at all, without destroying what OUT is.
//
//   a regular file   replaced atomically: a temporary file in its folder,
//                    private until complete, flushed, given OUT's mode,
//                    owner and group, renamed over OUT, the folder synced;
//                    removed if the run is interrupted
//   a symbolic link  its target is replaced that way; the link stays
//   a device, a FIFO, a terminal, /dev/stdout
//                    written in place, never replaced
//   a read-only file refused unless forced
//   the input file   refused when it holds more than the settings line
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input_source.h"

namespace kavro_sp {

struct OutputOptions {
  bool force = false;  // replace a read-only OUT
  // The input the bytes came from, with how many lines it holds besides
  // the one that was read: writing them over it would lose those.
  std::optional<FileIdentity> input;
  std::string input_name;
  std::uint64_t input_other_lines = 0;
};

// Writes `bytes` to OUT by the rules above. Throws a ToolError naming OUT;
// on any failure OUT is as it was and no temporary file is left.
void write_output_file(const std::string& path, std::string_view bytes, const OutputOptions& options);

// The rules for replacing an existing regular file OUT, the same on every
// system, which says whether OUT is the input file and whether it is
// read-only: throws a ToolError when OUT must be left alone.
void check_replacement(const std::string& path, const OutputOptions& options, bool is_the_input, bool read_only);

// Writes `bytes` to standard output and flushes it. `binary` keeps CR LF as
// it is where the C library would translate line ends (Windows). Throws a
// ToolError when standard output does not take everything.
void write_standard_output(std::string_view bytes, bool binary);

}  // namespace kavro_sp
