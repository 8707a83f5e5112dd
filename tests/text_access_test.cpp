// The six text settings, read and written by key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// --- Values that lie in the library's own storage ---------------------------
//
// A host that keeps the pointers it was handed and writes them back (a form
// that writes every field back, a host that trims a prefix by passing p + 6)
// passes texts that lie in the record itself. Each must be stored as a copy
// of it taken before the call would be.

// A record as a device sends it: texts of several lengths with the pattern
// behind their terminators, mqtt_host and wifi_name filling their fields with
// no NUL, reserved bytes that run on into ntp_host, and a last byte of zero
// so that every text read from inside the record ends inside it.
RecordBytes device_record() {
  RecordBytes bytes = patterned_record();
  const auto put = [&bytes](std::string_view key, std::string_view text) {
    const auto* field = kavro::find_field(kavro::kTextFields, key);
    ASSERT_NE(field, nullptr) << key;
    ASSERT_LE(text.size(), field->width) << key;
    std::memcpy(bytes.data() + field->offset, text.data(), text.size());
    if (text.size() < field->width) bytes[field->offset + text.size()] = 0;
  };
  put("pm_name", "KAVRO-FM-0417");
  put("mqtt_host", "broker-7.measurements.example");  // all 30 bytes, no NUL
  put("mqtt_topic", "kavro/site-12/fm");
  put("ntp_host", "pool.ntp.org");
  put("wifi_name", "site-12-field-router");  // all 20 bytes, no NUL
  put("wifi_password", "correct-horse-42");
  bytes.back() = 0;
  return bytes;
}

// The text at `value` as SetStringValue may measure it: up to its NUL, or
// the field's whole width, whichever comes first.
std::string text_as_measured(const char* value, std::size_t width) {
  const void* nul = std::memchr(value, 0, width);
  return std::string(value, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - value) : width);
}

// What SetStringValue(field, copy of `value`) leaves: `before` with the field
// cleared and `value` at its start if it fits with its NUL.
RecordBytes after_storing(RecordBytes before, const kavro::TextField& field, const std::string& value) {
  std::memset(before.data() + field.offset, 0, field.width);
  if (value.size() < field.width) std::memcpy(before.data() + field.offset, value.data(), value.size());
  return before;
}

// The bytes where `actual` differs from `expected`, empty when none does.
std::string differences(const RecordBytes& actual, const RecordBytes& expected) {
  std::string found;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    found += "byte " + std::to_string(i) + " is " + std::to_string(actual[i]) + ", not " + std::to_string(expected[i]) +
             "; ";
  }
  return found;
}

// Every byte of the record as the start of a value, into every text field:
// the field itself, a part of it, the reserved bytes and fields that run on
// into it, and every other field.
TEST_F(TextAccess, EveryAddressInTheRecordIsStoredAsItsTextWas) {
  for (const auto& field : kavro::kTextFields) {
    const std::string key(field.key);
    for (std::size_t offset = 0; offset < kavro::kRecordSize; ++offset) {
      SCOPED_TRACE(key + " set from record byte " + std::to_string(offset));
      load_record(device_record());
      const RecordBytes before = record_snapshot();
      const char* value = reinterpret_cast<const char*>(raw_record()) + offset;
      const RecordBytes expected = after_storing(before, field, text_as_measured(value, field.width));
      SetStringValue(key.c_str(), value);
      ASSERT_EQ(differences(record_snapshot(), expected), "");
    }
  }
}

// Every text a getter hands over (a field in place, the terminated copy of a
// field that fills its width, the settings line), from every character on,
// into every text field.
TEST_F(TextAccess, EveryTextHandedOverIsStoredAsItWas) {
  std::vector<std::string> sources;
  for (const auto& field : kavro::kTextFields) sources.emplace_back(field.key);
  sources.emplace_back(kavro::kSettingsLineKey);
  for (const std::string& source : sources) {
    for (const auto& field : kavro::kTextFields) {
      const std::string key(field.key);
      load_record(device_record());
      const std::size_t length = get_string(source.c_str()).size();
      for (std::size_t skip = 0; skip <= length; ++skip) {
        SCOPED_TRACE(key + " set from the text of " + source + " from character " + std::to_string(skip));
        load_record(device_record());
        const RecordBytes before = record_snapshot();
        reset_calls();
        GetStringValue(source.c_str(), record_text);
        ASSERT_EQ(calls().text_calls, 1);
        const char* value = calls().text + skip;
        const RecordBytes expected = after_storing(before, field, text_as_measured(value, field.width));
        SetStringValue(key.c_str(), value);
        ASSERT_EQ(differences(record_snapshot(), expected), "");
      }
    }
  }
}

// A host that writes back from inside the callback that handed it the text,
// as in a loop over every field.
struct WriteBack {
  const char* key;
  std::size_t skip;
};
WriteBack write_back_now;
void KAVRO_CALL write_back(const char* text) { SetStringValue(write_back_now.key, text + write_back_now.skip); }

TEST_F(TextAccess, TextWrittenBackFromItsOwnCallback) {
  const struct {
    int line;
    WriteBack write;
    const char* stored;
  } cases[] = {
      {__LINE__, {"pm_name", 0}, "KAVRO-FM-0417"},
      {__LINE__, {"mqtt_topic", 6}, "site-12/fm"},
      {__LINE__, {"wifi_password", 16}, ""},
      // A field that fills its width comes as a copy of that width, which
      // does not fit back with its NUL; one character less does.
      {__LINE__, {"wifi_name", 0}, ""},
      {__LINE__, {"wifi_name", 1}, "ite-12-field-router"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("case at line " + std::to_string(c.line));
    load_record(device_record());
    write_back_now = c.write;
    GetStringValue(c.write.key, write_back);
    EXPECT_EQ(get_string(c.write.key), c.stored);
  }
}

// The line the library built, handed straight back to parseSP, from inside
// the getter's callback or after it: accepted, and the record is unchanged.
std::string parse_answer;
void KAVRO_CALL remember_answer(const char* answer) { parse_answer = answer; }
void KAVRO_CALL parse_handed_line(const char* line) { parseSP(line, remember_answer); }

TEST_F(TextAccess, TheLibrarysOwnLineParsesBackUnchanged) {
  using Getter = void(KAVRO_CALL*)(const char*, TextCallback);
  const struct {
    const char* name;
    Getter getter;
  } getters[] = {{"GetData", GetData}, {"GetStringValue", GetStringValue}};
  for (const auto& getter : getters) {
    for (const bool inside_callback : {true, false}) {
      SCOPED_TRACE(std::string(getter.name) + (inside_callback ? ", parsed in its callback" : ", parsed after it"));
      load_record(device_record());
      const RecordBytes before = record_snapshot();
      parse_answer.clear();
      if (inside_callback) {
        getter.getter("store", parse_handed_line);
      } else {
        reset_calls();
        getter.getter("store", record_text);
        ASSERT_EQ(calls().text_calls, 1);
        parseSP(calls().text, remember_answer);
      }
      EXPECT_EQ(parse_answer, "OK");
      EXPECT_EQ(record_snapshot(), before);
    }
  }
}

TEST_F(TextAccess, SetStringValueIgnoresStore) {
  const RecordBytes before = record_snapshot();
  SetStringValue("store", encode_line(RecordBytes{}).c_str());
  EXPECT_EQ(record_snapshot(), before);
}

}  // namespace
