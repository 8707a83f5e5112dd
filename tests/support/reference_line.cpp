/*
 * Converts between record bytes and the settings line with its own digit arithmetic, taking only
 * the layout constants from the library. encode_line writes two digits per byte, and decode_line
 * reads them back without looking at what follows the last digit.
 */
#include "support/reference_line.h"

#include <cstring>

#include "line/line_format.h"

namespace host_support {

// `raw` must point to at least kRecordSize readable bytes.
RecordBytes copy_record(const unsigned char* raw) {
  RecordBytes bytes{};
  std::memcpy(bytes.data(), raw, bytes.size());
  return bytes;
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
      // With case_bits 0x05, digits 0 and 2 of each group of eight are lower case, which shows
      // only for values from 10 up.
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
    // The digits '3' and 'f' give 3 * 16 + 15 = 63.
    bytes[i] = static_cast<unsigned char>(high * 16 + low);
  }
  // Assigned only after every digit has passed, so a refused line leaves the caller's record as it
  // was.
  decoded = bytes;
  return true;
}

}  // namespace host_support
