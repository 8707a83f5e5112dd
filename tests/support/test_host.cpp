/*
 * Wraps the library's exports in calls that reset the shared recorder, pass a recording callback
 * and return what it received, with a GoogleTest check on the number of answers. Records are
 * loaded as settings lines through parseSP, the way a host would do it. Each wrapper clears
 * calls(), so a test must take what it needs from there before the next one.
 */
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace test_host {

const unsigned char* raw_record() {
  const unsigned char* raw = host_support::ask_raw_record();
  EXPECT_EQ(calls().text_calls, 1);
  return raw;
}

// Copies the bytes, so a later change to the record cannot alter the snapshot.
RecordBytes record_snapshot() { return host_support::copy_record(raw_record()); }

void load_record(const RecordBytes& bytes) {
  const std::string line = encode_line(bytes);
  ASSERT_EQ(parse(line.c_str()), "OK");
}

void zero_record() { load_record(RecordBytes{}); }

std::string settings_line() {
  reset_calls();
  GetData("store", record_text);
  EXPECT_EQ(calls().text_calls, 1);
  return calls().text == nullptr ? std::string() : std::string(calls().text);
}

RecordBytes patterned_record() {
  RecordBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  return bytes;
}

std::string parse(const char* line) {
  reset_calls();
  parseSP(line, record_text);
  // Silence is allowed as well as one answer; the null left by the reset then becomes an empty
  // string.
  EXPECT_LE(calls().text_calls, 1);
  return calls().text == nullptr ? std::string() : std::string(calls().text);
}

std::uint16_t get_int16(const char* key) {
  reset_calls();
  GetInt16Value(key, record_int16);
  // A missing answer fails the test without stopping it, and the value returned is then the 0 from
  // the reset.
  EXPECT_EQ(calls().int16_calls, 1) << "key " << key;
  return calls().int16_value;
}

std::int32_t get_int32(const char* key) {
  reset_calls();
  GetInt32Value(key, record_int32);
  EXPECT_EQ(calls().int32_calls, 1) << "key " << key;
  return calls().int32_value;
}

std::string get_string(const char* key) {
  reset_calls();
  GetStringValue(key, record_text);
  EXPECT_EQ(calls().text_calls, 1) << "key " << key;
  return calls().text == nullptr ? std::string() : std::string(calls().text);
}

}  // namespace test_host
