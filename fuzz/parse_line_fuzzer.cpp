// parseSP on arbitrary bytes, as a device or a broken cable may deliver
// them. The line is accepted exactly when it is the prefix and 544
// hexadecimal digits; an accepted line becomes the record and comes back in
// upper case from "store"; a refused one leaves every byte as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_host.h"

namespace {

using fuzz_host::check;

// A record with no two neighbouring bytes alike, so that a refused line
// which still wrote some of its digits cannot go unnoticed.
fuzz_host::RecordBytes known_record() {
  fuzz_host::RecordBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 151 + 7);
  return bytes;
}

void check_answer(const fuzz_host::Calls& seen, const char* expected, const std::string& context) {
  check(seen.text_calls == 1 && seen.total() == 1, context + ": parseSP must answer exactly once");
  check(std::strcmp(seen.text, expected) == 0,
        context + ": parseSP answered \"" + seen.text + "\", not \"" + expected + "\"");
}

void start_from_known_record() {
  fuzz_host::reset_record();
  const fuzz_host::RecordBytes known = known_record();
  const fuzz_host::ExactText line(fuzz_host::encode_line(known, fuzz_host::DigitCase::Mixed, 0x5A));
  fuzz_host::reset_calls();
  parseSP(line.c_str(), fuzz_host::record_text);
  check_answer(fuzz_host::calls(), "OK", "the known record's line");
  check(fuzz_host::record_snapshot() == known, "the known record did not parse");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  start_from_known_record();
  const fuzz_host::RecordBytes before = fuzz_host::record_snapshot();

  // A host passes a C string, so the line is what comes before the first NUL.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fuzz_host::ExactText line(bytes);
  fuzz_host::RecordBytes expected{};
  const bool must_accept = fuzz_host::decode_line(bytes, expected);

  fuzz_host::reset_calls();
  parseSP(line.c_str(), fuzz_host::record_text);
  const fuzz_host::Calls answer = fuzz_host::calls();
  const fuzz_host::RecordBytes after = fuzz_host::record_snapshot();

  if (must_accept) {
    check_answer(answer, "OK", "a well-formed line");
    check(after == expected, "an accepted line did not become the record");
    fuzz_host::reset_calls();
    GetData("store", fuzz_host::record_text);
    check(fuzz_host::calls().text_calls == 1, "GetData(\"store\") must answer exactly once");
    fuzz_host::check_store_line(fuzz_host::calls().text, after, "GetData(\"store\")");
    const char* from_get_data = fuzz_host::calls().text;
    fuzz_host::reset_calls();
    GetStringValue("store", fuzz_host::record_text);
    check(fuzz_host::calls().text_calls == 1, "GetStringValue(\"store\") must answer exactly once");
    check(fuzz_host::calls().text == from_get_data, "the two ways to ask for the line use different buffers");
    fuzz_host::check_store_line(fuzz_host::calls().text, after, "GetStringValue(\"store\")");
  } else {
    check_answer(answer, "NOK", "a malformed line");
    for (std::size_t i = 0; i < after.size(); ++i) {
      check(after[i] == before[i], "a refused line changed record byte " + std::to_string(i));
    }
  }

  // No line at all is refused the same way, whatever came before.
  const fuzz_host::RecordBytes settled = fuzz_host::record_snapshot();
  fuzz_host::reset_calls();
  parseSP(nullptr, fuzz_host::record_text);
  check_answer(fuzz_host::calls(), "NOK", "a null line");
  check(fuzz_host::record_snapshot() == settled, "a null line changed the record");
  return 0;
}
