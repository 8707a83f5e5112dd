/*
 * Asks a library for its raw record, the numeric and text keys of the field tables and the
 * settings line, and checks that each answer is the zeroed one. Every question starts with
 * reset_calls(), because the callbacks add up in one shared recorder; a count of one then shows
 * that this very call was answered.
 */
#include "support/fresh_record.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/field_tables.h"
#include "support/host_callbacks.h"
#include "support/reference_line.h"

namespace host_support {

void expect_fresh_record(const LoadedGetters& library) {
  reset_calls();
  library.get_data(std::string(kavro::kRawRecordKey).c_str(), record_text);
  ASSERT_EQ(calls().text_calls, 1);
  // A failed ASSERT leaves the function, so copy_record never reads through a null pointer.
  ASSERT_NE(calls().text, nullptr);
  EXPECT_EQ(copy_record(reinterpret_cast<const unsigned char*>(calls().text)), RecordBytes{});

  for (const auto& field : kavro::kInt16Fields) {
    reset_calls();
    // Starts from a value other than zero, so a zero afterwards must have come through the
    // callback.
    calls().int16_value = 0xFFFF;
    library.get_int16(std::string(field.key).c_str(), record_int16);
    EXPECT_EQ(calls().int16_calls, 1) << field.key;
    EXPECT_EQ(calls().int16_value, 0) << field.key;
  }
  for (const auto& field : kavro::kInt32Fields) {
    reset_calls();
    calls().int32_value = -1;
    library.get_int32(std::string(field.key).c_str(), record_int32);
    EXPECT_EQ(calls().int32_calls, 1) << field.key;
    EXPECT_EQ(calls().int32_value, 0) << field.key;
  }
  for (const auto& field : kavro::kTextFields) {
    reset_calls();
    library.get_string(std::string(field.key).c_str(), record_text);
    EXPECT_EQ(calls().text_calls, 1) << field.key;
    ASSERT_NE(calls().text, nullptr) << field.key;
    EXPECT_STREQ(calls().text, "") << field.key;
  }

  reset_calls();
  library.get_data(std::string(kavro::kSettingsLineKey).c_str(), record_text);
  EXPECT_EQ(calls().text_calls, 1);
  ASSERT_NE(calls().text, nullptr);
  EXPECT_EQ(std::string(calls().text), encode_line(RecordBytes{}));
}

}  // namespace host_support
