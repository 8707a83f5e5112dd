#include "line/settings_line.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kavro {

char StoreText[kStoreTextSize];

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Both digits of every byte value, upper case, so the builder writes a byte
// with one two-character copy.
constexpr auto kDigitPairs = [] {
  std::array<std::array<char, 2>, 256> pairs{};
  for (std::size_t byte = 0; byte < pairs.size(); ++byte) {
    pairs[byte] = {kUpperDigits[byte >> 4], kUpperDigits[byte & 0xF]};
  }
  return pairs;
}();

// The value of every character as a hexadecimal digit, either case, and
// kNotADigit for everything else (NUL included, which is how a line that
// ends early is caught).
constexpr std::uint8_t kNotADigit = 0xFF;
constexpr auto kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotADigit);
  for (std::uint8_t digit = 0; digit < 10; ++digit) values['0' + digit] = digit;
  for (std::uint8_t digit = 0; digit < 6; ++digit) {
    values['A' + digit] = static_cast<std::uint8_t>(10 + digit);
    values['a' + digit] = static_cast<std::uint8_t>(10 + digit);
  }
  return values;
}();

}  // namespace

void EncodeSettingsLine(const SettingsRecord& record, char* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  std::memcpy(out, kLinePrefix.data(), kLinePrefix.size());
  char* digits = out + kLinePrefix.size();
  for (std::size_t i = 0; i < kRecordSize; ++i) {
    std::memcpy(digits + 2 * i, kDigitPairs[bytes[i]].data(), 2);
  }
  std::memcpy(out + kLineDigitsEnd, kLineEnd.data(), kLineEnd.size());
  out[kLineLength] = '\0';
}

bool DecodeSettingsLine(const char* line, SettingsRecord& out) {
  // strncmp stops at the line's NUL, so a line shorter than the prefix is
  // refused without being overrun.
  if (std::strncmp(line, kLinePrefix.data(), kLinePrefix.size()) != 0) return false;

  // Decode into a scratch record so that a refused line changes nothing.
  unsigned char decoded[kRecordSize];
  const auto* digits = reinterpret_cast<const unsigned char*>(line) + kLinePrefix.size();
  for (std::size_t i = 0; i < kRecordSize; ++i) {
    const std::uint8_t high = kDigitValues[digits[2 * i]];
    if (high == kNotADigit) return false;
    const std::uint8_t low = kDigitValues[digits[2 * i + 1]];
    if (low == kNotADigit) return false;
    decoded[i] = static_cast<unsigned char>(high << 4 | low);
  }
  std::memcpy(&out, decoded, kRecordSize);
  return true;
}

}  // namespace kavro
