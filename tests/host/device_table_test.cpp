// A batch's inputs, in-process: the CSV reader against RFC 4180's cases and
// every fault it names, strict UTF-8 over every pair of bytes, the table
// of each device's values with each of its problems, and the groups a
// profile is limited to.
#include "host/device_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/csv_table.h"
#include "host/host_error.h"
#include "host/json_input.h"
#include "host/settings_groups.h"

namespace {

using namespace kavro_host;

using Rows = std::vector<std::vector<std::string>>;

// Drops the row numbers so that the cells compare with a plain nested list; the tests check the
// numbers separately.
Rows cells_of(const std::vector<CsvRow>& rows) {
  Rows cells;
  for (const CsvRow& row : rows) cells.push_back(row.cells);
  return cells;
}

// --- the CSV reader -----------------------------------------------------------

TEST(CsvReader, ReadsWhatRfc4180Allows) {
  // The last member holds the expected row numbers. A row whose fields are all empty is left out
  // but still uses up its number, so the row after a blank line is 3, not 2. A line break inside
  // quotes does not start a new row: the record after "two\r\nlines" is row 3. The byte order mark
  // is a literal of its own because the 'a' after it would otherwise be read as part of the last
  // hexadecimal escape.
  const struct {
    int line;
    const char* text;
    Rows rows;
    std::vector<std::size_t> numbers;
  } cases[] = {
      {__LINE__, "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {__LINE__, "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {__LINE__, "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {__LINE__, "a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {__LINE__,
       "\xEF\xBB\xBF"
       "a,b\r\n1,2\r\n",
       {{"a", "b"}, {"1", "2"}},
       {1, 2}},
      {__LINE__, "a,b\r\n,\r\n", {{"a", "b"}}, {1}},
      {__LINE__, "a,b\r\n\"x,y\",\"say \"\"hi\"\"\"\r\n", {{"a", "b"}, {"x,y", "say \"hi\""}}, {1, 2}},
      {__LINE__, "a,b\r\n\"two\r\nlines\",2\r\n3,4\r\n", {{"a", "b"}, {"two\r\nlines", "2"}, {"3", "4"}}, {1, 2, 3}},
      {__LINE__, "a,b\r\n\"\",\"\"\r\n1,\r\n", {{"a", "b"}, {"1", ""}}, {1, 3}},
      {__LINE__, "a,b\r\n\r\n1,2\r\n\r\n", {{"a", "b"}, {"1", "2"}}, {1, 3}},
      {__LINE__, "a,b\r\n,,\r\n", {{"a", "b"}}, {1}},
      {__LINE__,
       "k\r\nM\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80\r\n",
       {{"k"}, {"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80"}},
       {1, 2}},
      {__LINE__, "a, b \r\n 1 ,2\r\n", {{"a", " b "}, {" 1 ", "2"}}, {1, 2}},
  };
  for (const auto& c : cases) {
    // Carries the source line of the table entry, as a failure inside the loop would otherwise
    // point at the same line for each case.
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    const std::vector<CsvRow> rows = read_csv(c.text, "t.csv");
    EXPECT_EQ(cells_of(rows), c.rows);
    std::vector<std::size_t> numbers;
    for (const CsvRow& row : rows) numbers.push_back(row.number);
    EXPECT_EQ(numbers, c.numbers);
  }
}

// Positions count records, not lines of text: in the case with a quoted line break, the bad byte
// stands on the fourth line but is reported in row 3. The last three cases are byte sequences
// UTF-8 forbids: an overlong form, a surrogate, and a code point above U+10FFFF.
TEST(CsvReader, NamesTheRowAndColumnOfEachFault) {
  const struct {
    int line;
    const char* text;
    const char* message;
  } cases[] = {
      {__LINE__, "", "t.csv is empty: its first row must name the columns"},
      {__LINE__, "\xEF\xBB\xBF", "t.csv is empty: its first row must name the columns"},
      {__LINE__, "a,b\r\n1,2,3\r\n",
       "t.csv row 2 has 3 fields, but the first row has 2; a field that holds a comma must be in double quotes"},
      {__LINE__, "a,b\r\n1\r\n", "t.csv row 2 has 1 fields, but the first row has 2"},
      {__LINE__, "a,b\r\n1,x\"y\r\n", "t.csv row 2, column 2: a quote inside a field that does not begin with one"},
      {__LINE__, "a,b\r\n\"1\"x,2\r\n", "t.csv row 2, column 1: text follows the field's closing quote"},
      {__LINE__, "a,b\r\n1,\"open\r\n3,4\r\n", "t.csv row 2, column 2: the field's opening quote is never closed"},
      {__LINE__, "a,b\r\n\"x\r\ny\",2\r\n5,\xC3\r\n",
       "t.csv row 3, column 2 is not UTF-8 text; save the file as CSV in UTF-8"},
      {__LINE__, "a\r\n\xC0\xAF\r\n", "t.csv row 2, column 1 is not UTF-8 text"},
      {__LINE__, "a\r\n\xED\xA0\x80\r\n", "t.csv row 2, column 1 is not UTF-8 text"},
      {__LINE__, "a\r\n\xF4\x90\x80\x80\r\n", "t.csv row 2, column 1 is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    try {
      read_csv(c.text, "t.csv");
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      // Searching backwards from position 0 can match at the very start only, so this is a prefix
      // test. The expected text may stop early where the full message goes on with advice.
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
  }
}

// Every pair of bytes in a cell: taken exactly when it is UTF-8, which for
// two bytes is two ASCII characters or one two-byte sequence (a lead byte
// C2..DF, no overlong C0 and C1, then a continuation byte).
TEST(CsvReader, TakesExactlyTheUtf8Cells) {
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      // Braces pick the constructor that takes a list of characters, so the cell is exactly two
      // bytes long even when one of them is NUL.
      const std::string cell{static_cast<char>(first), static_cast<char>(second)};
      // These four bytes are CSV syntax. They would split the cell or break its quoting, and the
      // outcome would no longer depend on UTF-8 alone.
      if (cell.find_first_of(",\"\r\n") != std::string::npos) continue;
      // For example C3 A9 is taken; C3 41 is refused because its second byte is no continuation,
      // and C1 81 because its lead byte could begin only an overlong form.
      const bool utf8 =
          (first < 0x80 && second < 0x80) || (first >= 0xC2 && first <= 0xDF && second >= 0x80 && second <= 0xBF);
      bool taken = true;
      try {
        read_csv("k\r\n" + cell + "\r\n", "t.csv");
      } catch (const Error&) {
        taken = false;
      }
      // Stops at the first wrong pair; a broken check could otherwise report thousands of them.
      ASSERT_EQ(taken, utf8) << first << " " << second;
    }
  }
}

// --- the table of each device's values ---------------------------------------

TEST(DeviceTable, RowsWithTheirValues) {
  const DeviceTable table = read_device_table(
      "usb_serial,pm_name,mqtt_port,wifi_name\r\n"
      "KV0001,FM-0001,1883,\r\n"
      "KV0002,\"FM, 2\",0x75B,Caf\xC3\xA9\r\n",
      "d.csv");
  EXPECT_EQ(table.device_column_kind, DeviceColumn::UsbSerial);
  // Columns and rows count from 1, as a spreadsheet shows them, and the header is row 1, so the
  // first device is in row 2.
  EXPECT_EQ(table.device_column, 1u);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0].row, 2u);
  EXPECT_EQ(table.rows[0].device, "KV0001");
  // The empty cell gives the device nothing of its own.
  ASSERT_EQ(table.rows[0].values.size(), 2u);
  EXPECT_EQ(table.rows[0].values[0].change.setting->key, "pm_name");
  // Asking for the type by name checks it too: std::get throws if the value was stored as another
  // alternative. Texts are held as std::string and whole numbers as std::int64_t.
  EXPECT_EQ(std::get<std::string>(table.rows[0].values[0].change.value), "FM-0001");
  // The column is the position in the file, not the index in the list: mqtt_port is the second
  // value here but stands in column 3, after the device column.
  EXPECT_EQ(table.rows[0].values[1].column, 3u);
  EXPECT_EQ(std::get<std::int64_t>(table.rows[0].values[1].change.value), 1883);
  ASSERT_EQ(table.rows[1].values.size(), 3u);
  EXPECT_EQ(std::get<std::string>(table.rows[1].values[0].change.value), "FM, 2");
  // 0x75B is 7*256 + 5*16 + 11 = 1883, the port the first row gives in decimal.
  EXPECT_EQ(std::get<std::int64_t>(table.rows[1].values[1].change.value), 0x75B);
  // A cell is the text itself: a backslash is a backslash.
  const DeviceTable raw = read_device_table("port,wifi_name\r\n/dev/ttyUSB0,a\\x41\r\n", "d.csv");
  EXPECT_EQ(raw.device_column_kind, DeviceColumn::Port);
  // The literal spells a, backslash, x, 4, 1: five characters that come through as they are.
  // Decoding the escape would have given "aA".
  EXPECT_EQ(std::get<std::string>(raw.rows[0].values[0].change.value), "a\\x41");
}

// The reader gathers the problems of a file and throws them together, so one run can show a user
// several. In the cases with a faulty header, the header's problems are the ones listed, without
// complaints about the cells below it.
TEST(DeviceTable, EveryProblemWithItsRowAndColumn) {
  // Some limits worth knowing: header names are case-sensitive ("Port" is no key), but serial
  // numbers are not, so "kv1" repeats "KV1". The 16-bit range runs from -32768 to 65535 because a
  // word may be given signed or unsigned. fftscale is typed in whole thousandths, so 0.25 is
  // refused and 250 is meant. pm_name is 20 bytes wide and needs one for its NUL, which leaves 19.
  const struct {
    int line;
    const char* text;
    std::vector<std::string> problems;
  } cases[] = {
      {__LINE__,
       "pm_name\r\nFM-1\r\n",
       {"d.csv row 1 names no device column: one column must be headed \"port\" (a port or a usb: selector) or "
        "\"usb_serial\" (the USB serial number)"}},
      {__LINE__,
       "port,usb_serial\r\na,b\r\n",
       {"d.csv row 1, column 2: a second device column; give \"port\" or \"usb_serial\", one of the two"}},
      {__LINE__,
       "usb_serial,wifi_nme,Port,\r\nA,x,y,z\r\n",
       {"d.csv row 1, column 2: \"wifi_nme\" is no key (did you mean \"wifi_name\"?)",
        "d.csv row 1, column 3: \"Port\" is no key (did you mean \"port\"?)",
        "d.csv row 1, column 4 has no header: every column is headed by a key"}},
      {__LINE__,
       "usb_serial,pm_name,pm_name\r\nA,x,y\r\n",
       {"d.csv row 1, column 3 (pm_name): pm_name heads column 2 already; give each key one column"}},
      {__LINE__,
       "usb_serial,pm_name\r\nKV1,a\r\n,b\r\nkv1,c\r\n",
       {"d.csv row 3, column 1 (usb_serial) is empty: every row names its device",
        "d.csv row 4, column 1 (usb_serial) names the same device as row 2; give each device one row"}},
      {__LINE__,
       "port,mqtt_port,month,fftscale,pm_name\r\n/dev/a,70000,x,0.25,12345678901234567890\r\n",
       {"d.csv row 2, column 2 (mqtt_port): the value for mqtt_port is out of range (-32768..65535)",
        "d.csv row 2, column 3 (month): the value for month is not a number (decimal, or hexadecimal after 0x)",
        "d.csv row 2, column 4 (fftscale): the value for fftscale is not one it takes (-32768..32767 thousandths); "
        "fftscale is in thousandths (250 for a scale of 0.25)",
        "d.csv row 2, column 5 (pm_name): the value for pm_name is 20 bytes long, but pm_name holds at most 19 "
        "bytes"}},
      {__LINE__, "port,pm_name\r\n", {"d.csv has no row below its header: one row per device is needed"}},
      {__LINE__,
       "port;pm_name\r\n/dev/a;x\r\n",
       {"d.csv row 1 holds one column whose header holds ';': the file's columns are separated by ';'; save it as "
        "CSV with commas"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    try {
      read_device_table(c.text, "d.csv");
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      // Whole lists are compared, so a problem that is lost, added or moved out of row and column
      // order fails the case.
      EXPECT_EQ(error.problems(), c.problems);
    }
  }
}

// A password in a cell stays out of every message about it.
TEST(DeviceTable, NoMessageRepeatsACell) {
  // Far longer than the 20-byte password field, so the value is sure to be refused and a message
  // about it has to be written. The 1.5 beside it is refused as well, not being a whole number of
  // thousandths.
  const std::string secret = "correct-horse-battery-staple-and-more-than-fits-in-the-field-of-64-bytes-for-sure";
  try {
    read_device_table("usb_serial,wifi_password,fftscale\r\nKV1," + secret + ",1.5\r\n", "d.csv");
    FAIL() << "accepted";
  } catch (const Error& error) {
    const std::string message = error.what();
    // Shows first that the password's problem was reported at all; without this, the absence
    // checks below would also pass on an unrelated error.
    EXPECT_NE(message.find("d.csv row 2, column 2 (wifi_password): the value for wifi_password is "), std::string::npos)
        << message;
    // Looks for the first eight characters, "correct-", rather than the whole cell, so a message
    // that quotes a shortened value is caught too.
    EXPECT_EQ(message.find(secret.substr(0, 8)), std::string::npos) << message;
    EXPECT_EQ(message.find("1.5"), std::string::npos) << message;
  }
}

// --- the groups a profile is limited to --------------------------------------

TEST(SettingsGroups, NamesAsShowPrintsThemInAnyCase) {
  Problems problems;
  // Names are split at commas and trimmed of surrounding blanks, while the blanks inside "clock
  // and time zone" stay. The result keeps the order of first mention, and the second MQTT adds
  // nothing.
  EXPECT_EQ(
      read_group_list("MQTT,wi-fi, clock and time zone ,MQTT", problems),
      (std::vector<kavro::FieldGroup>{kavro::FieldGroup::Mqtt, kavro::FieldGroup::Wifi, kavro::FieldGroup::Clock}));
  EXPECT_TRUE(problems.empty());
  // Four bad names: the comma at the end makes an empty fourth one. Letter case is ignored but the
  // hyphen is not, so "wi-fi" was accepted above while "wifi" is unknown. A near name gets a
  // suggestion; "colour" resembles none and gets the list of groups.
  EXPECT_TRUE(read_group_list("mqt,wifi,colour,", problems).empty());
  // The same Problems object served both calls. It was still empty after the first, so these lines
  // come from the second alone.
  EXPECT_EQ(problems.lines,
            (std::vector<std::string>{
                "unknown group \"mqt\" (did you mean \"MQTT\"?)", "unknown group \"wifi\" (did you mean \"Wi-Fi\"?)",
                "unknown group \"colour\"; the groups are: device, clock and time zone, serial links, measurement "
                "and FFT, real-time clock, NTP, MQTT, Wi-Fi",
                "an empty group name; the groups are: device, clock and time zone, serial links, measurement and "
                "FFT, real-time clock, NTP, MQTT, Wi-Fi"}));
}

TEST(SettingsGroups, OnlyAndExceptLimitTheFile) {
  // The profile holds both kinds of content, named settings and raw record bytes, because a group
  // limit has to filter the two alike.
  const std::string text =
      R"({"format": "kavro-sp settings", "format_version": 1, "settings": {"pm_name": "FM-1", "mqtt_port": 1,)"
      R"( "mqtt_msg": 2, "wifi_name": "w", "year": 2027}, "record_bytes": {"reserved": "DEADBEEF",)"
      R"( "mqtt_host": "414243000000000000000000000000000000000000000000000000000000"}})";
  Problems problems;
  const SettingsFile file = parse_settings_file(text, "p.json", problems);
  // The streamed part is evaluated only when the assertion fails, which is when the list has a
  // first line to show.
  ASSERT_TRUE(problems.empty()) << problems.lines.front();
  // Flattens both lists into one. The "bytes " prefix keeps raw bytes distinct from a setting that
  // has the same name.
  const auto keys = [](const SettingsFile& limited) {
    std::vector<std::string> names;
    for (const SettingsFile::Value& value : limited.values) names.emplace_back(value.setting->key);
    for (const SettingsFile::Bytes& bytes : limited.record_bytes)
      names.push_back("bytes " + std::string(bytes.field->name));
    return names;
  };
  // A default limit keeps everything. The reserved bytes belong to neither the Wi-Fi nor the
  // device group, so limiting to those two drops them, while excluding MQTT and the clock lets
  // them through. The year goes with the clock group.
  const struct {
    int line;
    GroupLimit limit;
    std::vector<std::string> kept;
  } cases[] = {
      {__LINE__, {}, keys(file)},
      {__LINE__, {GroupLimit::Kind::Only, {kavro::FieldGroup::Mqtt}}, {"mqtt_port", "mqtt_msg", "bytes mqtt_host"}},
      {__LINE__,
       {GroupLimit::Kind::Only, {kavro::FieldGroup::Wifi, kavro::FieldGroup::Device}},
       {"pm_name", "wifi_name"}},
      {__LINE__,
       {GroupLimit::Kind::Except, {kavro::FieldGroup::Mqtt, kavro::FieldGroup::Clock}},
       {"pm_name", "wifi_name", "bytes reserved"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    // limit_to_groups edits the file it is given, so each case works on a fresh copy; otherwise
    // one limit would narrow the input of the next.
    SettingsFile limited = file;
    limit_to_groups(limited, c.limit);
    std::vector<std::string> kept = keys(limited);
    std::vector<std::string> expected = c.kept;
    // Both sides are sorted because the test checks which entries survive, not the order they are
    // held in.
    std::sort(kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
  }
}

}  // namespace
