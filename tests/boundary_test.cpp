// The rules all nine exports share: key matching, callbacks, null arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/field_lookup.h"
#include "settings/field_tables.h"
#include "support/test_host.h"

namespace {

using namespace test_host;

// The record is a single object shared by the whole process, and tests here overwrite it, so each
// test starts by loading the pattern again instead of relying on what the previous one left.
class Boundary : public ::testing::Test {
 protected:
  void SetUp() override { load_record(patterned_record()); }
};

// Names that differ from a real key by one slip: case, a blank, a character
// too many or too few. None of them may reach a field.
std::vector<std::string> near_misses(std::string_view key) {
  std::string base(key);
  // For "year" these are "year ", " year", "yearx", "yea", "ear" and "yearyear". They catch a
  // lookup that trims blanks or compares just a prefix or a suffix.
  std::vector<std::string> misses = {base + " ",     " " + base, base + "x", base.substr(0, base.size() - 1),
                                     base.substr(1), base + base};
  std::string upper_first = base;
  // Flipping bit 0x20 swaps the case of an ASCII letter in either direction: 'y' (0x79) becomes
  // 'Y' (0x59), and a capital becomes small.
  upper_first[0] = static_cast<char>(upper_first[0] ^ 0x20);
  misses.push_back(upper_first);
  std::string upper_last = base;
  upper_last.back() = static_cast<char>(upper_last.back() ^ 0x20);
  misses.push_back(upper_last);
  return misses;
}

// The keys as a host holds them: NUL-terminated strings of its own.
std::vector<std::string> every_key() { return {kavro::kEveryKey.begin(), kavro::kEveryKey.end()}; }

TEST_F(Boundary, SetDataAnswersHelloOnceWhateverTheKey) {
  const RecordBytes before = record_snapshot();
  // The cast gives the null entry the same type as the literals; a bare nullptr would leave the
  // list without one common element type.
  for (const char* key : {static_cast<const char*>(nullptr), "", "store", "version", "\xff garbage"}) {
    reset_calls();
    SetData(key, record_text);
    EXPECT_EQ(calls().text_calls, 1);
    EXPECT_STREQ(calls().text, "HELLO");
  }
  EXPECT_EQ(record_snapshot(), before);
}

TEST_F(Boundary, NearMissesOfEveryKeyReachNothing) {
  const RecordBytes before = record_snapshot();
  for (const std::string& key : every_key()) {
    for (const std::string& miss : near_misses(key)) {
      bool is_real_key = false;
      // One slip in a key may happen to spell another key, which the exports do answer, so such a
      // name is no miss and is skipped.
      for (const std::string& real : every_key()) is_real_key = is_real_key || real == miss;
      if (is_real_key) continue;
      SCOPED_TRACE("near miss '" + miss + "' of " + key);
      reset_calls();
      GetData(miss.c_str(), record_text);
      GetInt16Value(miss.c_str(), record_int16);
      GetInt32Value(miss.c_str(), record_int32);
      GetStringValue(miss.c_str(), record_text);
      // An unknown key is met with silence: no callback of either kind runs, and a host learns of
      // the mismatch only by not being called.
      EXPECT_EQ(calls().total(), 0);
      SetInt16Value(miss.c_str(), 0x1234);
      SetInt32Value(miss.c_str(), 0x12345678);
      SetStringValue(miss.c_str(), "changed");
      // Compared after each miss rather than once at the end, so the trace names the spelling that
      // got through.
      EXPECT_EQ(record_snapshot(), before);
    }
  }
}

TEST_F(Boundary, EachAccessorKnowsOnlyItsOwnKeys) {
  const RecordBytes before = record_snapshot();
  for (const std::string& key : every_key()) {
    SCOPED_TRACE(key);
    // The expected answers come from the field tables themselves, so a key that is moved from one
    // table to another changes the expectation along with it.
    const bool int16_key = kavro::find_field(kavro::kInt16Fields, key) != nullptr;
    const bool int32_key = kavro::find_field(kavro::kInt32Fields, key) != nullptr;
    const bool text_key = kavro::find_field(kavro::kTextFields, key) != nullptr;

    reset_calls();
    GetInt16Value(key.c_str(), record_int16);
    EXPECT_EQ(calls().int16_calls, int16_key ? 1 : 0);
    reset_calls();
    GetInt32Value(key.c_str(), record_int32);
    EXPECT_EQ(calls().int32_calls, int32_key ? 1 : 0);
    reset_calls();
    GetStringValue(key.c_str(), record_text);
    // The settings line key is in no text table, yet GetStringValue answers it as well. The
    // condition groups as (text_key || key == kSettingsLineKey) ? 1 : 0.
    EXPECT_EQ(calls().text_calls, text_key || key == kavro::kSettingsLineKey ? 1 : 0);
    reset_calls();
    GetData(key.c_str(), record_text);
    EXPECT_EQ(calls().text_calls, key == kavro::kSettingsLineKey || key == kavro::kRawRecordKey ? 1 : 0);
  }
  // The setters of one kind ignore the keys of the others ("store" too).
  for (const auto& field : kavro::kTextFields) {
    // The temporary string supplies the terminating NUL the export needs and lives until the call
    // has returned.
    SetInt16Value(std::string(field.key).c_str(), 1);
    SetInt32Value(std::string(field.key).c_str(), 1);
  }
  for (const auto& field : kavro::kInt16Fields) SetStringValue(std::string(field.key).c_str(), "x");
  for (const auto& field : kavro::kInt32Fields) SetInt16Value(std::string(field.key).c_str(), 1);
  SetStringValue("store", "SP#00");
  SetInt16Value("store", 1);
  EXPECT_EQ(record_snapshot(), before);
}

TEST_F(Boundary, NullKeysMatchNothingAndNullCallbacksAreNeverCalled) {
  const RecordBytes before = record_snapshot();
  reset_calls();
  GetData(nullptr, record_text);
  GetInt16Value(nullptr, record_int16);
  GetInt32Value(nullptr, record_int32);
  GetStringValue(nullptr, record_text);
  EXPECT_EQ(calls().total(), 0);
  SetInt16Value(nullptr, 1);
  SetInt32Value(nullptr, 1);
  SetStringValue(nullptr, "x");
  EXPECT_EQ(record_snapshot(), before);

  // Real keys are used so that the lookup succeeds and the null callback is what stops the call.
  // Calling through it would crash the test, so getting past this loop is the check.
  for (const std::string& key : every_key()) {
    GetData(key.c_str(), nullptr);
    GetInt16Value(key.c_str(), nullptr);
    GetInt32Value(key.c_str(), nullptr);
    GetStringValue(key.c_str(), nullptr);
  }
  SetData("x", nullptr);
  EXPECT_EQ(record_snapshot(), before);
}

TEST_F(Boundary, ParseWithoutLineAnswersNok) {
  const RecordBytes before = record_snapshot();
  EXPECT_EQ(parse(nullptr), "NOK");
  // A null line is still answered, once, unlike a null key, which the getters pass over in
  // silence.
  EXPECT_EQ(calls().text_calls, 1);
  EXPECT_EQ(record_snapshot(), before);
}

TEST_F(Boundary, ParseWithoutCallbackStillAppliesTheLine) {
  parseSP(encode_line(RecordBytes{}).c_str(), nullptr);
  EXPECT_EQ(record_snapshot(), RecordBytes{});
  // The record is all zeros by now, so a null or unreadable line that wrote anything other than
  // zeros would show in the comparison below.
  parseSP(nullptr, nullptr);
  parseSP("garbage", nullptr);
  EXPECT_EQ(record_snapshot(), RecordBytes{});
}

TEST_F(Boundary, LongNamesThatStartLikeAKeyMatchNothing) {
  const RecordBytes before = record_snapshot();
  // A comparison that stopped after the key's 13 characters would accept this name of 4109.
  const std::string long_name = "ubloxbaudrate" + std::string(4096, 'x');
  reset_calls();
  GetInt32Value(long_name.c_str(), record_int32);
  GetInt16Value(long_name.c_str(), record_int16);
  EXPECT_EQ(calls().total(), 0);
  SetInt32Value(long_name.c_str(), 7);
  EXPECT_EQ(record_snapshot(), before);
}

// A host in another language may declare the 16-bit callback as taking a
// whole word; the library promises that the upper half of it is zero.
std::uint32_t full_word;
void KAVRO_CALL record_full_word(std::uint32_t word) { full_word = word; }

TEST_F(Boundary, Int16CallbackReceivesAWordWithItsUpperHalfZero) {
  // Through void(*)(), the one function pointer type meant for such casts.
  using AnyFunction = void (*)();
  // The recorder takes 32 bits where the callback type declares 16, so it sees the upper half of
  // the argument as the library passed it.
  const auto as_int16_callback = reinterpret_cast<Int16Callback>(reinterpret_cast<AnyFunction>(&record_full_word));
  for (const auto& field : kavro::kInt16Fields) {
    // -1 sets all the bits of the low word, so a value sign-extended on its way out would show as
    // 0xFFFF in the upper half. An unsigned 8-bit field reads back as 0x00FF, which is still not
    // zero.
    SetInt16Value(std::string(field.key).c_str(), -1);
    // The preset has a non-zero upper half (0xDEAD), so a callback that is never called fails the
    // check instead of passing on the previous field's result.
    full_word = 0xDEADBEEF;
    GetInt16Value(std::string(field.key).c_str(), as_int16_callback);
    EXPECT_EQ(full_word >> 16, 0u) << field.key;
    EXPECT_NE(full_word, 0u) << field.key;
  }
}

}  // namespace
