// Reading FILE or standard input through the host library's log scanner, a
// chunk at a time and no further than the command needs, and loading the
// settings line found there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/line_loading.h"
#include "host/log_scanner.h"

namespace kavro_sp {

using kavro_host::LinePick;

// Which file an input is, to recognise it again as an output.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string path;  // Windows knows a file by its path; empty for standard input
};

struct ScannedInput {
  std::string name;  // as messages name it: the path, or "standard input"
  kavro_host::ScanReport report;
  // A regular file has an end, so it is read whole and its settings lines
  // counted; a pipe, a terminal or a port may never end, so it is read only
  // until the first good line arrives (all of it for --last).
  bool regular_file = false;
  std::optional<FileIdentity> identity;
};

// Scans `path` ("-": standard input). Throws a ToolError naming the input
// when it cannot be opened or read: missing, a directory, unreadable,
// standard input closed.
ScannedInput scan_input(const std::string& path, LinePick pick);

// Where the loaded line came from, for an output that must not destroy it.
struct LoadedInput {
  std::string name;
  bool regular_file = false;
  std::optional<FileIdentity> identity;
  std::uint64_t other_lines = 0;  // lines with any character besides the settings line
};

// Scans FILE ("-": standard input) and has the library load its settings
// line; the notices go to standard error. `offers_last`: the command takes
// --last, which the notice about several different lines names.
LoadedInput load_settings_from(const std::string& path, LinePick pick, bool offers_last = true);

// How messages name an input: its path, or "standard input" for "-".
std::string input_name(const std::string& path);

// The text of a settings file, or of standard input for "-", read up to
// kavro_host::kLongestSettingsFile bytes. Throws an Error when it cannot be read or is
// longer.
std::string read_settings_file(const std::string& path);

// Chunks of this size keep a scan's memory small and its system calls few;
// a chunk stays in the processor's cache between the read that copies it
// and the scan that passes over it.
inline constexpr std::size_t kReadChunk = std::size_t{256} * 1024;

}  // namespace kavro_sp
