// Finding the device's settings line in the bytes a serial port hands over.
// The reader is pure: it takes chunks of any size, in any split, and owns
// no port, clock or thread, so a test or a fuzzer drives it byte for byte
// exactly as the link does.
//
// Which line is a settings line is the line finder's to say (line_finder.h),
// the same rules as for a file: any line end, the last "SP#" of a line, its
// digits of either case, trailing blanks. A device's bytes are bytes: no
// byte-order mark or UTF-16 is looked for. What a port adds: the host's
// own line coming back, lines held until taken, and what arrived, told at
// the deadline.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/line_finder.h"

namespace kavro_host {

// A line that began like a settings line but could not be one.
struct SkippedLine {
  std::size_t characters;  // from "SP#" to its last non-blank character
  std::string reason;      // what diagnose_settings_line said
};

class SettingsLineReader {
 public:
  // The most of a line the reader holds between reads: it keeps only a
  // candidate's characters that can be checked (547) and measures the
  // rest, so a port that streams without line ends cannot make the host
  // hold more, however the reads cut it.
  static constexpr std::size_t kLongestLine = 1024;
  // Settings lines completed but not yet taken; more are dropped.
  static constexpr std::size_t kHeldLines = 4;
  // Skipped lines remembered for --verbose; more are only counted.
  static constexpr std::size_t kRememberedSkips = 16;

  // `own_line` (without its line end), when not empty, is the line the host
  // has just sent: a port or device that echoes hands it back, and its first
  // `own_copies_to_ignore` copies are not taken as the device's answer.
  void expect_echo(std::string_view own_line, std::size_t own_copies_to_ignore);

  // Takes the next bytes from the port.
  void feed(std::string_view chunk);

  // The next settings line completed (without its line end), if any.
  std::optional<std::string> take_line();

  std::size_t bytes_seen() const { return bytes_seen_; }
  std::size_t skipped_line_count() const { return skipped_count_; }
  const std::vector<SkippedLine>& skipped_lines() const { return skipped_; }
  std::size_t own_copies_seen() const { return own_copies_seen_; }
  // Characters of a settings line begun but not ended (0 when none): the
  // line being read, from its last "SP#" on.
  std::size_t partial_line_characters() const;

  // What arrived, for a message at the deadline: nothing at all, only junk
  // (how many bytes), a partial settings line (how many characters), lines
  // that were not valid settings lines, or only the host's own line.
  std::string describe_arrivals() const;

 private:
  void take(const LineFinder::Found& found);

  LineFinder finder_;
  std::deque<std::string> completed_;
  std::vector<SkippedLine> skipped_;
  std::size_t skipped_count_ = 0;
  std::size_t bytes_seen_ = 0;
  std::string own_line_;
  std::size_t own_copies_to_ignore_ = 0;
  std::size_t own_copies_seen_ = 0;
};

}  // namespace kavro_host
