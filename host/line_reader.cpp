/*
 * Sorts a device's output, arriving in chunks cut anywhere, into settings lines and skipped ones.
 * Each chunk goes through the line finder, and the same bytes are then walked again to report text
 * lines the finder passes over. Good lines wait in a queue and skipped ones in a list, both
 * limited in size, until the caller takes them. Running totals remain, so that a wait without
 * result can be put into words.
 */
#include "host/line_reader.h"

#include "host/text_escapes.h"
#include "line/line_format.h"

namespace kavro_host {

namespace {

std::string count_of(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string skipped_line_sentence(const SkippedLine& line) {
  return "skipped a line of " + count_of(line.characters, "character", "characters") + ": " + line.reason;
}

std::string more_skipped_sentence(std::size_t lines) {
  return "skipped " + count_of(lines, "more line", "more lines") + ", too many at once to name";
}

// The line is compared with the finder's text, which has no line end, so it must come without one.
// An empty line turns the comparison off. The count of copies starts again with each call.
void SettingsLineReader::expect_echo(std::string_view own_line, std::size_t own_copies_to_ignore) {
  own_line_ = own_line;
  own_copies_to_ignore_ = own_copies_to_ignore;
  own_copies_seen_ = 0;
}

void SettingsLineReader::feed(std::string_view chunk) {
  bytes_seen_ += chunk.size();
  while (!chunk.empty()) {
    const char* const start = chunk.data();
    // The finder moves the front of the chunk past what it read, so the distance from the old
    // start is exactly what to walk next. Walking comes before take(), which keeps skipped lines
    // in order of arrival.
    const std::optional<LineFinder::Found> found = finder_.next(chunk);
    follow_text_lines(std::string_view(start, static_cast<std::size_t>(chunk.data() - start)),
                      found ? found->line_number : 0);
    if (found) take(*found);
  }
}

// Counts line ends by the finder's rules, so that both line numbers stay in step; a found_line of
// 0 matches none, as the finder counts from 1. The CR is remembered between calls: "ab\r" and then
// "\ncd\n" are two lines.
void SettingsLineReader::follow_text_lines(std::string_view consumed, std::uint64_t found_line) {
  for (const char byte : consumed) {
    const bool line_end = byte == '\r' || (byte == '\n' && !after_cr_);
    const bool lf_of_cr_lf = byte == '\n' && after_cr_;
    after_cr_ = byte == '\r';
    if (lf_of_cr_lf) continue;
    if (!line_end) {
      // Only the start of the line is kept while all of it is counted, so a line that never ends
      // takes no more memory.
      if (line_start_.size() < kTextShown) line_start_ += byte;
      ++line_characters_;
      continue;
    }
    // The finder's lines are its own to report; empty lines are nothing.
    if (line_number_ != found_line && line_characters_ != 0) {
      std::string reason = "no settings line in it: \"" + escape_text(line_start_, true) + "\"";
      if (line_characters_ > line_start_.size()) reason += "...";
      // The false marks a plain text line; take() passes true for a broken settings line.
      skip({false, line_characters_, std::move(reason)});
    }
    ++line_number_;
    line_characters_ = 0;
    line_start_.clear();
  }
}

void SettingsLineReader::skip(SkippedLine line) {
  // Past the limit a line is only counted. Taking the list makes room again.
  if (skipped_.size() < kHeldSkips) {
    skipped_.push_back(std::move(line));
  } else {
    ++skips_not_held_;
  }
}

std::vector<SkippedLine> SettingsLineReader::take_skipped() {
  std::vector<SkippedLine> taken;
  taken.swap(skipped_);
  return taken;
}

void SettingsLineReader::take(const LineFinder::Found& found) {
  if (!found.good()) {
    // Counts broken settings lines alone, not plain text, and is not lowered when the list is
    // taken; describe_arrivals() relies on both.
    ++skipped_count_;
    skip({true, static_cast<std::size_t>(found.length), found.fault});
    return;
  }
  // The count rises only when the text matches. With one copy to ignore, the first is dropped (0 <
  // 1) and the second is kept (1 < 1 fails), leaving the count at 2.
  if (!own_line_.empty() && found.text == own_line_ && own_copies_seen_++ < own_copies_to_ignore_) return;
  // When the queue is full the new line is dropped and the older ones stay.
  if (completed_.size() >= kHeldLines) return;
  completed_.emplace_back(found.text);
}

std::optional<std::string> SettingsLineReader::take_line() {
  if (completed_.empty()) return std::nullopt;
  std::string line = std::move(completed_.front());
  completed_.pop_front();
  return line;
}

std::size_t SettingsLineReader::partial_line_characters() const {
  return static_cast<std::size_t>(finder_.candidate_characters());
}

// The first case that fits wins: a line still unfinished, then broken lines, then echoes, then
// junk. Completed lines are not mentioned, so this suits a wait that ended without one.
std::string SettingsLineReader::describe_arrivals() const {
  if (bytes_seen_ == 0) return "nothing arrived at all";
  std::string text;
  const std::size_t partial = partial_line_characters();
  if (partial != 0) {
    text = "a partial settings line arrived (" + count_of(partial, "character", "characters") + " of " +
           std::to_string(kavro::kLineDigitsEnd) + ")";
  } else if (skipped_count_ != 0) {
    text = count_of(skipped_count_, "line", "lines") + " beginning with \"" + std::string(kavro::kLinePrefix) +
           "\" arrived, none a valid settings line";
  } else if (own_copies_seen_ != 0) {
    text = "only the line sent came back (" + count_of(own_copies_seen_, "copy", "copies") +
           "): a port or device that echoes, or a device that answered once";
  } else {
    // Returns at once because the byte total is already in this sentence.
    return "only junk arrived (" + count_of(bytes_seen_, "byte", "bytes") + ", no settings line)";
  }
  return text + "; " + count_of(bytes_seen_, "byte", "bytes") + " in all";
}

}  // namespace kavro_host
