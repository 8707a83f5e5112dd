// The host library's checking and formatting, in-process: the parts
// whose input space is small enough to walk completely (every value of
// every 8- and 16-bit setting, every byte at every digit of the line, every
// byte in every text) are walked completely here, where it costs
// milliseconds; the process tests (tool_cases_test and the cases/ folder)
// run the real program for what only a process shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/diff.h"
#include "host/host_error.h"
#include "host/line_loading.h"
#include "host/settings_catalog.h"
#include "host/suggestion.h"
#include "host/text_escapes.h"
#include "host/text_output.h"
#include "host/value_reading.h"
#include "line/line_format.h"
#include "settings/field_tables.h"
#include "settings/settings_record.h"
#include "tool/key_reference_columns.h"

namespace {

using namespace kavro_host;

// The prefix and then kLineDigits zeros, with no line ending. Tests that feed the line to a loader
// add "\r\n" themselves.
std::string zeroed_line() { return std::string(kavro::kLinePrefix) + std::string(kavro::kLineDigits, '0'); }

std::string hex_of(std::uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  // The loop body runs before the test, so zero gives "0" and not an empty text. Digits come out
  // lowest first and go in at the front: 258 yields 2, then 0, then 1, which reads "102".
  do {
    text.insert(text.begin(), digits[value % 16]);
    value /= 16;
  } while (value != 0);
  return text;
}

// The value a setting reads back as after `accepted` was written: 16-bit
// patterns come back unsigned, so -1 reads as 65535; every other kind
// keeps its number.
std::int64_t read_back_of(const Setting& setting, std::int64_t accepted) {
  // The mask works on the two's complement pattern: -32768 comes back as 32768, while 40000 is
  // unchanged. Thousandths are also 16 bits wide but keep their sign, so they must not be masked.
  return setting.kind == SettingKind::Bits16 ? (accepted & 0xFFFF) : accepted;
}

// Overwrites the one record the library holds, so whatever a test wrote before is gone. The
// snapshot has one value per setting in the order of all_settings(), which is why index_of can
// pick a place in it.
Snapshot zeroed_snapshot() {
  load_zeroed_record();
  return read_all_settings();
}

std::size_t index_of(std::string_view key) {
  const std::vector<Setting>& settings = all_settings();
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (settings[i].key == key) return i;
  }
  // ADD_FAILURE marks the test as failed but does not stop it, and a function that returns a value
  // cannot use FAIL. The caller therefore goes on with setting 0, so later failures in the same
  // test may only follow from this one.
  ADD_FAILURE() << "no setting " << key;
  return 0;
}

// --- the settings list ------------------------------------------------------

TEST(Settings, ListEveryKeyOfTheLibraryTablesOnceGroupedInOrder) {
  // Every key names a setting but "store", which names the whole line.
  std::multiset<std::string_view> expected(kavro::kEveryKey.begin(), kavro::kEveryKey.end());
  expected.erase(kavro::kSettingsLineKey);

  // A multiset keeps the count of each key, so a setting listed twice fails the comparison just as
  // a missing one does.
  std::multiset<std::string_view> listed;
  for (const Setting& setting : all_settings()) listed.insert(setting.key);
  EXPECT_EQ(listed, expected);

  // Groups come in the tables' order, each in one block, and by record
  // offset inside it.
  std::size_t group = 0;
  const std::vector<Setting>& settings = all_settings();
  // The group index only moves forward. If settings ran A, B, A, the third would search on from B,
  // run off the end of the table and fail the assertion below, which is how a split or misplaced
  // group shows.
  for (std::size_t i = 0; i < settings.size(); ++i) {
    while (group < std::size(kavro::kFieldGroups) && kavro::kFieldGroups[group].group != settings[i].group) ++group;
    ASSERT_LT(group, std::size(kavro::kFieldGroups)) << settings[i].key << " is out of group order";
    // Offsets are compared only inside one group, because a new group may begin anywhere in the
    // record. The strict comparison also refuses two settings at the same offset.
    if (i > 0 && settings[i].group == settings[i - 1].group) {
      EXPECT_LT(settings[i - 1].offset, settings[i].offset) << settings[i].key;
    }
  }
}

TEST(Settings, OnlyWifiPasswordIsSecret) {
  for (const Setting& setting : all_settings()) {
    // Comparing the two truth values checks both directions: the password has to be secret, and a
    // secret flag on another key fails too.
    EXPECT_EQ(setting.secret, setting.key == "wifi_password") << setting.key;
  }
}

// Each key is tried in upper case, with one character added and with its last character replaced.
// In each form the suggestion must be this very key, so two keys that differ by a single character
// could make the test fail.
TEST(Settings, TheClosestKeyForgivesCaseAndOneStrayCharacter) {
  for (const Setting& setting : all_settings()) {
    std::string upper(setting.key);
    // std::toupper is defined only for values of unsigned char and EOF, so a char that may be
    // negative is converted first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(close_key(upper), setting.key);
    EXPECT_EQ(close_key(std::string(setting.key) + "x"), setting.key);
    EXPECT_EQ(close_key(std::string(setting.key).substr(0, setting.key.size() - 1) + "#"), setting.key);
  }
}

// --- the keys table ---------------------------------------------------------

struct KeysRow {
  std::string key;
  // For a text these are the fewest and the most bytes it may hold; for the other kinds they are
  // the bounds of the value itself.
  std::int64_t lowest, highest;
  std::size_t offset, width;
};

// The rows of "kavro-sp keys", read back from its text.
std::vector<KeysRow> read_keys_table() {
  std::vector<KeysRow> rows;
  const std::string text = keys_text();
  std::size_t start = 0;
  bool heading = true;
  while (start < text.size()) {
    // The walk needs '\n' after the last line as well: find would otherwise give npos, and end + 1
    // would wrap to 0 and start the text again.
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::vector<std::string> columns = kavro_test::key_reference_columns(line);
    // The first line has to be exactly the column names. It is checked here and gives no row, so
    // row i of the result belongs to setting i.
    if (heading) {
      EXPECT_EQ(columns, (std::vector<std::string>{"key", "kind", "range", "offset", "width", "group"})) << line;
      heading = false;
      continue;
    }
    // The range: LOWEST..HIGHEST, " bytes" after it for a text.
    std::string range = columns.size() == 6 ? columns[2] : std::string();
    // The size is tested first because the subtraction would wrap for a shorter text. "0..19
    // bytes" becomes "0..19", and a number's range stays as it is.
    if (range.size() > 6 && range.substr(range.size() - 6) == " bytes") range.resize(range.size() - 6);
    const std::size_t dots = range.find("..");
    // A malformed line is reported and left out before columns beyond its end could be read. The
    // result is then one row short, which the size assertion in both callers catches.
    if (columns.size() != 6 || dots == std::string::npos) {
      ADD_FAILURE() << "unexpected line in keys: \"" << line << "\"";
      continue;
    }
    // For "-32768..65535" the dots are at 6, so the ends are "-32768" and "65535". std::stoll is
    // used because 4294967295, the highest 32-bit value, does not fit a 32-bit long.
    rows.push_back({columns[0], std::stoll(range.substr(0, dots)), std::stoll(range.substr(dots + 2)),
                    static_cast<std::size_t>(std::stoul(columns[3])),
                    static_cast<std::size_t>(std::stoul(columns[4]))});
  }
  return rows;
}

TEST(Keys, TableListsEverySettingInShowsOrderWithItsPlace) {
  const std::vector<KeysRow> rows = read_keys_table();
  // The loop pairs rows and settings by index, so unequal sizes must end the test here.
  ASSERT_EQ(rows.size(), all_settings().size());
  std::size_t covered = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Setting& setting = all_settings()[i];
    EXPECT_EQ(rows[i].key, setting.key);
    EXPECT_EQ(rows[i].offset, setting.offset) << setting.key;
    EXPECT_EQ(rows[i].width, setting.width) << setting.key;
    EXPECT_LE(rows[i].offset + rows[i].width, kavro::kRecordSize) << setting.key << " ends beyond the record";
    // Comparing each row with the ones before it covers every pair once. Places are half-open: a
    // setting at offset 0 with width 20 ends at 20, and a neighbour that starts at 20 is apart
    // from it.
    for (std::size_t j = 0; j < i; ++j) {
      const bool apart =
          rows[j].offset + rows[j].width <= rows[i].offset || rows[i].offset + rows[i].width <= rows[j].offset;
      EXPECT_TRUE(apart) << rows[i].key << " and " << rows[j].key << " overlap";
    }
    // As no two places overlap and none passes the record's end, the sum of the widths is the
    // number of distinct bytes covered. The check after the loop can therefore tell that exactly
    // four bytes belong to no setting.
    covered += rows[i].width;
  }
  // All of the record but its four reserved bytes.
  EXPECT_EQ(covered, kavro::kRecordSize - 4);
}

// The range the table states for each key is the one a change is held to,
// at both ends, and one beyond either end is refused naming value, key and
// range. Every key at its lowest, then every key at its highest, in one
// record, reads back as written.
TEST(Keys, StatedRangesAreTheEnforcedOnes) {
  const std::vector<KeysRow> rows = read_keys_table();
  ASSERT_EQ(rows.size(), all_settings().size());
  for (const bool highest : {false, true}) {
    // Each pass starts from a zeroed record and then collects all its writes in it. Reading back
    // only after the last write shows a setting that spilled into a neighbour, which a read after
    // each write could miss.
    load_zeroed_record();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Setting& setting = all_settings()[i];
      const KeysRow& row = rows[i];
      if (setting.kind == SettingKind::Text) {
        EXPECT_EQ(row.lowest, 0) << row.key;
        EXPECT_EQ(static_cast<std::size_t>(row.highest), longest_text(setting)) << row.key;
        const std::string text(highest ? static_cast<std::size_t>(row.highest) : 0, 't');
        write_setting(setting, parse_change(row.key + "=" + text).value);
        // No text is shorter than zero bytes, so the lowest pass has nothing beyond its end to
        // try.
        if (!highest) continue;
        try {
          parse_change(row.key + "=" + text + "t");
          ADD_FAILURE() << row.key << " took " << text.size() + 1 << " bytes";
        } catch (const Error& error) {
          EXPECT_NE(
              std::string(error.what()).find(row.key + " holds at most " + std::to_string(row.highest) + " bytes"),
              std::string::npos)
              << error.what();
        }
        continue;
      }
      const std::int64_t value = highest ? row.highest : row.lowest;
      write_setting(setting, parse_change(row.key + "=" + std::to_string(value)).value);
      // The sum is taken in 64 bits, so one above 4294967295 is still a real number and does not
      // wrap to 0.
      const std::int64_t beyond = highest ? value + 1 : value - 1;
      try {
        parse_change(row.key + "=" + std::to_string(beyond));
        ADD_FAILURE() << row.key << " took " << beyond;
      } catch (const Error& error) {
        // The expected text stops before the closing parenthesis because some kinds put a unit
        // after the highest value, as in "32767 thousandths)".
        const std::string named = "the value for " + row.key + " is out of range (" + std::to_string(row.lowest) +
                                  ".." + std::to_string(row.highest);
        // rfind with position 0 can match only at the very start, so this tests that the message
        // begins with the expected words.
        EXPECT_EQ(std::string(error.what()).rfind(named, 0), 0u) << error.what();
      }
    }
    const Snapshot written = read_all_settings();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Setting& setting = all_settings()[i];
      if (setting.kind == SettingKind::Text) {
        EXPECT_EQ(std::get<std::string>(written[i]).size(), highest ? longest_text(setting) : 0) << rows[i].key;
      } else {
        // A Bits16 setting written at its lowest, -32768, is expected back as 32768; at its
        // highest, 65535 comes back as itself.
        EXPECT_EQ(std::get<std::int64_t>(written[i]), read_back_of(setting, highest ? rows[i].highest : rows[i].lowest))
            << rows[i].key;
      }
    }
  }
}

// --- numbers ----------------------------------------------------------------

TEST(ParseNumber, AcceptsDecimalAndHexAndNothingElse) {
  // The line member carries the source line of the row, so a failure points to the row and not to
  // the shared loop.
  struct Row {
    int line;
    const char* text;
    NumberStatus status;
    std::int64_t value;
  };
  // The rows fix the grammar: a leading zero does not mean octal, at most one sign is allowed and
  // it stands before 0x, and blanks are not trimmed. Numbers that are well formed but beyond 64
  // signed bits get TooLarge, which is kept apart from NotANumber. INT64_MIN has to be accepted
  // although its magnitude is one more than INT64_MAX.
  const Row rows[] = {
      {__LINE__, "0", NumberStatus::Ok, 0},
      {__LINE__, "-0", NumberStatus::Ok, 0},
      {__LINE__, "+17", NumberStatus::Ok, 17},
      {__LINE__, "-128", NumberStatus::Ok, -128},
      {__LINE__, "0x1f", NumberStatus::Ok, 31},
      {__LINE__, "0X1F", NumberStatus::Ok, 31},
      {__LINE__, "-0x8000", NumberStatus::Ok, -32768},
      {__LINE__, "007", NumberStatus::Ok, 7},
      {__LINE__, "9223372036854775807", NumberStatus::Ok, INT64_MAX},
      {__LINE__, "-9223372036854775808", NumberStatus::Ok, INT64_MIN},
      {__LINE__, "9223372036854775808", NumberStatus::TooLarge, 0},
      {__LINE__, "99999999999999999999999", NumberStatus::TooLarge, 0},
      {__LINE__, "0xFFFFFFFFFFFFFFFFF", NumberStatus::TooLarge, 0},
      {__LINE__, "", NumberStatus::NotANumber, 0},
      {__LINE__, "-", NumberStatus::NotANumber, 0},
      {__LINE__, "0x", NumberStatus::NotANumber, 0},
      {__LINE__, "0x-1", NumberStatus::NotANumber, 0},
      {__LINE__, "--1", NumberStatus::NotANumber, 0},
      {__LINE__, "+-1", NumberStatus::NotANumber, 0},
      {__LINE__, " 1", NumberStatus::NotANumber, 0},
      {__LINE__, "1 ", NumberStatus::NotANumber, 0},
      {__LINE__, "1e3", NumberStatus::NotANumber, 0},
      {__LINE__, "1.5", NumberStatus::NotANumber, 0},
      {__LINE__, "0x1G", NumberStatus::NotANumber, 0},
      {__LINE__, "12a", NumberStatus::NotANumber, 0},
      {__LINE__, "ten", NumberStatus::NotANumber, 0},
  };
  for (const Row& row : rows) {
    const ParsedNumber parsed = parse_number(row.text);
    EXPECT_EQ(parsed.status, row.status) << "row at line " << row.line;
    // The value is compared only for accepted rows; the zeros in the others just fill the column.
    if (row.status == NumberStatus::Ok) {
      EXPECT_EQ(parsed.value, row.value) << "row at line " << row.line;
    }
  }
}

TEST(ParseChange, RangesAreTheIssuedOnes) {
  struct Row {
    int line;
    SettingKind kind;
    std::int64_t lowest, highest;
  };
  // Bits16 accepts both ways of writing a 16-bit pattern, signed from -32768 and unsigned up to
  // 65535, so -1 and 65535 are two spellings of the same bits.
  const Row rows[] = {
      {__LINE__, SettingKind::Unsigned8, 0, 255},     {__LINE__, SettingKind::Signed8, -128, 127},
      {__LINE__, SettingKind::Bits16, -32768, 65535}, {__LINE__, SettingKind::Thousandths, -32768, 32767},
      {__LINE__, SettingKind::Bits32, 0, 4294967295},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(range_of(row.kind).lowest, row.lowest) << "row at line " << row.line;
    EXPECT_EQ(range_of(row.kind).highest, row.highest) << "row at line " << row.line;
  }
  // The table above checks ranges by kind, which says nothing about a key until its kind is fixed
  // too. These lines tie four keys to theirs.
  EXPECT_EQ(all_settings()[index_of("timezone")].kind, SettingKind::Signed8);
  EXPECT_EQ(all_settings()[index_of("fftscale")].kind, SettingKind::Thousandths);
  EXPECT_EQ(all_settings()[index_of("ubloxbaudrate")].kind, SettingKind::Bits32);
  EXPECT_EQ(all_settings()[index_of("wifibaudrate")].kind, SettingKind::Bits32);
}

// Every value of every 8-bit, 16-bit and fftscale setting, and a margin
// around each range: accepted exactly inside the range, and what is
// accepted reaches the library and reads back unnarrowed.
TEST(ParseChange, EveryValueOfEverySmallSettingInsideItsRangeOnly) {
  load_zeroed_record();
  for (const Setting& setting : all_settings()) {
    // Texts have tests of their own, and 32-bit settings have too many values to walk; selected
    // ones are tried in BaudRatesTakeAllOf32BitsUnsigned.
    if (setting.kind == SettingKind::Text || setting.kind == SettingKind::Bits32) continue;
    const ValueRange range = range_of(setting.kind);
    const std::string key(setting.key);
    // The counter is 64 bits wide, so the margin cannot wrap. For Bits16 it runs from -33068 to
    // 65835.
    for (std::int64_t value = range.lowest - 300; value <= range.highest + 300; ++value) {
      const bool inside = value >= range.lowest && value <= range.highest;
      if (!inside) {
        EXPECT_THROW(parse_change(key + "=" + std::to_string(value)), Error) << key << "=" << value;
        continue;
      }
      const Change change = parse_change(key + "=" + std::to_string(value));
      // Pointers are compared, so the change has to refer to the element of all_settings() itself
      // and not to an equal copy.
      ASSERT_EQ(change.setting, &setting);
      // The change still holds the number as typed, -1 for instance. Only the trip through the
      // record turns it into 65535, which read_back_of allows for below.
      ASSERT_EQ(std::get<std::int64_t>(change.value), value) << key;
      write_setting(setting, change.value);
      ASSERT_EQ(std::get<std::int64_t>(read_setting(setting)), read_back_of(setting, value)) << key << "=" << value;
    }
  }
}

TEST(ParseChange, HexFormOfEverySmallValueMeansTheSame) {
  for (const Setting& setting : all_settings()) {
    if (setting.kind == SettingKind::Text || setting.kind == SettingKind::Bits32) continue;
    const ValueRange range = range_of(setting.kind);
    const std::string key(setting.key);
    for (std::int64_t value = range.lowest - 1; value <= range.highest + 1; ++value) {
      const std::uint64_t magnitude = static_cast<std::uint64_t>(value < 0 ? -value : value);
      // The sign goes before the prefix, so -32768 becomes "-0x8000". Negating is harmless for
      // overflow here, as these ranges are far inside 64 bits.
      const std::string hex = (value < 0 ? "-0x" : "0x") + hex_of(magnitude);
      if (value < range.lowest || value > range.highest) {
        EXPECT_THROW(parse_change(key + "=" + hex), Error) << key << "=" << hex;
      } else {
        EXPECT_EQ(std::get<std::int64_t>(parse_change(key + "=" + hex).value), value) << key << "=" << hex;
      }
    }
  }
}

TEST(ParseChange, BaudRatesTakeAllOf32BitsUnsigned) {
  load_zeroed_record();
  // 258 is 0x102, whose bytes differ, so a wrong byte order would show. The values from 0x80000000
  // up have the top bit set and would come back negative if they were read as signed.
  const std::int64_t rows[] = {0, 1, 258, 9600, 115200, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  for (const std::string_view key : {"ubloxbaudrate", "wifibaudrate"}) {
    const Setting& setting = all_settings()[index_of(key)];
    for (const std::int64_t value : rows) {
      for (const std::string& text : {std::to_string(value), "0x" + hex_of(static_cast<std::uint64_t>(value))}) {
        const Change change = parse_change(std::string(key) + "=" + text);
        write_setting(setting, change.value);
        EXPECT_EQ(std::get<std::int64_t>(read_setting(setting)), value) << key << "=" << text;
      }
    }
    // Cut to 32 bits, each of these would land inside the range: 4294967296 would become 0 and -1
    // would become 4294967295. They must be refused before any narrowing. The last one is 2 to the
    // 64th, which overflows 64 bits as well.
    for (const char* outside : {"-1", "4294967296", "0x100000000", "-0x1", "18446744073709551616"}) {
      EXPECT_THROW(parse_change(std::string(key) + "=" + outside), Error) << key << "=" << outside;
    }
  }
}

TEST(ParseChange, OutOfRangeMessageNamesKeyAndRange) {
  try {
    parse_change("month=256");
    // Reached only if parse_change did not throw. FAIL returns from the test and throws no Error,
    // so the handler below cannot take it for a refusal.
    FAIL() << "month=256 was accepted";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "the value for month is out of range (0..255)");
  }
  try {
    parse_change("fftscale=-40000");
    FAIL() << "fftscale=-40000 was accepted";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "the value for fftscale is out of range (-32768..32767 thousandths)");
  }
}

// No message repeats a value, for any key, known or not, in any case: a
// value may be a password typed behind the wrong key. Every way a change
// can be refused, for every key.
TEST(ParseChange, NoMessageRepeatsTheValue) {
  std::string value;  // longer than any text holds
  while (value.size() < 120) value += "Zq7";
  std::vector<std::string> keys;
  for (const Setting& setting : all_settings()) {
    keys.emplace_back(setting.key);
    std::string upper(setting.key);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    keys.push_back(upper);
    // The shortened key may be unknown or may happen to be another setting, which is why the loop
    // below looks the key up and does not assume a refusal.
    keys.push_back(std::string(setting.key).substr(1));  // a letter missing
  }
  for (const std::string& key : keys) {
    // The first attempt is too long for a text and no number, the second overflows 64 bits, and
    // the third is a valid number too large for 32 bits. Together they reach the different grounds
    // for refusing a value.
    for (const std::string& attempt : {value, std::string("99999999999999999999999"), std::string("0x1FFFFFFFFF")}) {
      try {
        parse_change(key + "=" + attempt);
        const Setting* setting = find_setting(key);
        // An attempt may be accepted only by a text that has room for it: the hex form, for
        // example, fits the 19 bytes of wifi_password. An accepted attempt on a numeric or unknown
        // key fails here.
        ASSERT_TRUE(setting != nullptr && setting->kind == SettingKind::Text &&
                    attempt.size() <= longest_text(*setting))
            << key << " took " << attempt;
      } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()).find(attempt), std::string::npos) << error.what();
        // The message has to name the key exactly as typed, in upper case or with its letter
        // missing, and not only the key it resembles.
        EXPECT_NE(std::string(error.what()).find(key), std::string::npos) << error.what();
      }
    }
  }
}

TEST(ParseChange, UnknownKeySuggestsTheClosest) {
  // Swapping two neighbouring letters makes the key differ from wifi_name in two places, so the
  // suggestion has to reach further than the one stray character tried for every key above.
  try {
    parse_change("wifi_nmae=Site");
    FAIL() << "an unknown key was accepted";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("unknown key \"wifi_nmae\""), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("did you mean \"wifi_name\"?"), std::string::npos) << error.what();
  }
  // The library's keys that are not settings are not settings here either.
  EXPECT_THROW(parse_change("store=1"), Error);
  EXPECT_THROW(parse_change("=1"), Error);
}

// --- texts ------------------------------------------------------------------

TEST(ParseChange, EveryTextLengthUpToItsWidthLessOne) {
  load_zeroed_record();
  for (const Setting& setting : all_settings()) {
    if (setting.kind != SettingKind::Text) continue;
    EXPECT_EQ(longest_text(setting), setting.width - 1) << setting.key;
    // The walk goes two lengths past the longest text. For a width of 20, lengths 0 to 19 are
    // accepted and 20 and 21 refused.
    for (std::size_t length = 0; length <= setting.width + 1; ++length) {
      // The fill letter changes with the length, so a read that still gave the previous write
      // would differ in its bytes as well as in its size.
      const std::string text(length, static_cast<char>('a' + length % 26));
      const std::string assignment = std::string(setting.key) + "=" + text;
      if (length >= setting.width) {
        EXPECT_THROW(parse_change(assignment), Error) << setting.key << " length " << length;
        continue;
      }
      const Change change = parse_change(assignment);
      write_setting(setting, change.value);
      EXPECT_EQ(std::get<std::string>(read_setting(setting)), text) << setting.key << " length " << length;
    }
  }
}

TEST(ParseChange, EveryNonNulByteReachesEveryTextUnchanged) {
  load_zeroed_record();
  for (const Setting& setting : all_settings()) {
    if (setting.kind != SettingKind::Text) continue;
    // The 255 values are cut into texts as long as the setting holds. With 19 bytes the texts
    // start at 1, 20, 39 and so on, and the last, from 248, has only 8 bytes. The step needs a
    // setting that holds at least one byte, or the loop would not advance.
    for (unsigned first = 1; first < 256; first += static_cast<unsigned>(longest_text(setting))) {
      std::string text;
      for (unsigned byte = first; byte < 256 && text.size() < longest_text(setting); ++byte) {
        text += static_cast<char>(byte);
      }
      // In the written form show prints, which set takes back.
      const Change change = parse_change(std::string(setting.key) + "=" + escape_text(text));
      write_setting(setting, change.value);
      EXPECT_EQ(std::get<std::string>(read_setting(setting)), text) << setting.key << " from byte " << first;
    }
  }
}

TEST(ParseChange, ATooLongTextIsNeverRepeatedInTheMessage) {
  const std::string secret = "correct-horse-battery-staple";
  try {
    parse_change("wifi_password=" + secret);
    FAIL() << "a 28-byte password was accepted";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()).find(secret), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("at most 19 bytes"), std::string::npos) << error.what();
  }
}

// --- the settings line ------------------------------------------------------

bool is_hex_digit(unsigned byte) {
  // Lower case counts as valid, so the test below requires the diagnosis to accept a to f as well
  // as A to F.
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') || (byte >= 'a' && byte <= 'f');
}

TEST(DiagnoseLine, EveryByteAtEveryDigitPosition) {
  std::string line = zeroed_line();
  for (std::size_t position = kavro::kLinePrefix.size(); position < kavro::kLineDigitsEnd; ++position) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      line[position] = static_cast<char>(byte);
      const std::optional<std::string> fault = diagnose_settings_line(line);
      if (is_hex_digit(byte)) {
        // The streamed part is evaluated only when the assertion fails, and then there is a fault
        // to dereference; on success *fault is not touched.
        ASSERT_FALSE(fault.has_value()) << "byte " << byte << " at " << position << ": " << *fault;
      } else {
        // This must be an assertion that ends the test, because the checks after it dereference
        // the fault. Index 3, the first digit, is reported as position 4.
        ASSERT_TRUE(fault.has_value()) << "byte " << byte << " at " << position;
        // Positions count from 1, at the 'S'.
        ASSERT_NE(fault->find(" at position " + std::to_string(position + 1) + " (in " + part_of_line_at(position + 1) +
                              ") "),
                  std::string::npos)
            << *fault;
        ASSERT_NE(fault->find("is not a hexadecimal digit"), std::string::npos) << *fault;
      }
    }
    // The line is shared by all positions, so the digit is put back before moving on. Otherwise
    // the last byte tried, 255, would stay and be a second fault in the line.
    line[position] = '0';
  }
}

TEST(DiagnoseLine, EveryLengthButTheRightOneIsNamed) {
  const std::string digits(700, '0');
  // Starting at the prefix's own size keeps the subtraction below from wrapping. The prefix is
  // whole at every length, so the length is the only thing wrong.
  for (std::size_t length = kavro::kLinePrefix.size(); length < 700; ++length) {
    const std::string line = std::string(kavro::kLinePrefix) + digits.substr(0, length - kavro::kLinePrefix.size());
    const std::optional<std::string> fault = diagnose_settings_line(line);
    // The index just past the last digit is also the length of a complete line without its ending,
    // 547.
    if (length == kavro::kLineDigitsEnd) {
      EXPECT_FALSE(fault.has_value()) << *fault;
    } else {
      ASSERT_TRUE(fault.has_value()) << length;
      EXPECT_NE(fault->find("the line has " + std::to_string(length) + " characters where 547 are needed"),
                std::string::npos)
          << *fault;
    }
  }
}

TEST(DiagnoseLine, EveryChangeOfThePrefixIsNamed) {
  for (std::size_t position = 0; position < kavro::kLinePrefix.size(); ++position) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      std::string line = zeroed_line();
      // Writing the byte that is already there would leave a good line, which has no fault to
      // name.
      if (static_cast<char>(byte) == line[position]) continue;
      line[position] = static_cast<char>(byte);
      const std::optional<std::string> fault = diagnose_settings_line(line);
      ASSERT_TRUE(fault.has_value()) << byte << " at " << position;
      EXPECT_NE(fault->find("does not begin with \"SP#\""), std::string::npos) << *fault;
    }
  }
}

TEST(LoadLine, TheLibraryGetsTheLineAndGivesItBack) {
  std::string line = zeroed_line();
  for (std::size_t i = kavro::kLinePrefix.size(); i < line.size(); ++i) {
    // As 7 and 16 share no factor, any 16 neighbouring places use all 16 digits, and adjacent ones
    // differ: index 3 gives '5' and index 4 gives 'C'. Swapped or shifted digits therefore show.
    // The digits are in upper case so that the built line can be compared as text.
    line[i] = "0123456789ABCDEF"[(i * 7) % 16];
  }
  std::vector<std::string> notices;
  load_settings_line("device log\r\n" + line + "\r\n", "test input", LinePick::First, notices);
  EXPECT_EQ(built_settings_line(), line + "\r\n");
  EXPECT_THROW(load_settings_line("device log\r\n", "test input", LinePick::First, notices), Error);
  // One character short of the 547, with a proper line ending: a line that is found but is not
  // complete.
  EXPECT_THROW(load_settings_line(line.substr(0, 546) + "\r\n", "test input", LinePick::First, notices), Error);
  // A refused line leaves the record as the last good one made it.
  EXPECT_EQ(built_settings_line(), line + "\r\n");
  // The same list went through all three calls, so neither the good load nor the refused ones may
  // add a notice.
  EXPECT_TRUE(notices.empty());
}

// --- output -----------------------------------------------------------------

// Reads back what escape_text wrote, to prove that nothing is lost.
std::string unescape(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
    } else if (text[i + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      // Three steps here and one from the loop pass the four characters of an escape such as \x0A,
      // which gives byte 10.
      i += 3;
    } else {
      bytes += text[++i];
    }
  }
  return bytes;
}

TEST(EscapeBytes, EveryByteIsPrintableAfterwardsAndComesBack) {
  std::string every;
  for (unsigned byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  for (const bool quote : {false, true}) {
    const std::string escaped = escape_text(every, quote);
    for (const char c : escaped) {
      // Holds whether char is signed or not: a byte from 0x80 up is either negative and fails the
      // first comparison, or large and fails the second.
      ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << static_cast<int>(static_cast<unsigned char>(c));
    }
    EXPECT_EQ(unescape(escaped), every);
  }
  for (unsigned byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    // The bytes that may pass unchanged are 0x20 to 0x7E without the backslash, which has to be
    // escaped or the result could not be read back. The double quote joins the escaped ones only
    // when quoting is asked for.
    const bool plain = byte >= 0x20 && byte < 0x7F && byte != '\\';
    EXPECT_EQ(escape_text(one) == one, plain) << byte;
    EXPECT_EQ(escape_text(one, true) == one, plain && byte != '"') << byte;
  }
}

TEST(Thousandths, EverySixteenBitValueAsItsExactScale) {
  for (std::int64_t thousandths = -32768; thousandths <= 32767; ++thousandths) {
    const std::string text = thousandths_as_scale(thousandths);
    // Read the decimal back by hand: sign, whole part, up to three
    // fraction digits, none of them a trailing zero.
    std::size_t at = 0;
    // The sign is kept apart from the digits because a value such as -0.5 has the whole part 0,
    // which cannot carry it.
    const bool negative = text[0] == '-';
    if (negative) ++at;
    std::int64_t whole = 0;
    ASSERT_TRUE(at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) << text;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
      whole = whole * 10 + (text[at++] - '0');
    std::int64_t fraction = 0;
    // A multiple of 1000 has no decimal point at all, and its fraction stays 0.
    if (at < text.size()) {
      ASSERT_EQ(text[at++], '.') << text;
      const std::size_t digits = text.size() - at;
      ASSERT_TRUE(digits >= 1 && digits <= 3 && text.back() != '0') << text;
      // Missing digits count as zeros, so the fraction is always in thousandths: for "-1.25" it
      // goes 2, 25, 250, and 1 * 1000 + 250 gives back 1250.
      for (std::size_t i = 0; i < 3; ++i) {
        fraction = fraction * 10 + (i < digits ? text[at + i] - '0' : 0);
      }
    }
    const std::int64_t magnitude = whole * 1000 + fraction;
    ASSERT_EQ(negative ? -magnitude : magnitude, thousandths) << text;
    // Zero must be written without a sign; "-0" would pass the comparison above.
    ASSERT_FALSE(negative && magnitude == 0) << text;
  }
}

TEST(ShowText, GroupsAlignedAndSecretMasked) {
  Snapshot snapshot = zeroed_snapshot();
  // The values go straight into the snapshot and not through the record, so only the formatting is
  // under test.
  snapshot[index_of("wifi_password")] = std::string("hunter2");
  snapshot[index_of("fftscale")] = std::int64_t{-1250};
  snapshot[index_of("rtccadj")] = std::int64_t{65533};

  for (const bool show_secrets : {false, true}) {
    const std::string text = show_text(snapshot, show_secrets);
    // Each flag value is checked both ways: the password appears exactly when secrets are shown,
    // and the mask exactly when they are not.
    EXPECT_EQ(text.find("hunter2") != std::string::npos, show_secrets);
    EXPECT_EQ(text.find(kSecretMask) != std::string::npos, !show_secrets);

    // Every setting on a line of its own, "  key" then its value in one
    // column for all; group names alone on theirs.
    std::size_t value_column = 0, settings_seen = 0, groups_seen = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line.empty()) continue;
      if (line.rfind("  ", 0) != 0) {
        // A line without the indent is a heading. settings_seen is the index of the next setting
        // still to come, so the heading has to name that setting's group.
        EXPECT_EQ(std::string(group_name(all_settings()[settings_seen].group)), line);
        ++groups_seen;
        continue;
      }
      const Setting& setting = all_settings()[settings_seen++];
      ASSERT_EQ(line.substr(2, setting.key.size()), setting.key) << line;
      const std::size_t value_at = line.find_first_not_of(' ', 2 + setting.key.size());
      if (value_at == std::string::npos) continue;  // an empty text
      // Zero can mean "not yet known" because a value starts at least two blanks and a key into
      // its line. The first value found sets the column for all the others.
      if (value_column == 0) value_column = value_at;
      EXPECT_EQ(value_at, value_column) << line;
      // The index was already moved on when the setting was taken, hence the minus one. This
      // compares show_text with value_text, whose own wording is held to fixed texts after the
      // loop.
      EXPECT_EQ(line.substr(value_at), value_text(setting, snapshot[settings_seen - 1], show_secrets));
    }
    EXPECT_EQ(settings_seen, all_settings().size());
    EXPECT_EQ(groups_seen, std::size(kavro::kFieldGroups));
  }
  EXPECT_EQ(value_text(all_settings()[index_of("fftscale")], std::int64_t{-1250}, false), "-1250 (thousandths)");
  // 65533 has its top bit set, so as a signed 16-bit number it is 65533 - 65536 = -3.
  EXPECT_EQ(value_text(all_settings()[index_of("rtccadj")], std::int64_t{65533}, false), "65533 (signed: -3)");
}

TEST(ShowText, AnEmptySecretStaysEmpty) {
  const Snapshot snapshot = zeroed_snapshot();
  const Setting& password = all_settings()[index_of("wifi_password")];
  EXPECT_EQ(value_text(password, snapshot[index_of("wifi_password")], false), "");
  // The line break directly after the key shows that no blanks are left where the value would be.
  EXPECT_NE(show_text(snapshot, false).find("\n  wifi_password\n"), std::string::npos);
  EXPECT_EQ(show_text(snapshot, false).find(kSecretMask), std::string::npos);
}

// --- diff -------------------------------------------------------------------

TEST(Diff, EachSettingChangedAloneIsTheOneDifference) {
  const Snapshot before = zeroed_snapshot();
  // Equal snapshots give no difference, so the single one found in each round below comes from the
  // one value changed.
  EXPECT_TRUE(differences(before, before).empty());
  for (std::size_t i = 0; i < all_settings().size(); ++i) {
    Snapshot after = before;
    if (all_settings()[i].kind == SettingKind::Text) {
      after[i] = std::string("x");
    } else {
      // 1 lies inside the range of every numeric kind and differs from the zeroed value.
      after[i] = std::int64_t{1};
    }
    const std::vector<Difference> found = differences(before, after);
    ASSERT_EQ(found.size(), 1u) << all_settings()[i].key;
    EXPECT_EQ(found[0].setting, &all_settings()[i]);
  }
}

TEST(Diff, LinesNameKeyOldAndNewWithTheSecretMasked) {
  Snapshot before = zeroed_snapshot();
  Snapshot after = before;
  before[index_of("wifi_password")] = std::string("old-pass");
  after[index_of("wifi_password")] = std::string("new-pass");
  // The changes are made in another order than the expected text lists them, so the lines have to
  // follow the settings list.
  after[index_of("month")] = std::int64_t{12};
  after[index_of("pm_name")] = std::string("FM \"7\"");

  const std::string masked = diff_text(differences(before, after), false);
  // A changed secret still gets its line, with both sides masked, so the reader learns that it
  // changed but not to what. Texts are quoted, with the quotes inside them escaped, while numbers
  // stand bare.
  EXPECT_EQ(masked,
            "pm_name: \"\" -> \"FM \\\"7\\\"\"\n"
            "month: 0 -> 12\n"
            "wifi_password: ******** -> ********\n");
  const std::string shown = diff_text(differences(before, after), true);
  EXPECT_NE(shown.find("wifi_password: \"old-pass\" -> \"new-pass\"\n"), std::string::npos) << shown;
}

}  // namespace
