// The 8-bit, 16-bit, fftscale and 32-bit settings, read and written by key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "settings/field_lookup.h"
#include "settings/field_tables.h"
#include "support/test_host.h"

namespace {

using namespace test_host;
using kavro::NumericKind;

// Checks the numeric setters and getters from both sides: what the host's callback receives, and
// which bytes of the record a write changes. The fixture loads the same patterned record before
// each test, so no test depends on what another left in it. The broad sweeps take key, offset,
// width and kind from the library's field tables, so a new table row is covered without a new
// test. Smaller tests pin chosen values, the single-precision fftscale and the hexadecimal
// settings line to literal results.
class NumericAccess : public ::testing::Test {
 protected:
  void SetUp() override { load_record(patterned_record()); }
};

// What a host reads back after writing `written`.
std::uint16_t expected_read_back(NumericKind kind, std::uint16_t written) {
  // For 200 (0xC8), Unsigned8 gives 200, while Signed8 gives -56, widened to 0xFFC8. The default
  // also serves fftscale, whose trip through thousandths must return all 16 bits.
  switch (kind) {
    case NumericKind::Unsigned8:
      return written & 0xFF;
    case NumericKind::Signed8:
      return static_cast<std::uint16_t>(static_cast<std::int8_t>(written & 0xFF));
    default:
      return written;
  }
}

// Every 16-bit value into every key: it reads back as the field's kind says,
// lands in the field's own bytes in little-endian order, and leaves every
// other byte of the record as it was.
TEST_F(NumericAccess, EverySixteenBitValueRoundTripsThroughEveryKey) {
  for (const auto& field : kavro::kInt16Fields) {
    SCOPED_TRACE(std::string(field.key));
    const std::string key(field.key);
    const std::size_t size = field.width;
    // One snapshot serves all 65536 writes, because the comparison below skips the field's own
    // bytes. A stray change therefore stays visible for every later value.
    const RecordBytes before = record_snapshot();
    const unsigned char* record = raw_record();
    int mismatches = 0;
    // The counter is wider than 16 bits because a 16-bit one would wrap from 0xFFFF to 0 and never
    // end the loop. Stopping after five mismatches keeps a broken field from flooding the output.
    for (std::uint32_t value = 0; value <= 0xFFFF && mismatches < 5; ++value) {
      const auto written = static_cast<std::uint16_t>(value);
      SetInt16Value(key.c_str(), static_cast<std::int16_t>(written));
      // Clears the count so that exactly one callback from this read is expected, not one left
      // from the previous value.
      reset_calls();
      GetInt16Value(key.c_str(), record_int16);
      const std::uint16_t expected = expected_read_back(field.kind, written);
      if (calls().int16_calls != 1 || calls().int16_value != expected) {
        ADD_FAILURE() << "wrote " << written << ", read " << calls().int16_value << ", expected " << expected;
        ++mismatches;
      }
      // fftscale is left out since its bytes are those of a float. For 0x1234 a two-byte field
      // must hold 0x34, then 0x12; a one-byte field is checked for 0x34 alone.
      if (field.kind == NumericKind::Unsigned8 || field.kind == NumericKind::Signed8 ||
          field.kind == NumericKind::Bits16) {
        if (record[field.offset] != (written & 0xFF) || (size == 2 && record[field.offset + 1] != written >> 8)) {
          ADD_FAILURE() << "bytes of " << written << " not stored little-endian";
          ++mismatches;
        }
      }
      if (std::memcmp(record, before.data(), field.offset) != 0 ||
          std::memcmp(record + field.offset + size, before.data() + field.offset + size,
                      before.size() - field.offset - size) != 0) {
        ADD_FAILURE() << "writing " << written << " changed bytes outside the field";
        ++mismatches;
      }
    }
  }
}

struct Int16Case {
  // Holds the table row's own line, so a failure points at the row and not at the shared loop.
  int line;
  const char* key;
  std::int16_t written;
  std::uint16_t read_back;
  unsigned stored_byte;  // the field's first byte after the write
};

TEST_F(NumericAccess, NarrowingAndSignOfEightBitFields) {
  // 300 is 0x012C, so month keeps 0x2C, which is 44. The timezone rows straddle the signed 8-bit
  // limit: 127 survives, 200 comes back as -56.
  const Int16Case cases[] = {
      {__LINE__, "month", 300, 44, 44},
      {__LINE__, "timezone", -1, 0xFFFF, 0xFF},
      {__LINE__, "timezone", 200, static_cast<std::uint16_t>(-56), 0xC8},
      {__LINE__, "timezone", 127, 127, 0x7F},
      {__LINE__, "timezone", -128, 0xFF80, 0x80},
      {__LINE__, "version", 255, 255, 0xFF},
      {__LINE__, "version", -1, 255, 0xFF},
      {__LINE__, "fftWnd", 0x1234, 0x34, 0x34},
  };
  for (const Int16Case& c : cases) {
    SCOPED_TRACE("case at line " + std::to_string(c.line));
    SetInt16Value(c.key, c.written);
    EXPECT_EQ(get_int16(c.key), c.read_back);
    const auto* field = kavro::find_field(kavro::kInt16Fields, c.key);
    // Must stop the test here, as the next line dereferences the pointer.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(raw_record()[field->offset], c.stored_byte);
  }
}

float stored_fftscale() {
  float scale;
  std::memcpy(&scale, raw_record() + offsetof(kavro::SettingsRecord, fftscale), sizeof scale);
  return scale;
}

std::uint32_t bits_of(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST_F(NumericAccess, FftscaleIsStoredAsASingleInThousandths) {
  // 0.25 is exact in binary, so comparing floats with plain equality is sound here.
  SetInt16Value("fftscale", 250);
  EXPECT_EQ(stored_fftscale(), 0.25f);
  EXPECT_EQ(get_int16("fftscale"), 250);

  // 1 is stored as the single nearest to 0.001, bit pattern 0x3A83126F.
  SetInt16Value("fftscale", 1);
  EXPECT_EQ(bits_of(stored_fftscale()), 0x3A83126Fu);

  SetInt16Value("fftscale", -1);
  EXPECT_EQ(get_int16("fftscale"), 0xFFFF);
  SetInt16Value("fftscale", 0);
  // Compares bits because -0.0f equals 0.0f; only positive zero has all bits clear.
  EXPECT_EQ(bits_of(stored_fftscale()), 0u);
}

// A device line can put any float into fftscale; the host receives the low
// 16 bits of its truncated thousandfold, and 0 where that is not a number or
// does not fit in 32 bits.
TEST_F(NumericAccess, FftscaleFromADeviceLine) {
  struct Case {
    int line;
    float scale;
    std::uint16_t handed_over;
  };
  // 70000 is 0x11170, so the host gets 0x1170. The last single below 2^31 gives 0x7FFFFF80, hence
  // 0xFF80, and its negative 0x80000080, hence 0x0080.
  const Case cases[] = {
      {__LINE__, 70.0f, 70000 & 0xFFFF},
      {__LINE__, -70.0f, static_cast<std::uint16_t>(-70000 & 0xFFFF)},
      {__LINE__, 0.0009999f, 0},  // 0.9999 truncates toward zero
      {__LINE__, -0.0019999f, 0xFFFF},
      {__LINE__, 2147483.5f, 0xFF80},  // thousandfold 2147483520, the last single below 2^31
      {__LINE__, 2147484.0f, 0},       // thousandfold 2^31: does not fit
      {__LINE__, -2147483.5f, 0x0080},
      {__LINE__, 1.0e30f, 0},
      {__LINE__, std::numeric_limits<float>::infinity(), 0},
      {__LINE__, -std::numeric_limits<float>::infinity(), 0},
      {__LINE__, std::numeric_limits<float>::quiet_NaN(), 0},
      {__LINE__, -std::numeric_limits<float>::quiet_NaN(), 0},
      {__LINE__, std::numeric_limits<float>::denorm_min(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case at line " + std::to_string(c.line));
    RecordBytes bytes = patterned_record();
    // Planted in the record's bytes because SetInt16Value takes 16-bit thousandths and so cannot
    // express 70.0 or a NaN.
    std::memcpy(bytes.data() + offsetof(kavro::SettingsRecord, fftscale), &c.scale, sizeof c.scale);
    load_record(bytes);
    EXPECT_EQ(get_int16("fftscale"), c.handed_over);
  }
}

TEST_F(NumericAccess, BaudRatesAreStoredUnchangedLittleEndian) {
  const std::int32_t values[] = {0,
                                 1,
                                 258,
                                 9600,
                                 115200,
                                 921600,
                                 std::numeric_limits<std::int32_t>::max(),
                                 std::numeric_limits<std::int32_t>::min(),
                                 -1};
  for (const auto& field : kavro::kInt32Fields) {
    const std::string key(field.key);
    for (std::int32_t value : values) {
      SCOPED_TRACE(key + " = " + std::to_string(value));
      // Taken afresh for each value, since the whole record is compared and earlier writes have
      // already changed it.
      const RecordBytes before = record_snapshot();
      SetInt32Value(key.c_str(), value);
      EXPECT_EQ(get_int32(key.c_str()), value);
      RecordBytes expected = before;
      const auto bits = static_cast<std::uint32_t>(value);
      // 115200 is 0x0001C200, so the expected bytes are 00 C2 01 00. Shifting the unsigned copy
      // keeps this well defined for negative values.
      for (std::size_t i = 0; i < field.width; ++i)
        expected[field.offset + i] = static_cast<unsigned char>(bits >> (8 * i));
      EXPECT_EQ(record_snapshot(), expected);
    }
  }
  // Uses literal positions 4 to 7 instead of the table's offset, so a table entry that moved would
  // fail here although the loop above still passed.
  SetInt32Value("ubloxbaudrate", 258);
  const unsigned char* record = raw_record();
  EXPECT_EQ(record[4], 0x02);
  EXPECT_EQ(record[5], 0x01);
  EXPECT_EQ(record[6], 0x00);
  EXPECT_EQ(record[7], 0x00);
}

TEST_F(NumericAccess, ChangesTravelInTheNextSettingsLine) {
  zero_record();
  SetInt16Value("dRate", 258);
  SetInt16Value("version", 7);
  SetInt16Value("timezone", -1);
  const std::string line = settings_line();
  // Three prefix characters and the digits of four bytes: version 07, timezone FF, then 258
  // (0x0102) as 02 01. The order is the record's, not that of the writes.
  EXPECT_EQ(line.substr(0, 11), "SP#07FF0201");
}

}  // namespace
