// The host side of the fuzz targets: callbacks that record what the library
// hands over, the record as the host sees it, and the reference settings
// line codec, written apart from the library's so that the two can disagree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KAVRO_USBinterface.h"
#include "line/line_format.h"
#include "settings/settings_record.h"
#include "support/host_callbacks.h"
#include "support/linked_exports.h"
#include "support/reference_line.h"

namespace fuzz_host {

// Prints what went wrong and aborts, which libFuzzer reports as a finding
// and saves the input for.
[[noreturn]] void fail(const std::string& what);
inline void check(bool holds, const std::string& what) {
  if (!holds) fail(what);
}

// The callbacks, their recorder, RecordBytes and the reference line codec:
// the ones the tests use too.
using namespace host_support;

// Whether `text` is a settings line without its line end, and nothing
// more: the prefix and every digit of the record, in either case.
inline bool is_bare_settings_line(std::string_view text) {
  RecordBytes decoded;
  return text.size() == kavro::kLineDigitsEnd && host_support::decode_line(text, decoded);
}

// The address GetData("version") hands out; it must never change, so the
// first answer is kept and every later one compared with it.
const unsigned char* raw_record();
RecordBytes record_snapshot();

// Parses the all-zero line through the exports and checks that the record
// is zero afterwards: the state every input starts from.
void reset_record();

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
