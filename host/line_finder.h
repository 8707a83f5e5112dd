// Finding the settings line in bytes as they arrive: the one set of rules
// under both faces, the log scanner (files and logs, log_scanner.h) and the
// device's line reader (a serial port, line_reader.h). It is fed text of
// any size, cut anywhere, answers the same for every cut, holds no more
// than a settings line's worth of it, and does no I/O.
//
// The rules, because that is how the line reaches a host, from a device
// that restarts mid-line or a log that prefixes its lines:
// - CR LF, LF and CR alone each end a line; a CR LF cut between two reads
//   is one line end, and a line is complete at its CR.
// - The candidate of a line is its last "SP#" and what follows it to the
//   line end: what comes before it on the same line (a boot message, the
//   cut-off start of an earlier line, a timestamp) is no part of it.
// - A candidate of "SP#", 544 hexadecimal digits of either case and only
//   blanks (spaces, tabs) after them is a settings line, whatever precedes
//   it. Any other candidate is a broken settings line when its "SP#"
//   starts the line or a word (the byte before it is no letter or digit),
//   and plain text when it stands inside a word, as words in logs do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro_host {

class LineFinder {
 public:
  // A line that ended holding a settings line or a broken one.
  struct Found {
    std::uint64_t line_number = 0;  // counted from 1; CR LF, LF and CR alone end a line
    // A settings line: "SP#" and its digits as they arrived. A broken one:
    // its first characters from "SP#" on, as many as can be checked,
    // trailing blanks dropped.
    std::string_view text;
    // What is wrong with a broken line (see diagnose_settings_line); empty
    // for a settings line.
    std::string fault;
    // The broken line's characters from "SP#" to its last non-blank one,
    // however many were not kept.
    std::uint64_t length = 0;
    bool good() const { return fault.empty(); }
  };

  // Reads `bytes` from the front up to and including the line end of the
  // next line holding a settings line or a broken one, and returns that
  // line, with `bytes` left holding what follows; or, when none ends
  // within them, reads all of `bytes` and returns nothing. `text` stays
  // valid until the next call.
  std::optional<Found> next(std::string_view& bytes);
  // The input has ended: the last line, when it has no line end.
  std::optional<Found> finish();

  // Lines ended so far.
  std::uint64_t line_ends() const { return line_ends_; }
  // Lines holding at least one character, the one being read included.
  std::uint64_t lines_with_characters() const;
  // Characters of the line being read from its last "SP#" on (0 when it
  // has none): a settings line begun and not ended.
  std::uint64_t candidate_characters() const { return in_candidate_ ? candidate_length_ : 0; }
  // "SP#" was seen as UTF-16 read byte by byte (a NUL after each letter).
  bool saw_unmarked_utf16() const { return unmarked_utf16_; }

 private:
  std::optional<Found> take(char byte);
  std::optional<Found> end_line(bool had_characters);
  void remember(const char* from, const char* to);
  void hold(const char* from, const char* to);

  std::uint64_t line_ends_ = 0;
  std::uint64_t ended_with_characters_ = 0;
  // The last bytes of the input, the latest last: a "SP#" cut by a read,
  // the byte before it, whether a LF belongs to a CR, whether the line
  // holds a character. Before the input, as if a line had just ended.
  char behind_[3] = {'\n', '\n', '\n'};
  bool unmarked_utf16_ = false;

  bool in_candidate_ = false;
  bool candidate_at_word_start_ = false;
  std::string candidate_;                // its first kLineDigitsEnd characters
  std::uint64_t candidate_length_ = 0;   // all its characters so far
  std::uint64_t candidate_content_ = 0;  // up to and including its last non-blank one
};

}  // namespace kavro_host
