/*
 * Holds the checks the fuzz targets run around the library's record. Snapshots go through
 * raw_record, which checks the address at each request, and reset_record uses them together with
 * ExactText to bring the record to zero. All share the recorder behind calls(), so an answer must
 * be read before the next reset.
 */
#include "fuzz_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz_host {

void fail(const std::string& what) {
  std::fprintf(stderr, "oracle failed: %s\n", what.c_str());
  std::abort();
}

const unsigned char* raw_record() {
  static const unsigned char* first = nullptr;
  // Looking at the record must not lose what the call under test answered.
  const Calls kept = calls();
  const unsigned char* address = host_support::ask_raw_record();
  check(calls().text_calls == 1 && calls().total() == 1, "GetData(\"version\") must answer exactly once");
  check(address != nullptr, "GetData(\"version\") handed over a null record");
  if (first == nullptr) first = address;
  // The static first outlives an input, so the address is compared across all inputs run in one
  // process.
  check(address == first, "the record's address changed");
  calls() = kept;
  return address;
}

RecordBytes record_snapshot() { return host_support::copy_record(raw_record()); }

void reset_record() {
  const RecordBytes zero{};
  const ExactText line(encode_line(zero));
  reset_calls();
  parseSP(line.c_str(), record_text);
  check(calls().text_calls == 1 && std::strcmp(calls().text, "OK") == 0, "the all-zero line was not accepted");
  check(record_snapshot() == zero, "the all-zero line left a byte of the record non-zero");
  // Clears the OK just recorded, so the next call under test counts from zero.
  reset_calls();
}

void check_store_line(const char* text, const RecordBytes& record, const std::string& context) {
  check(text != nullptr, context + ": null settings line");
  // 549 is 3 prefix characters, 544 digits, CR and LF.
  check(std::strlen(text) == kavro::kLineLength, context + ": the settings line is not 549 characters long");
  check(std::string_view(text) == encode_line(record), context + ": the settings line is not the record");
}

ExactText::ExactText(std::string_view text) {
  const std::size_t nul = text.find('\0');
  // Ends where a C string would: "SP#\0zz" gets a buffer of 4 bytes.
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  chars_ = new char[text.size() + 1];
  if (!text.empty()) std::memcpy(chars_, text.data(), text.size());
  chars_[text.size()] = '\0';
}

ExactText::~ExactText() { delete[] chars_; }

}  // namespace fuzz_host
