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
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/line_finder.h"

namespace kavro_host {

// A line that arrived and was not taken: one that began like a settings
// line but could not be one (broken), or a line of other text (a boot
// message, a prompt).
struct SkippedLine {
  bool broken;
  // A broken line: from "SP#" to its last non-blank character. Text: the
  // whole line, its line end not counted.
  std::size_t characters;
  // A broken line: what diagnose_settings_line said. Text: that it holds
  // no settings line, and how it begins, escaped.
  std::string reason;
};

// How a host names a skipped line as it arrives: "skipped a line of N
// characters: REASON".
std::string skipped_line_sentence(const SkippedLine& line);
// How it names the lines skipped in one go beyond those held.
std::string more_skipped_sentence(std::size_t lines);

class SettingsLineReader {
 public:
  // The most of a line the reader holds between reads: it keeps only a
  // candidate's characters that can be checked (547) and measures the
  // rest, so a port that streams without line ends cannot make the host
  // hold more, however the reads cut it.
  static constexpr std::size_t kLongestLine = 1024;
  // Settings lines completed but not yet taken; more are dropped.
  static constexpr std::size_t kHeldLines = 4;
  // Skipped lines held until taken; more are only counted.
  static constexpr std::size_t kHeldSkips = 64;
  // How much of a skipped text line is shown.
  static constexpr std::size_t kTextShown = 48;

  // `own_line` (without its line end), when not empty, is the line the host
  // has just sent: a port or device that echoes hands it back, and its first
  // `own_copies_to_ignore` copies are not taken as the device's answer.
  void expect_echo(std::string_view own_line, std::size_t own_copies_to_ignore);

  // Takes the next bytes from the port.
  void feed(std::string_view chunk);

  // The next settings line completed (without its line end), if any.
  std::optional<std::string> take_line();

  std::size_t bytes_seen() const { return bytes_seen_; }
  // Broken settings lines skipped so far.
  std::size_t skipped_line_count() const { return skipped_count_; }
  // The lines skipped since the last call, broken and text alike, oldest
  // first: the host names each as it arrives. A host that takes them after
  // every feed of up to kHeldSkips lines misses none.
  std::vector<SkippedLine> take_skipped();
  // Skipped lines that were not held, and so never taken, so far.
  std::size_t skips_not_held() const { return skips_not_held_; }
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
  void skip(SkippedLine line);
  // Follows the lines of `consumed`, the bytes the finder just read, to
  // name the text lines it passes over; `found_line` is the line it
  // returned (0 when none).
  void follow_text_lines(std::string_view consumed, std::uint64_t found_line);

  LineFinder finder_;
  std::deque<std::string> completed_;
  std::vector<SkippedLine> skipped_;
  std::size_t skipped_count_ = 0;
  std::size_t skips_not_held_ = 0;
  // The line being read, for naming it if it turns out to be text: its
  // number, its characters, how it begins, and whether the last byte was a
  // CR (a LF after it ends no line of its own).
  std::uint64_t line_number_ = 1;
  std::size_t line_characters_ = 0;
  std::string line_start_;
  bool after_cr_ = false;
  std::size_t bytes_seen_ = 0;
  std::string own_line_;
  std::size_t own_copies_to_ignore_ = 0;
  std::size_t own_copies_seen_ = 0;
};

}  // namespace kavro_host
