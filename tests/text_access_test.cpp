// The six text settings, read and written by key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/field_lookup.h"
#include "settings/field_tables.h"
#include "support/test_host.h"

namespace {

using namespace test_host;

class TextAccess : public ::testing::Test {
 protected:
  void SetUp() override { load_record(patterned_record()); }
};

std::string text_of_length(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// Every length from empty to past the width: a text that fits is stored with
// zeros behind it to the field's end and handed back in place; one that does
// not fit leaves the field all zero. No byte outside the field changes.
TEST_F(TextAccess, EveryLengthIntoEveryField) {
  for (const auto& field : kavro::kTextFields) {
    const std::string key(field.key);
    for (std::size_t length = 0; length <= field.width + 2; ++length) {
      SCOPED_TRACE(key + " with " + std::to_string(length) + " characters");
      load_record(patterned_record());
      const RecordBytes before = record_snapshot();
      const std::string value = text_of_length(length);
      SetStringValue(key.c_str(), value.c_str());

      const bool fits = length < field.width;
      RecordBytes expected = before;
      std::memset(expected.data() + field.offset, 0, field.width);
      if (fits) std::memcpy(expected.data() + field.offset, value.data(), length);
      EXPECT_EQ(record_snapshot(), expected);

      reset_calls();
      GetStringValue(key.c_str(), record_text);
      ASSERT_EQ(calls().text_calls, 1);
      const char* handed_over = calls().text;
      EXPECT_EQ(reinterpret_cast<const unsigned char*>(handed_over), raw_record() + field.offset);
      EXPECT_EQ(std::string(handed_over), fits ? value : std::string());
    }
  }
}

TEST_F(TextAccess, ShorterValueLeavesNoRemnantOfTheOlderOne) {
  SetStringValue("wifi_password", "old-secret-pass");
  SetStringValue("wifi_password", "new");
  const unsigned char* field = raw_record() + offsetof(kavro::SettingsRecord, wifi_password);
  const unsigned char expected[20] = {'n', 'e', 'w'};
  EXPECT_EQ(std::memcmp(field, expected, sizeof expected), 0);
  EXPECT_EQ(settings_line().find("6F6C64"), std::string::npos);  // "old"
}

TEST_F(TextAccess, NullValueEmptiesTheField) {
  SetStringValue("mqtt_host", "broker.example.net");
  SetStringValue("mqtt_host", nullptr);
  const unsigned char* field = raw_record() + offsetof(kavro::SettingsRecord, mqtt_host);
  for (std::size_t i = 0; i < sizeof(kavro::SettingsRecord::mqtt_host); ++i) EXPECT_EQ(field[i], 0) << i;
  EXPECT_EQ(get_string("mqtt_host"), "");
}

TEST_F(TextAccess, BytesTravelUnconverted) {
  const char value[] = "\x80\xff\xe9t\xe9 \x01";
  SetStringValue("pm_name", value);
  EXPECT_EQ(get_string("pm_name"), std::string(value));
}

// A device line can fill a text field to its full width with no NUL. The
// host still gets a terminated text of exactly that width, and a second such
// field does not disturb the first one's text.
TEST_F(TextAccess, FullWidthFieldsFromADeviceLineArriveTerminated) {
  RecordBytes bytes = patterned_record();
  for (const auto& field : kavro::kTextFields) {
    for (std::size_t i = 0; i < field.width; ++i) {
      bytes[field.offset + i] = static_cast<unsigned char>('A' + (i + field.offset) % 26);
    }
  }
  load_record(bytes);
  std::vector<std::pair<const char*, std::string>> handed_out;
  for (const auto& field : kavro::kTextFields) {
    SCOPED_TRACE(std::string(field.key));
    reset_calls();
    GetStringValue(std::string(field.key).c_str(), record_text);
    ASSERT_EQ(calls().text_calls, 1);
    const std::string expected(reinterpret_cast<const char*>(bytes.data()) + field.offset, field.width);
    EXPECT_EQ(std::strlen(calls().text), field.width);
    EXPECT_EQ(std::string(calls().text), expected);
    handed_out.emplace_back(calls().text, expected);
  }
  for (const auto& [text, expected] : handed_out) EXPECT_EQ(std::string(text), expected);
  EXPECT_EQ(record_snapshot(), bytes);
}

TEST_F(TextAccess, FieldWithANulFromADeviceLineIsHandedOverInPlace) {
  RecordBytes bytes = patterned_record();
  const auto* field = kavro::find_field(kavro::kTextFields, "ntp_host");
  ASSERT_NE(field, nullptr);
  std::memset(bytes.data() + field->offset, 'n', field->width);
  bytes[field->offset + field->width - 1] = 0;
  load_record(bytes);
  reset_calls();
  GetStringValue("ntp_host", record_text);
  const char* handed_over = calls().text;
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(handed_over), raw_record() + field->offset);
  EXPECT_EQ(std::string(handed_over), std::string(field->width - 1, 'n'));
}

TEST_F(TextAccess, StoreGivesTheSameLineAsGetData) {
  SetStringValue("wifi_name", "abc");
  reset_calls();
  GetStringValue("store", record_text);
  ASSERT_EQ(calls().text_calls, 1);
  const char* from_get_string = calls().text;
  const std::string line = from_get_string;
  reset_calls();
  GetData("store", record_text);
  EXPECT_EQ(calls().text, from_get_string);
  EXPECT_EQ(std::string(calls().text), line);
  EXPECT_EQ(line.size(), kavro::kLineLength);
}

TEST_F(TextAccess, SetStringValueIgnoresStore) {
  const RecordBytes before = record_snapshot();
  SetStringValue("store", encode_line(RecordBytes{}).c_str());
  EXPECT_EQ(record_snapshot(), before);
}

}  // namespace
