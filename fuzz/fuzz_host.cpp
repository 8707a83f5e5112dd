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
  const unsigned char* address = host_callbacks::ask_raw_record();
  check(calls().text_calls == 1 && calls().total() == 1, "GetData(\"version\") must answer exactly once");
  check(address != nullptr, "GetData(\"version\") handed over a null record");
  if (first == nullptr) first = address;
  check(address == first, "the record's address changed");
  calls() = kept;
  return address;
}

RecordBytes record_snapshot() { return host_callbacks::copy_record(raw_record()); }

void reset_record() {
  const RecordBytes zero{};
  const ExactText line(encode_line(zero));
  reset_calls();
  parseSP(line.c_str(), record_text);
  check(calls().text_calls == 1 && std::strcmp(calls().text, "OK") == 0, "the all-zero line was not accepted");
  check(record_snapshot() == zero, "the all-zero line left a byte of the record non-zero");
  reset_calls();
}

namespace {

char digit_char(unsigned value, bool lower) {
  if (value < 10) return static_cast<char>('0' + value);
  return static_cast<char>((lower ? 'a' : 'A') + (value - 10));
}

// -1 for anything that is not a hexadecimal digit.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string encode_line(const RecordBytes& record, DigitCase digit_case, std::uint8_t case_bits) {
  std::string line(kavro::kLinePrefix);
  std::size_t digit = 0;
  for (const unsigned char byte : record) {
    for (const unsigned value : {static_cast<unsigned>(byte >> 4), static_cast<unsigned>(byte & 0xF)}) {
      bool lower = digit_case == DigitCase::Lower;
      if (digit_case == DigitCase::Mixed) lower = ((case_bits >> (digit % 8)) & 1) != 0;
      line += digit_char(value, lower);
      ++digit;
    }
  }
  line += kavro::kLineEnd;
  return line;
}

bool decode_line(std::string_view text, RecordBytes& decoded) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.size() < kavro::kLineDigitsEnd || text.substr(0, kavro::kLinePrefix.size()) != kavro::kLinePrefix) {
    return false;
  }
  RecordBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = digit_value(text[kavro::kLinePrefix.size() + 2 * i]);
    const int low = digit_value(text[kavro::kLinePrefix.size() + 2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<unsigned char>(high * 16 + low);
  }
  decoded = bytes;
  return true;
}

void check_store_line(const char* text, const RecordBytes& record, const std::string& context) {
  check(text != nullptr, context + ": null settings line");
  check(std::strlen(text) == kavro::kLineLength, context + ": the settings line is not 549 characters long");
  check(std::string_view(text) == encode_line(record), context + ": the settings line is not the record");
}

ExactText::ExactText(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  chars_ = new char[text.size() + 1];
  if (!text.empty()) std::memcpy(chars_, text.data(), text.size());
  chars_[text.size()] = '\0';
}

ExactText::~ExactText() { delete[] chars_; }

}  // namespace fuzz_host
