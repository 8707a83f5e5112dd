// Finding the settings line in a log, in-process: every log of the table is
// fed whole, cut in two at every place, and a byte at a time, and must give
// the same answer each way, since a pipe or a port hands over chunks cut
// anywhere. Then what a load tells the user, and the exact diff of the
// record's bytes, walked over every byte of the record.
#include "host/log_scanner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/diff.h"
#include "host/host_error.h"
#include "host/line_loading.h"
#include "host/record_bytes.h"
#include "host/settings_catalog.h"
#include "host/text_output.h"
#include "line/line_format.h"

namespace {

using namespace kavro_host;

std::string line_with(std::uint8_t first_byte) {
  std::string line = std::string(kavro::kLinePrefix) + std::string(kavro::kLineDigits, '0');
  const char digits[] = "0123456789ABCDEF";
  line[3] = digits[first_byte >> 4];
  line[4] = digits[first_byte & 15];
  return line;
}

const std::string kLine = line_with(3);
const std::string kOther = line_with(4);

std::string utf16(std::string_view ascii, bool little) {
  std::string encoded = little ? "\xFF\xFE" : "\xFE\xFF";
  for (const char c : ascii) {
    encoded += little ? c : '\0';
    encoded += little ? '\0' : c;
  }
  return encoded;
}

struct Expected {
  std::uint64_t first;  // line number of the first good line, 0 for none
  std::uint64_t last;
  std::uint64_t good;
  std::size_t different;
  std::uint64_t broken;
  std::uint64_t lines;  // lines holding any character
};

struct Row {
  int line;
  std::string input;
  Expected expected;
  InputEncoding encoding = InputEncoding::Bytes;
};

std::vector<Row> rows() {
  return {
      {__LINE__, kLine + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, kLine, {1, 1, 1, 1, 0, 1}},
      {__LINE__, kLine + "\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, kLine + " \t\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, "boot 1.2\r\nGPS fix\r\n" + kLine + "\r\nSP#FF\r\n", {3, 3, 1, 1, 1, 4}},
      {__LINE__, "log\n\n" + kLine + "\n", {3, 3, 1, 1, 0, 2}},
      // Line ends of every kind, mixed: CR alone, LF alone, CR LF.
      {__LINE__, "a\rb\r" + kLine + "\r", {3, 3, 1, 1, 0, 3}},
      {__LINE__, "a\r\nb\n\r" + kLine, {4, 4, 1, 1, 0, 3}},
      // Behind blanks, a timestamp, a bracket, and behind anything at all:
      // a settings line after the last "SP#" of a line is one, whatever
      // precedes it (a boot message, a line cut off by a restart).
      {__LINE__, "  " + kLine + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, "2026-12-24T01:00:00Z " + kLine + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, "[01:00:00.125]" + kLine + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, "a#" + kLine + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, "xSP#" + kLine.substr(3) + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, "5SP#" + kLine.substr(3) + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, "boot okSP#" + kLine.substr(3) + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, "SP#12" + kLine + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, kLine.substr(0, 100) + kLine + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, "sp#" + kLine.substr(3) + "\r\n", {0, 0, 0, 0, 0, 1}},
      // A "SP#" that leads to no settings line is a broken line at the start
      // of the line or of a word, and a word like any other inside one;
      // only the last "SP#" of a line counts.
      {__LINE__, "xSP#12\r\nSP#12 x\r\n", {0, 0, 0, 0, 1, 2}},
      {__LINE__, kLine + "SP#12\r\n", {0, 0, 0, 0, 0, 1}},
      {__LINE__, kLine + " SP#12\r\n", {0, 0, 0, 0, 1, 1}},
      {__LINE__, "", {0, 0, 0, 0, 0, 0}},
      {__LINE__, "no settings here\r\n", {0, 0, 0, 0, 0, 1}},
      {__LINE__, "S", {0, 0, 0, 0, 0, 1}},
      // A UTF-8 byte-order mark, and the start of one that is not.
      {__LINE__, "\xEF\xBB\xBF" + kLine + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, "\xEF\xBB" + kLine + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, "\xEF" + kLine + "\r\n", {1, 1, 1, 1, 0, 1}},
      // An aborted line before a good one; broken ones only.
      {__LINE__, "SP#00\r\n" + kLine + "\r\n", {2, 2, 1, 1, 1, 2}},
      {__LINE__, "SP#00\r\nSP#\r\n", {0, 0, 0, 0, 2, 2}},
      {__LINE__, "SP#SP#" + kLine.substr(3) + "\r\n", {1, 1, 1, 1, 0, 1}},
      {__LINE__, kLine + "x\r\n", {0, 0, 0, 0, 1, 1}},
      {__LINE__, kLine + " x\r\n", {0, 0, 0, 0, 1, 1}},
      // Several lines: repeats count as one record, case does not count.
      {__LINE__, kLine + "\r\n" + kOther + "\r\n" + kLine + "\r\n", {1, 3, 3, 2, 0, 3}},
      {__LINE__,
       kLine + "\r\n" + "sp#" + "\r\nSP#" + std::string(544, 'a') + "\r\n" + "SP#" + std::string(544, 'A'),
       {1, 4, 3, 2, 0, 4}},
      // UTF-16 as a Windows shell writes it, both byte orders.
      {__LINE__, utf16("log \xE9\r\n" + kLine + "\r\n", true), {2, 2, 1, 1, 0, 2}, InputEncoding::Utf16LittleEndian},
      {__LINE__, utf16("log\r\n" + kLine + "\r\n", false), {2, 2, 1, 1, 0, 2}, InputEncoding::Utf16BigEndian},
  };
}

ScanReport scan(const std::string& input, const std::vector<std::size_t>& cuts) {
  LogScanner scanner(LogScanner::Until::End);
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    scanner.feed(std::string_view(input).substr(from, cut - from));
    from = cut;
  }
  scanner.feed(std::string_view(input).substr(from));
  scanner.finish();
  return scanner.report();
}

void expect_report(const ScanReport& report, const Row& row, const std::string& how) {
  const Expected& expected = row.expected;
  ASSERT_EQ(report.first.has_value(), expected.first != 0) << "row at line " << row.line << ", " << how;
  if (report.first) {
    EXPECT_EQ(report.first->line_number, expected.first) << "row at line " << row.line << ", " << how;
    EXPECT_EQ(report.last->line_number, expected.last) << "row at line " << row.line << ", " << how;
    EXPECT_EQ(report.first->text.size(), kavro::kLineDigitsEnd) << "row at line " << row.line << ", " << how;
  }
  EXPECT_EQ(report.good_lines, expected.good) << "row at line " << row.line << ", " << how;
  EXPECT_EQ(report.different_lines, expected.different) << "row at line " << row.line << ", " << how;
  EXPECT_EQ(report.broken_lines, expected.broken) << "row at line " << row.line << ", " << how;
  EXPECT_EQ(report.lines, expected.lines) << "row at line " << row.line << ", " << how;
  EXPECT_EQ(report.encoding, row.encoding) << "row at line " << row.line << ", " << how;
  EXPECT_TRUE(report.ended);
}

TEST(LogScanner, EveryLogTheSameWholeCutAnywhereAndByteByByte) {
  for (const Row& row : rows()) {
    expect_report(scan(row.input, {}), row, "whole");
    for (std::size_t cut = 0; cut <= row.input.size(); ++cut) {
      expect_report(scan(row.input, {cut}), row, "cut at " + std::to_string(cut));
      if (::testing::Test::HasFailure()) return;
    }
    std::vector<std::size_t> every;
    for (std::size_t cut = 1; cut < row.input.size(); ++cut) every.push_back(cut);
    expect_report(scan(row.input, every), row, "byte by byte");
  }
}

TEST(LogScanner, TheLineTakenIsTheOneInTheLog) {
  const ScanReport report = scan("2026-12-24 " + kLine + "  \r\n" + kOther, {});
  EXPECT_EQ(report.first->text, kLine);
  EXPECT_EQ(report.last->text, kOther);
}

// A port or a pipe: the first good line is enough, and it is complete at
// its carriage return; nothing after it is read.
TEST(LogScanner, StopsAtTheFirstGoodLineWhenAskedTo) {
  LogScanner scanner(LogScanner::Until::FirstGoodLine);
  EXPECT_TRUE(scanner.feed("boot\r\nSP#00\r\n"));
  EXPECT_TRUE(scanner.feed(kLine));
  EXPECT_FALSE(scanner.satisfied());
  EXPECT_FALSE(scanner.feed("\r"));
  EXPECT_TRUE(scanner.satisfied());
  EXPECT_FALSE(scanner.feed("\n" + kOther + "\r\n"));
  EXPECT_EQ(scanner.report().first->line_number, 3u);
  EXPECT_EQ(scanner.report().good_lines, 1u);
  EXPECT_EQ(scanner.report().broken_lines, 1u);
}

// A line of any length without a line end: its length is counted exactly,
// what is kept of it is what can be checked.
TEST(LogScanner, AnEndlessLineIsMeasuredNotKept) {
  LogScanner scanner(LogScanner::Until::End);
  scanner.feed("SP#");
  const std::string chunk(65536, '0');
  for (int i = 0; i < 64; ++i) scanner.feed(chunk);
  scanner.finish();
  ASSERT_EQ(scanner.report().broken.size(), 1u);
  EXPECT_EQ(scanner.report().broken[0].fault,
            "the line has 4194307 characters where 547 are needed (\"SP#\" and 544 hexadecimal digits)");
}

TEST(LogScanner, KeepsTheFirstBrokenLinesAndCountsAll) {
  std::string log;
  for (int i = 0; i < 100; ++i) log += "SP#0" + std::to_string(i % 10) + "\r\n";
  const ScanReport report = scan(log, {});
  EXPECT_EQ(report.broken_lines, 100u);
  ASSERT_EQ(report.broken.size(), kBrokenLinesKept);
  EXPECT_EQ(report.broken.back().line_number, kBrokenLinesKept);
}

// --- what a load tells the user ---------------------------------------------

struct Told {
  std::string notices;
  std::string error;
};

Told load(const std::string& input, LinePick pick) {
  std::vector<std::string> notices;
  Told told;
  try {
    load_settings_line(input, "site.log", pick, notices);
  } catch (const Error& error) {
    told.error = error.what();
  }
  for (const std::string& notice : notices) told.notices += notice + "\n";
  return told;
}

TEST(LoadLine, TellsWhatWasSkippedAndWhichOfSeveralLinesWasTaken) {
  struct Case {
    int line;
    std::string input;
    LinePick pick;
    std::string notices;
    std::string error;
  };
  const Case cases[] = {
      {__LINE__, kLine + "\r\n", LinePick::First, "", ""},
      {__LINE__, kLine + "\r\n" + kLine + "\r\n", LinePick::First, "", ""},
      {__LINE__, "SP#00\r\n" + kLine + "\r\n", LinePick::First,
       "site.log, line 1: skipped: the line has 5 characters where 547 are needed (\"SP#\" and 544 "
       "hexadecimal digits)\n",
       ""},
      {__LINE__, kLine + "\r\nSP#00\r\n", LinePick::First, "", ""},
      {__LINE__, kLine + "\r\nSP#00\r\n", LinePick::Last,
       "site.log, line 2: skipped: the line has 5 characters where 547 are needed (\"SP#\" and 544 "
       "hexadecimal digits)\n",
       ""},
      {__LINE__, kLine + "\r\n" + kOther + "\r\n", LinePick::First,
       "site.log holds 2 different settings lines; using the first, line 1 (the newest is "
       "line 2)\n",
       ""},
      {__LINE__, kLine + "\r\n" + kOther + "\r\n", LinePick::Last,
       "site.log holds 2 different settings lines; using the newest, line 2\n", ""},
      {__LINE__, "boot\r\n", LinePick::First, "", "site.log: no line beginning with \"SP#\""},
      {__LINE__, utf16(kLine, true).substr(2), LinePick::First, "",
       "site.log: no line beginning with \"SP#\" (it looks like UTF-16 without a byte-order mark; save it as "
       "UTF-8, or as UTF-16 with one)"},
      {__LINE__, utf16(kLine, false).substr(2), LinePick::First, "",
       "site.log: no line beginning with \"SP#\" (it looks like UTF-16 without a byte-order mark; save it as "
       "UTF-8, or as UTF-16 with one)"},
      {__LINE__, "SP#0G\r\nSP#\r\n", LinePick::First, "",
       "site.log, line 1: the character 'G' at position 5 (in version) is not a hexadecimal digit (and 1 more "
       "broken settings line, none good)"},
  };
  for (const Case& c : cases) {
    const Told told = load(c.input, c.pick);
    EXPECT_EQ(told.notices, c.notices) << "case at line " << c.line;
    EXPECT_EQ(told.error, c.error) << "case at line " << c.line;
  }
}

// Positions count from 1 at the 'S' and name what the digit encodes, the
// reserved bytes included.
TEST(DiagnoseLine, PositionsCountFromOneAndNameTheirPart) {
  struct Case {
    std::size_t position;
    std::string part;
  };
  const std::size_t reserved_first = kavro::kLinePrefix.size() + 2 * kReservedOffset + 1;
  const Case cases[] = {{4, "version"},
                        {5, "version"},
                        {6, "timezone"},
                        {reserved_first - 1, "pm_name"},
                        {reserved_first, "reserved"},
                        {reserved_first + 2 * kReservedWidth - 1, "reserved"},
                        {reserved_first + 2 * kReservedWidth, "ntp_host"},
                        {kavro::kLineDigitsEnd, "wifi_password"}};
  for (const Case& c : cases) {
    std::string line = kLine;
    line[c.position - 1] = 'x';
    EXPECT_EQ(diagnose_settings_line(line).value_or(""), "the character 'x' at position " + std::to_string(c.position) +
                                                             " (in " + c.part + ") is not a hexadecimal digit");
  }
}

// --- the record, byte for byte ----------------------------------------------

std::string line_of(const RecordImage& record) {
  return std::string(kavro::kLinePrefix) + hex_digits(record.data(), record.size());
}

struct Loaded {
  Snapshot settings;
  RecordImage bytes;
};

Loaded loaded(const RecordImage& record) {
  load_exact_line(line_of(record), "test");
  return {read_all_settings(), current_record()};
}

// A record whose texts are short, so that each has bytes behind its
// terminator, and whose other bytes are not zero.
RecordImage busy_record() {
  RecordImage record{};
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(0x21 + i % 90);
  for (const Setting& setting : all_settings()) {
    if (setting.kind == SettingKind::Text) record[setting.offset + 2] = 0;
  }
  return record;
}

std::string part_at(std::size_t offset) {
  if (offset >= kReservedOffset && offset < kReservedOffset + kReservedWidth) return "reserved";
  for (const Setting& setting : all_settings()) {
    if (offset >= setting.offset && offset < setting.offset + setting.width) return std::string(setting.key);
  }
  return "";
}

// Every byte of the record changed alone is one difference, shown or
// hidden, that names the part holding it; diff is never silent about a
// record that differs.
TEST(ExactDiff, EveryByteChangedAloneIsOneDifferenceNamingItsPart) {
  const RecordImage base = busy_record();
  const Loaded before = loaded(base);
  EXPECT_EQ(current_record(), base);
  for (std::size_t offset = 0; offset < base.size(); ++offset) {
    for (const unsigned flip : {0x01u, 0x80u}) {
      RecordImage changed = base;
      changed[offset] = static_cast<std::uint8_t>(changed[offset] ^ flip);
      const Loaded after = loaded(changed);
      const std::vector<Difference> shown = differences(before.settings, after.settings);
      const std::vector<HiddenDifference> hidden =
          hidden_differences(before.bytes, before.settings, after.bytes, after.settings);
      ASSERT_EQ(shown.size() + hidden.size(), 1u) << "offset " << offset << " flip " << flip;
      const std::string named = !shown.empty()                 ? std::string(shown[0].setting->key)
                                : hidden[0].setting != nullptr ? std::string(hidden[0].setting->key)
                                                               : hidden[0].where;
      EXPECT_EQ(named, part_at(offset)) << "offset " << offset;
    }
  }
}

TEST(ExactDiff, HiddenDifferencesReadAsTheyAreShown) {
  RecordImage old_record = busy_record();
  RecordImage new_record = old_record;
  for (std::size_t i = 0; i < kReservedWidth; ++i) old_record[kReservedOffset + i] = 0;
  const std::uint8_t dead_beef[] = {0xDE, 0xAD, 0xBE, 0xEF};
  for (std::size_t i = 0; i < kReservedWidth; ++i) new_record[kReservedOffset + i] = dead_beef[i];
  const Setting& secret = *find_setting("wifi_password");
  new_record[secret.offset + secret.width - 1] ^= 0x40;
  const Loaded before = loaded(old_record);
  const Loaded after = loaded(new_record);
  const std::vector<HiddenDifference> hidden =
      hidden_differences(before.bytes, before.settings, after.bytes, after.settings);
  EXPECT_EQ(hidden_diff_text(hidden, false),
            "reserved: 00000000 -> DEADBEEF\n"
            "wifi_password behind its terminator: ******** -> ********\n");
  const std::string shown = hidden_diff_text(hidden, true);
  EXPECT_NE(shown.find("wifi_password behind its terminator: "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("********"), std::string::npos) << shown;
  EXPECT_EQ(reserved_text(after.bytes).substr(reserved_text(after.bytes).size() - 9), "DEADBEEF\n");
}

}  // namespace
