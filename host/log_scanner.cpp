#include "host/log_scanner.h"

#include <algorithm>
#include <cstring>

#include "host/line_check.h"
#include "line/line_format.h"

namespace kavro_host {

namespace {

bool is_word_byte(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Stands for "the line starts here" among the last bytes of a line: not a
// letter or digit, so "SP#" right at the start of a line is at a word start.
constexpr char kLineStart = '\n';

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";
constexpr std::string_view kMarks[] = {kUtf8Mark, kUtf16LittleMark, kUtf16BigMark};

// What a UTF-16 code unit beyond ASCII turns into: nothing the settings line
// holds, nor a line end, a blank or a letter.
constexpr char kNotAscii = '?';

// The next position of `byte` at or after `from`, or `end`; the caller
// keeps the answer and asks again only once it has passed it.
const char* next_of(char byte, const char* from, const char* end) {
  const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

std::string upper_case(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

bool LogScanner::feed(std::string_view bytes) {
  if (satisfied()) return false;
  if (!head_decided_) {
    // The byte-order mark may arrive one byte at a time.
    head_.append(bytes);
    const bool may_be_mark = std::any_of(std::begin(kMarks), std::end(kMarks), [this](std::string_view mark) {
      return head_.size() < mark.size() && mark.substr(0, head_.size()) == head_;
    });
    if (may_be_mark) return true;
    head_decided_ = true;
    std::string_view rest = head_;
    if (rest.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
      rest.remove_prefix(kUtf8Mark.size());
    } else if (rest.substr(0, kUtf16LittleMark.size()) == kUtf16LittleMark) {
      report_.encoding = InputEncoding::Utf16LittleEndian;
      rest.remove_prefix(kUtf16LittleMark.size());
    } else if (rest.substr(0, kUtf16BigMark.size()) == kUtf16BigMark) {
      report_.encoding = InputEncoding::Utf16BigEndian;
      rest.remove_prefix(kUtf16BigMark.size());
    }
    const std::string head = std::string(rest);
    head_.clear();
    head_.shrink_to_fit();
    return feed(head);
  }
  if (report_.encoding == InputEncoding::Bytes) {
    scan_bytes(bytes.data(), bytes.size());
    return !satisfied();
  }
  decoded_.clear();
  const bool little = report_.encoding == InputEncoding::Utf16LittleEndian;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!odd_byte_) {
      odd_byte_ = byte;
      continue;
    }
    const unsigned first = *odd_byte_;
    const unsigned second = byte;
    const unsigned unit = little ? (first | (second << 8u)) : ((first << 8u) | second);
    odd_byte_.reset();
    decoded_ += unit < 0x80 ? static_cast<char>(unit) : kNotAscii;
  }
  scan_bytes(decoded_.data(), decoded_.size());
  return !satisfied();
}

void LogScanner::finish() {
  if (!head_decided_) {
    // Shorter than a byte-order mark: whatever it is, it is the input.
    head_decided_ = true;
    const std::string head = std::move(head_);
    head_.clear();
    scan_bytes(head.data(), head.size());
  }
  if (satisfied()) return;
  if (in_candidate_) end_candidate();
  end_line();
  report_.ended = true;
}

void LogScanner::scan_bytes(const char* data, std::size_t size) {
  const char* at = data;
  const char* const end = data + size;
  // The next line feed, carriage return and '#': the only bytes that matter
  // outside a candidate. Each is searched with memchr, which a log of plain
  // text lines passes at memory speed.
  const char* next_lf = data;
  const char* next_cr = data;
  const char* next_hash = data;
  auto refresh = [&] {
    if (next_lf < at) next_lf = next_of('\n', at, end);
    if (next_cr < at) next_cr = next_of('\r', at, end);
    if (next_hash < at && !in_candidate_) next_hash = next_of('#', at, end);
  };
  next_lf = next_of('\n', at, end);
  next_cr = next_of('\r', at, end);
  next_hash = next_of('#', at, end);

  while (at < end && !satisfied()) {
    refresh();
    const char* line_end = std::min(next_lf, next_cr);
    if (in_candidate_) {
      const std::size_t run = static_cast<std::size_t>(line_end - at);
      if (run > 0) {
        after_cr_ = false;
        const std::size_t room = kavro::kLineDigitsEnd - std::min(candidate_.size(), kavro::kLineDigitsEnd);
        candidate_.append(at, std::min(run, room));
        const char* last = line_end;
        while (last > at && is_blank(last[-1])) --last;
        if (last > at) candidate_content_ = candidate_length_ + static_cast<std::uint64_t>(last - at);
        candidate_length_ += run;
        at = line_end;
        continue;
      }
    } else {
      const char* stop = std::min(line_end, next_hash);
      if (stop > at) {
        // Plain bytes of a line: only its last three matter, for a "SP#"
        // that a chunk boundary cuts.
        after_cr_ = false;
        line_has_bytes_ = true;
        const std::size_t run = static_cast<std::size_t>(stop - at);
        const std::size_t keep = std::min<std::size_t>(run, 3);
        std::memmove(before_match_, before_match_ + keep, 3 - keep);
        std::memcpy(before_match_ + 3 - keep, stop - keep, keep);
        at = stop;
        continue;
      }
      if (at == next_hash) {
        after_cr_ = false;
        line_has_bytes_ = true;
        if (before_match_[1] == 'S' && before_match_[2] == 'P' && !is_word_byte(before_match_[0])) {
          start_candidate();
        } else {
          if (before_match_[0] == '\0' && before_match_[1] == 'P' && before_match_[2] == '\0') {
            report_.unmarked_utf16 = true;
          }
          std::memmove(before_match_, before_match_ + 1, 2);
          before_match_[2] = '#';
        }
        ++at;
        continue;
      }
    }
    // A line end: CR LF is one, as are CR and LF alone.
    if (*at == '\n' && after_cr_) {
      after_cr_ = false;
    } else {
      if (in_candidate_) end_candidate();
      end_line();
      after_cr_ = *at == '\r';
    }
    ++at;
  }
}

void LogScanner::start_candidate() {
  in_candidate_ = true;
  candidate_.assign(kavro::kLinePrefix);
  candidate_length_ = kavro::kLinePrefix.size();
  candidate_content_ = candidate_length_;
}

void LogScanner::end_candidate() {
  in_candidate_ = false;
  const std::uint64_t line_number = lines_ended_ + 1;
  const std::string_view kept =
      std::string_view(candidate_)
          .substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(candidate_content_, candidate_.size())));
  if (const std::optional<std::string> fault = diagnose_settings_line(kept, candidate_content_)) {
    ++report_.broken_lines;
    if (report_.broken.size() < kBrokenLinesKept) report_.broken.push_back({line_number, *fault});
    return;
  }
  ++report_.good_lines;
  if (!report_.first) report_.first = GoodLine{line_number, std::string(kept)};
  report_.last = GoodLine{line_number, std::string(kept)};
  if (different_.size() < kDifferentLinesCounted) different_.insert(upper_case(kept));
  report_.different_lines = different_.size();
}

void LogScanner::end_line() {
  if (line_has_bytes_) ++report_.lines;
  ++lines_ended_;
  line_has_bytes_ = false;
  std::memset(before_match_, kLineStart, sizeof before_match_);
}

}  // namespace kavro_host
