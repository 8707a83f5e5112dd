// Finding the device's settings line in the bytes a serial port hands over.
// The reader is pure: it takes chunks of any size, in any split, and owns
// no port, clock or thread, so a test or a fuzzer drives it byte for byte
// exactly as the link does.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro_host {

// A line that began like a settings line but could not be one.
struct SkippedLine {
  std::size_t characters;  // from "SP#" to the line end
  std::string reason;      // what diagnose_settings_line said
};

class SettingsLineReader {
 public:
  // The longest line the reader holds: a settings line with room for a
  // log prefix. A longer one is dropped as it arrives (up to its last
  // prefix, however the reads cut it), so a port that streams without line
  // ends cannot make the host hold more than this between reads.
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

  // Bytes that belonged to no settings line: noise, other lines, the
  // remains of a line too long to hold.
  std::size_t junk_bytes() const { return junk_bytes_; }
  std::size_t bytes_seen() const { return bytes_seen_; }
  std::size_t skipped_line_count() const { return skipped_count_; }
  const std::vector<SkippedLine>& skipped_lines() const { return skipped_; }
  std::size_t own_copies_seen() const { return own_copies_seen_; }
  // Characters of a settings line begun but not ended (0 when none).
  std::size_t partial_line_characters() const;

  // What arrived, for a message at the deadline: nothing at all, only junk
  // (how many bytes), a partial settings line (how many characters), lines
  // that were not valid settings lines, or only the host's own line.
  std::string describe_arrivals() const;

 private:
  void hold(std::string_view piece);
  void end_line();

  std::string current_;
  std::deque<std::string> completed_;
  std::vector<SkippedLine> skipped_;
  std::size_t skipped_count_ = 0;
  std::size_t junk_bytes_ = 0;
  std::size_t junk_counted_ = 0;  // first bytes of current_ already counted in junk_bytes_
  std::size_t bytes_seen_ = 0;
  std::string own_line_;
  std::size_t own_copies_to_ignore_ = 0;
  std::size_t own_copies_seen_ = 0;
};

}  // namespace kavro_host
