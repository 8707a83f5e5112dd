#include "support/test_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace test_host {
namespace {
Calls recorded;
}

Calls& calls() { return recorded; }
void reset_calls() { recorded = Calls{}; }

void KAVRO_CALL record_int16(std::uint16_t value) {
  ++recorded.int16_calls;
  recorded.int16_value = value;
}

void KAVRO_CALL record_int32(std::int32_t value) {
  ++recorded.int32_calls;
  recorded.int32_value = value;
}

void KAVRO_CALL record_text(const char* text) {
  ++recorded.text_calls;
  recorded.text = text;
}

const unsigned char* raw_record() {
  reset_calls();
  GetData("version", record_text);
  EXPECT_EQ(recorded.text_calls, 1);
  return reinterpret_cast<const unsigned char*>(recorded.text);
}

RecordBytes record_snapshot() {
  RecordBytes bytes{};
  std::memcpy(bytes.data(), raw_record(), bytes.size());
  return bytes;
}

void load_record(const RecordBytes& bytes) {
  const std::string line = line_for(bytes);
  ASSERT_EQ(parse(line.c_str()), "OK");
}

void zero_record() { load_record(RecordBytes{}); }

std::string settings_line() {
  reset_calls();
  GetData("store", record_text);
  EXPECT_EQ(recorded.text_calls, 1);
  return recorded.text == nullptr ? std::string() : std::string(recorded.text);
}

std::string line_for(const RecordBytes& bytes, bool lower_case) {
  std::string line = "SP#";
  char pair[3];
  for (unsigned char byte : bytes) {
    std::snprintf(pair, sizeof pair, lower_case ? "%02x" : "%02X", byte);
    line += pair;
  }
  line += "\r\n";
  return line;
}

RecordBytes patterned_record() {
  RecordBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  return bytes;
}

std::string parse(const char* line) {
  reset_calls();
  parseSP(line, record_text);
  EXPECT_LE(recorded.text_calls, 1);
  return recorded.text == nullptr ? std::string() : std::string(recorded.text);
}

std::uint16_t get_int16(const char* key) {
  reset_calls();
  GetInt16Value(key, record_int16);
  EXPECT_EQ(recorded.int16_calls, 1) << "key " << key;
  return recorded.int16_value;
}

std::int32_t get_int32(const char* key) {
  reset_calls();
  GetInt32Value(key, record_int32);
  EXPECT_EQ(recorded.int32_calls, 1) << "key " << key;
  return recorded.int32_value;
}

std::string get_string(const char* key) {
  reset_calls();
  GetStringValue(key, record_text);
  EXPECT_EQ(recorded.text_calls, 1) << "key " << key;
  return recorded.text == nullptr ? std::string() : std::string(recorded.text);
}

}  // namespace test_host
