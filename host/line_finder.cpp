#include "host/line_finder.h"

#include <algorithm>
#include <cstring>

#include "host/line_check.h"
#include "host/line_scan.h"
#include "line/line_format.h"

namespace kavro_host {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_word_byte(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// `kept` (which begins with the prefix) is a settings line of `length`
// characters: the check without the words, for a candidate inside a word,
// which is text unless it is a settings line.
bool is_settings_line(std::string_view kept, std::uint64_t length) {
  return length == kavro::kLineDigitsEnd && kept.size() == kavro::kLineDigitsEnd &&
         std::all_of(kept.begin() + kavro::kLinePrefix.size(), kept.end(), is_hex_digit);
}

}  // namespace

std::optional<LineFinder::Found> LineFinder::next(std::string_view& bytes) {
  const char* const start = bytes.data();
  const char* const end = start + bytes.size();
  const char* at = start;
  while (at < end) {
    // The scans look two bytes back, so the first two of these bytes are
    // taken one at a time against the bytes remembered from before.
    if (at - start >= 2) {
      const char* stop = nullptr;
      if (in_candidate_) {
        stop = line_scan::find_candidate_stop(at, end);
        hold(at, stop);
      } else {
        const line_scan::PlainRun run = line_scan::skip_plain_bytes(at, end);
        line_ends_ += run.line_ends;
        ended_with_characters_ += run.lines_with_characters;
        stop = run.stop;
      }
      remember(at, stop);
      at = stop;
      if (at == end) break;
    }
    std::optional<Found> found = take(*at++);
    if (found) {
      bytes.remove_prefix(static_cast<std::size_t>(at - start));
      return found;
    }
  }
  bytes.remove_prefix(bytes.size());
  return std::nullopt;
}

std::optional<LineFinder::Found> LineFinder::finish() {
  if (is_line_end(behind_[2])) return std::nullopt;
  // The last line ends with the input, as if by a line end.
  const char line_end = '\n';
  remember(&line_end, &line_end + 1);
  return end_line(true);
}

std::uint64_t LineFinder::lines_with_characters() const {
  return ended_with_characters_ + (is_line_end(behind_[2]) ? 0 : 1);
}

std::optional<LineFinder::Found> LineFinder::take(char byte) {
  const char before = behind_[2];
  if (is_line_end(byte)) {
    remember(&byte, &byte + 1);
    // A LF right after a CR is the second half of one line end.
    if (byte == '\n' && before == '\r') return std::nullopt;
    return end_line(!is_line_end(before));
  }
  if (byte == '#' && behind_[1] == 'S' && behind_[2] == 'P') {
    // A later "SP#" on the line replaces the candidate: the device began
    // its line again.
    in_candidate_ = true;
    candidate_at_word_start_ = !is_word_byte(behind_[0]);
    candidate_.assign(kavro::kLinePrefix);
    candidate_length_ = kavro::kLinePrefix.size();
    candidate_content_ = candidate_length_;
  } else {
    if (byte == '#' && behind_[0] == '\0' && behind_[1] == 'P' && behind_[2] == '\0') unmarked_utf16_ = true;
    if (in_candidate_) hold(&byte, &byte + 1);
  }
  remember(&byte, &byte + 1);
  return std::nullopt;
}

std::optional<LineFinder::Found> LineFinder::end_line(bool had_characters) {
  ++line_ends_;
  if (had_characters) ++ended_with_characters_;
  if (!in_candidate_) return std::nullopt;
  in_candidate_ = false;
  Found found;
  found.line_number = line_ends_;
  found.text = std::string_view(candidate_)
                   .substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(candidate_content_, candidate_.size())));
  found.length = candidate_content_;
  if (is_settings_line(found.text, found.length)) return found;
  if (!candidate_at_word_start_) return std::nullopt;
  found.fault = diagnose_settings_line(found.text, found.length).value_or("not a settings line");
  return found;
}

void LineFinder::remember(const char* from, const char* to) {
  const auto count = static_cast<std::size_t>(to - from);
  if (count >= sizeof behind_) {
    std::memcpy(behind_, to - sizeof behind_, sizeof behind_);
    return;
  }
  std::memmove(behind_, behind_ + count, sizeof behind_ - count);
  std::memcpy(behind_ + sizeof behind_ - count, from, count);
}

void LineFinder::hold(const char* from, const char* to) {
  const auto run = static_cast<std::size_t>(to - from);
  if (run == 0) return;
  // Only the characters that can be checked are kept; the rest is
  // measured, so a line without an end costs no memory.
  const std::size_t room = kavro::kLineDigitsEnd - std::min(candidate_.size(), kavro::kLineDigitsEnd);
  candidate_.append(from, std::min(run, room));
  const char* last = to;
  while (last > from && is_blank(last[-1])) --last;
  if (last > from) candidate_content_ = candidate_length_ + static_cast<std::uint64_t>(last - from);
  candidate_length_ += run;
}

}  // namespace kavro_host
