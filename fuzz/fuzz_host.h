// The host side of the fuzz targets: callbacks that record what the library
// hands over, the record as the host sees it, and a settings line codec of
// the fuzzers' own, written apart from the library's so that the two can
// disagree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KAVRO_USBinterface.h"
#include "line/line_format.h"
#include "settings/settings_record.h"
#include "support/host_callbacks.h"

namespace fuzz_host {

// Prints what went wrong and aborts, which libFuzzer reports as a finding
// and saves the input for.
[[noreturn]] void fail(const std::string& what);
inline void check(bool holds, const std::string& what) {
  if (!holds) fail(what);
}

// The callbacks, their recorder and RecordBytes: the ones the tests use too.
using namespace host_callbacks;

// The address GetData("version") hands out; it must never change, so the
// first answer is kept and every later one compared with it.
const unsigned char* raw_record();
RecordBytes record_snapshot();

// Parses the all-zero line through the exports and checks that the record
// is zero afterwards: the state every input starts from.
void reset_record();

enum class DigitCase : std::uint8_t { Upper, Lower, Mixed };

// "SP#", two digits per record byte (high digit first) and CR LF; Mixed
// takes the case of digit i from bit i % 8 of `case_bits`.
std::string encode_line(const RecordBytes& record, DigitCase digit_case = DigitCase::Upper,
                        std::uint8_t case_bits = 0);

// Whether the library must accept `text` (everything up to its NUL): the
// prefix and then kLineDigits hexadecimal digits of either case. When it
// must, `decoded` receives the record the digits stand for.
bool decode_line(std::string_view text, RecordBytes& decoded);

// Checks a settings line handed to a callback: exactly kLineLength
// characters, the prefix, `record` in upper-case digits, CR LF.
void check_store_line(const char* text, const RecordBytes& record, const std::string& context);

// A NUL-terminated copy of `text` in a buffer of exactly its size, so that
// AddressSanitizer sees any read past the NUL.
class ExactText {
 public:
  explicit ExactText(std::string_view text);
  ~ExactText();
  ExactText(const ExactText&) = delete;
  ExactText& operator=(const ExactText&) = delete;
  const char* c_str() const { return chars_; }

 private:
  char* chars_;
};

}  // namespace fuzz_host
