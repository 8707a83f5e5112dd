/*
 * Turns raw input chunks into a report on the settings lines in them. Bytes are held back until
 * the byte-order mark is settled, then go to the line finder as they are or decoded from UTF-16 to
 * one character per unit. Each line the finder returns updates the report, and the first good one
 * can end the scan early. State carries over between chunks, so finish() must come after the last
 * one to complete an unended line.
 */
#include "host/log_scanner.h"

#include <algorithm>

namespace kavro_host {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";
constexpr std::string_view kMarks[] = {kUtf8Mark, kUtf16LittleMark, kUtf16BigMark};

// What a UTF-16 code unit beyond ASCII turns into: nothing the settings line
// holds, nor a line end, a blank or a letter.
constexpr char kNotAscii = '?';

// Only a to f are folded, enough for hex digits that differ in case alone to compare equal.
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
    // A strictly shorter match keeps waiting: EF BB returns true, and the next byte settles it
    // either way.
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
    // Copied before head_ is cleared, since rest points into it.
    const std::string head = std::string(rest);
    head_.clear();
    head_.shrink_to_fit();
    // Recurses only once, as head_decided_ is now set; the held bytes then take the normal path.
    return feed(head);
  }
  if (report_.encoding == InputEncoding::Bytes) {
    scan_text(bytes);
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
    // Little-endian 53 00 gives 0x0053, 'S'; big-endian needs 00 53 for the same.
    const unsigned unit = little ? (first | (second << 8u)) : ((first << 8u) | second);
    odd_byte_.reset();
    // Cutting a wide unit to its low byte would invent characters: 0x010A would become a line end.
    decoded_ += unit < 0x80 ? static_cast<char>(unit) : kNotAscii;
  }
  scan_text(decoded_);
  return !satisfied();
}

void LogScanner::finish() {
  if (!head_decided_) {
    // Shorter than a byte-order mark: whatever it is, it is the input.
    head_decided_ = true;
    const std::string head = std::move(head_);
    head_.clear();
    scan_text(head);
  }
  // A scan stopped by its first good line leaves ended false.
  if (satisfied()) return;
  if (const std::optional<LineFinder::Found> found = finder_.finish()) take(*found);
  report_.lines = finder_.lines_with_characters();
  report_.ended = true;
}

void LogScanner::scan_text(std::string_view text) {
  while (!text.empty() && !satisfied()) {
    if (const std::optional<LineFinder::Found> found = finder_.next(text)) take(*found);
  }
  report_.lines = finder_.lines_with_characters();
  report_.unmarked_utf16 = finder_.saw_unmarked_utf16();
}

void LogScanner::take(const LineFinder::Found& found) {
  if (!found.good()) {
    ++report_.broken_lines;
    if (report_.broken.size() < kBrokenLinesKept) report_.broken.push_back({found.line_number, found.fault});
    return;
  }
  ++report_.good_lines;
  if (!report_.first) report_.first = GoodLine{found.line_number, std::string(found.text)};
  // A device that logs its line over and over repeats the newest one: no
  // need to count it again.
  if (report_.last && report_.last->text == found.text) {
    report_.last->line_number = found.line_number;
    return;
  }
  report_.last = GoodLine{found.line_number, std::string(found.text)};
  // The set compares case-folded text, so a line returning after others, or in other case, counts
  // once; the cap bounds its memory.
  if (different_.size() < kDifferentLinesCounted) different_.insert(upper_case(found.text));
  report_.different_lines = different_.size();
}

}  // namespace kavro_host
