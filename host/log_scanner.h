// Finding settings lines in a file or a device log as its bytes arrive, in
// bounded memory: a log may be gigabytes, a single line without a line end,
// or a pipe that never ends. The scanner is fed chunks of any size, split
// anywhere, and answers the same as for the whole input in one piece; it
// does no I/O, so a fuzzer or a test drives it with any chunking.
//
// Which line is a settings line, and which a broken one, is the line
// finder's to say (line_finder.h), the same rules as for a device's port.
// What a file adds: a UTF-8 byte-order mark is skipped, and UTF-16 with a
// byte-order mark (as some Windows shells write) is decoded, since the line
// itself is ASCII; the first and the newest settings line, the broken lines
// and how many different lines the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/line_finder.h"

namespace kavro_host {

enum class InputEncoding { Bytes, Utf16LittleEndian, Utf16BigEndian };

struct GoodLine {
  std::uint64_t line_number = 0;  // counted from 1
  std::string text;               // "SP#" and the 544 digits
};

struct BrokenLine {
  std::uint64_t line_number = 0;
  std::string fault;  // one sentence, see diagnose_settings_line
};

struct ScanReport {
  InputEncoding encoding = InputEncoding::Bytes;
  std::uint64_t lines = 0;          // lines that hold at least one character
  std::optional<GoodLine> first;    // the first good settings line
  std::optional<GoodLine> last;     // the newest one read
  std::uint64_t good_lines = 0;     // every good settings line, repeats included
  std::size_t different_lines = 0;  // good lines with different records, up to kDifferentLinesCounted
  std::vector<BrokenLine> broken;   // the first kBrokenLinesKept broken candidates
  std::uint64_t broken_lines = 0;   // all of them
  // "SP#" seen as UTF-16 without a byte-order mark, which is not decoded:
  // worth saying when no line is found.
  bool unmarked_utf16 = false;
  bool ended = false;  // the input was read to its end
};

// Enough to name every broken line of a log a person reads; a log holding
// more is said to hold "more".
inline constexpr std::size_t kBrokenLinesKept = 20;
inline constexpr std::size_t kDifferentLinesCounted = 4096;

class LogScanner {
 public:
  enum class Until { FirstGoodLine, End };
  explicit LogScanner(Until until) : until_(until) {}

  // Scans the next bytes of the input. Returns false once the scanner has
  // what it was asked for (the first good line), so the reader can stop.
  bool feed(std::string_view bytes);
  // The input has ended: completes a last line without a line end.
  void finish();

  const ScanReport& report() const { return report_; }
  bool satisfied() const { return until_ == Until::FirstGoodLine && report_.first.has_value(); }

 private:
  void scan_text(std::string_view text);
  void take(const LineFinder::Found& found);

  Until until_;
  ScanReport report_;

  // The first bytes, until the byte-order mark is known.
  std::string head_;
  bool head_decided_ = false;
  // UTF-16: the first byte of a code unit split between chunks.
  std::optional<unsigned char> odd_byte_;
  std::string decoded_;

  LineFinder finder_;
  std::set<std::string> different_;
};

}  // namespace kavro_host
