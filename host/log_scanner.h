// Finding settings lines in a device log as its bytes arrive, in bounded
// memory: a log may be gigabytes, a single line without a line end, or a
// serial port that never ends. The scanner is fed chunks of any size, split
// anywhere, and answers the same as for the whole input in one piece; it
// does no I/O, so a fuzzer or a test drives it with any chunking.
//
// What it accepts as the settings line, because that is how logs reach a
// technician: "SP#" at the start of a line or of a word within it (behind
// blanks or a timestamp), its digits, trailing blanks; line ends CR LF, LF
// or CR alone; a UTF-8 byte-order mark; UTF-16 with a byte-order mark (as
// some Windows shells write), decoded, since the line itself is ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
  void scan_bytes(const char* data, std::size_t size);
  void end_line();
  void start_candidate();
  void end_candidate();

  Until until_;
  ScanReport report_;

  // The first bytes, until the byte-order mark is known.
  std::string head_;
  bool head_decided_ = false;
  // UTF-16: the first byte of a code unit split between chunks.
  std::optional<unsigned char> odd_byte_;
  std::string decoded_;

  // The current line.
  bool line_has_bytes_ = false;
  bool after_cr_ = false;                      // a LF right now belongs to the CR before it
  std::uint64_t lines_ended_ = 0;              // every line, empty ones too, for line numbers
  char before_match_[3] = {'\n', '\n', '\n'};  // the line's last bytes, for a "SP#" cut by a chunk boundary

  // The candidate: the current line from its "SP#" on.
  bool in_candidate_ = false;
  std::string candidate_;                // its first kLineDigitsEnd bytes
  std::uint64_t candidate_length_ = 0;   // all its bytes so far
  std::uint64_t candidate_content_ = 0;  // up to and including its last non-blank byte

  std::set<std::string> different_;
};

}  // namespace kavro_host
