// Reading FILE or standard input through a LogScanner, a chunk at a time,
// and no further than the command needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "log_scanner.h"

namespace kavro_sp {

// Which of several settings lines a command takes: the first, or the
// newest (--last).
enum class LinePick { First, Last };

// Which file an input is, to recognise it again as an output.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string path;  // Windows knows a file by its path; empty for standard input
};

struct ScannedInput {
  std::string name;  // as messages name it: the path, or "standard input"
  ScanReport report;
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

// Chunks of this size keep a scan's memory small and its system calls few.
inline constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace kavro_sp
