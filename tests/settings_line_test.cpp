// The settings line: built from the record, parsed into it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "line/line_format.h"
#include "support/test_host.h"

namespace {

using namespace test_host;

class SettingsLine : public ::testing::Test {
 protected:
  void SetUp() override { zero_record(); }
};

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

TEST_F(SettingsLine, ZeroRecordGivesPrefixZeroDigitsAndCrLf) {
  const std::string line = settings_line();
  EXPECT_EQ(line, "SP#" + std::string(kavro::kLineDigits, '0') + "\r\n");
  EXPECT_EQ(line.size(), 549u);
}

// Every byte value at every record position comes out as its two upper-case
// digits at positions 3 + 2i and 4 + 2i, and nothing else in the line moves.
TEST_F(SettingsLine, EveryByteValueAtEveryPositionIsWrittenInUpperCase) {
  const RecordBytes base = patterned_record();
  const std::string base_line = encode_line(base);
  const std::string base_line_lower = encode_line(base, DigitCase::Lower);
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  for (std::size_t position = 0; position < kavro::kRecordSize; ++position) {
    for (int value = 0; value < 256; ++value) {
      // The record gets the byte from a lower-case line, so the upper case
      // of the line built back is the library's own doing.
      std::string lower = base_line_lower;
      lower[3 + 2 * position] = kLower[value >> 4];
      lower[4 + 2 * position] = kLower[value & 0xF];
      ASSERT_EQ(parse(lower.c_str()), "OK");
      if (raw_record()[position] != value) FAIL() << "byte " << value << " at position " << position << " not read";

      std::string expected = base_line;
      expected[3 + 2 * position] = kUpper[value >> 4];
      expected[4 + 2 * position] = kUpper[value & 0xF];
      if (settings_line() != expected) FAIL() << "byte " << value << " at position " << position;
    }
  }
}

// Every character at every digit position: a hexadecimal digit of either
// case decodes exactly; anything else, NUL included, is refused and leaves
// the record exactly as it was.
TEST_F(SettingsLine, EveryCharacterAtEveryDigitPosition) {
  const RecordBytes before = patterned_record();
  const RecordBytes base = []() {
    RecordBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(0x5A ^ i);
    return bytes;
  }();
  const std::string base_line = encode_line(base);
  const std::string before_line = encode_line(before);
  for (std::size_t digit = 0; digit < kavro::kLineDigits; ++digit) {
    const std::size_t position = kavro::kLinePrefix.size() + digit;
    for (int c = 0; c < 256; ++c) {
      ASSERT_EQ(parse(before_line.c_str()), "OK");
      std::string line = base_line;
      line[position] = static_cast<char>(c);
      const std::string answer = parse(line.c_str());  // a NUL here ends the text early
      const int value = hex_value(c);
      if (value < 0) {
        if (answer != "NOK" || record_snapshot() != before) {
          FAIL() << "character " << c << " at digit " << digit << " answered " << answer;
        }
        continue;
      }
      RecordBytes expected = base;
      const std::size_t byte = digit / 2;
      expected[byte] =
          static_cast<unsigned char>(digit % 2 == 0 ? (value << 4) | (base[byte] & 0x0F) : (base[byte] & 0xF0) | value);
      if (answer != "OK" || record_snapshot() != expected) {
        FAIL() << "digit " << static_cast<char>(c) << " at digit " << digit << " answered " << answer;
      }
    }
  }
}

// A line cut short at every length, in a buffer that ends with its NUL: too
// short is refused without reading past the end; from the last digit on it
// is accepted, CR LF or not.
TEST_F(SettingsLine, EveryLengthOfATruncatedLine) {
  const RecordBytes bytes = patterned_record();
  const std::string full = encode_line(bytes);
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    zero_record();
    auto exact = std::make_unique<char[]>(length + 1);
    full.copy(exact.get(), length);
    exact[length] = '\0';
    const bool complete = length >= kavro::kLineDigitsEnd;
    EXPECT_EQ(parse(exact.get()), complete ? "OK" : "NOK");
    EXPECT_EQ(record_snapshot(), complete ? bytes : RecordBytes{});
  }
}

TEST_F(SettingsLine, PrefixIsMatchedExactly) {
  const std::string digits = encode_line(patterned_record()).substr(3);
  for (const char* prefix : {"sp#", "Sp#", "sP#", "SP", "SP$", "QP#", "#SP", " SP#", ""}) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(parse((std::string(prefix) + digits).c_str()), "NOK");
    EXPECT_EQ(record_snapshot(), RecordBytes{});
  }
}

TEST_F(SettingsLine, WhateverFollowsTheDigitsIsIgnored) {
  const RecordBytes bytes = patterned_record();
  const std::string digits_only = encode_line(bytes).substr(0, kavro::kLineDigitsEnd);
  for (const char* tail : {"", "\r\n", "\n", "\r", "junk", "\r\nSP#00", "FF"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(tail)));
    zero_record();
    EXPECT_EQ(parse((digits_only + tail).c_str()), "OK");
    EXPECT_EQ(record_snapshot(), bytes);
  }
}

TEST_F(SettingsLine, RoundTripReproducesRecordAndLine) {
  const RecordBytes bytes = patterned_record();
  const std::string line = encode_line(bytes);
  ASSERT_EQ(parse(line.c_str()), "OK");
  EXPECT_EQ(record_snapshot(), bytes);
  EXPECT_EQ(settings_line(), line);
  const std::string rebuilt = settings_line();
  ASSERT_EQ(parse(rebuilt.c_str()), "OK");
  EXPECT_EQ(record_snapshot(), bytes);
  EXPECT_EQ(settings_line(), line);

  // A line in lower case reads the same and is written back in upper case.
  zero_record();
  ASSERT_EQ(parse(encode_line(bytes, DigitCase::Lower).c_str()), "OK");
  EXPECT_EQ(record_snapshot(), bytes);
  EXPECT_EQ(settings_line(), line);
}

TEST_F(SettingsLine, AllZeroDigitsClearTextsAndReservedBytes) {
  load_record(patterned_record());
  EXPECT_EQ(parse(encode_line(RecordBytes{}).c_str()), "OK");
  EXPECT_EQ(record_snapshot(), RecordBytes{});
  EXPECT_EQ(get_string("pm_name"), "");
  EXPECT_EQ(get_string("wifi_password"), "");
}

TEST_F(SettingsLine, ReservedBytesTravelUntouched) {
  RecordBytes bytes{};
  const std::size_t reserved = offsetof(kavro::SettingsRecord, reserved);
  for (std::size_t i = 0; i < 4; ++i) bytes[reserved + i] = static_cast<unsigned char>(0xA0 + i);
  load_record(bytes);
  SetStringValue("pm_name", "a name of 19 chars!");
  SetStringValue("ntp_host", "pool.ntp.org");
  const std::string line = settings_line();
  EXPECT_EQ(line.substr(3 + 2 * reserved, 8), "A0A1A2A3");
}

TEST_F(SettingsLine, RawRecordAddressNeverChanges) {
  const unsigned char* first = raw_record();
  load_record(patterned_record());
  SetInt16Value("version", 7);
  EXPECT_EQ(raw_record(), first);
  EXPECT_EQ(first[0], 7);
}

TEST_F(SettingsLine, LineBufferHoldsTheLineAndItsNul) {
  reset_calls();
  GetData("store", record_text);
  const char* buffer = calls().text;
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::strlen(buffer), kavro::kLineLength);
  load_record(patterned_record());
  EXPECT_EQ(settings_line(), encode_line(patterned_record()));
  EXPECT_EQ(calls().text, buffer);  // the same buffer, rebuilt
}

}  // namespace
