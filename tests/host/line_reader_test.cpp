// The device side of finding the settings line, with no port: the line
// reader fed every way a port may split and spoil the device's bytes, and
// the request text's escapes.
#include "host/line_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "host/line_check.h"
#include "host/request_text.h"
#include "line/line_format.h"

namespace {

using namespace kavro_host;

// A valid line whose digits are not all alike, so a byte out of place shows.
std::string valid_line() {
  // 7 and 16 share no factor, so each run of 16 digits holds every hexadecimal digit once (0, 7,
  // E, 5, C, ...) and no two neighbours are equal.
  std::string line(kavro::kLinePrefix);
  for (std::size_t i = 0; i < kavro::kLineDigits; ++i) line += "0123456789ABCDEF"[(i * 7) % 16];
  return line;
}

// The end adds two bytes, CR LF, so a valid line of 547 characters is 549 bytes on the port.
std::string with_end(const std::string& line) { return line + std::string(kavro::kLineEnd); }

// One row: the chunks are fed in order, and the other fields are what the reader must report once
// all of them are in.
struct ReaderCase {
  int line;
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;  // taken, in order
  // Counts lines that begin with the prefix but fail the check. Junk such as "hello" adds nothing,
  // nor does a line cut off by a restarted one.
  std::size_t skipped_lines;
  std::size_t partial_characters;
  const char* arrivals;  // describe_arrivals(), when nothing was taken
};

std::vector<ReaderCase> reader_cases() {
  const std::string good = valid_line();
  std::string damaged = good;
  // The length stays 547, so only the check of the digits can turn this line down.
  damaged[103] = 'G';
  // The byte totals in the sentences include line ends and junk: too short is 500 + 2 = 502, too
  // long is 547 + 2 + 2 = 551, junk only is 7 + 2 = 9, and the partial line is 2 + 200 = 202.
  return {
      {__LINE__, "nothing", {}, {}, 0, 0, "nothing arrived at all"},
      {__LINE__, "one line, CR LF", {with_end(good)}, {good}, 0, 0, ""},
      {__LINE__, "one line, LF only", {good + "\n"}, {good}, 0, 0, ""},
      {__LINE__, "junk lines before", {std::string("boot\r\n\xFF\x00ok\n", 10), with_end(good)}, {good}, 0, 0, ""},
      {__LINE__, "noise before the prefix on the line", {"\x7F> " + with_end(good)}, {good}, 0, 0, ""},
      {__LINE__, "a line cut off by a restarted one", {good.substr(0, 100), with_end(good)}, {good}, 0, 0, ""},
      {__LINE__, "a damaged line, then a good one", {with_end(damaged), with_end(good)}, {good}, 1, 0, ""},
      {__LINE__, "two lines", {with_end(good) + with_end(good)}, {good, good}, 0, 0, ""},
      {__LINE__,
       "too short",
       {with_end(good.substr(0, 500))},
       {},
       1,
       0,
       "1 line beginning with \"SP#\" arrived, none a valid settings line; 502 bytes in all"},
      {__LINE__,
       "too long",
       {with_end(good + "00")},
       {},
       1,
       0,
       "1 line beginning with \"SP#\" arrived, none a valid settings line; 551 bytes in all"},
      {__LINE__, "junk only", {"hello\r\n", "\x01\x02"}, {}, 0, 0, "only junk arrived (9 bytes, no settings line)"},
      {__LINE__,
       "partial line at the end",
       {"x\n", good.substr(0, 200)},
       {},
       0,
       200,
       "a partial settings line arrived (200 characters of 547); 202 bytes in all"},
      {__LINE__,
       "no line end ever",
       {std::string(SettingsLineReader::kLongestLine + 1, 'A'), with_end(good)},
       {good},
       0,
       0,
       ""},
  };
}

TEST(SettingsLineReader, Cases) {
  for (const ReaderCase& c : reader_cases()) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line << ": " << c.name);
    SettingsLineReader reader;
    // All chunks go in before the first take, so a row with two lines also shows that the reader
    // queues them in order.
    for (const std::string& chunk : c.chunks) reader.feed(chunk);
    std::vector<std::string> taken;
    while (std::optional<std::string> line = reader.take_line()) taken.push_back(*line);
    EXPECT_EQ(taken, c.lines);
    EXPECT_EQ(reader.skipped_line_count(), c.skipped_lines);
    EXPECT_EQ(reader.partial_line_characters(), c.partial_characters);
    // Rows that yield a line leave the sentence empty, so it is compared only where nothing was
    // taken.
    if (c.lines.empty()) {
      EXPECT_EQ(reader.describe_arrivals(), c.arrivals);
    }
  }
}

// The port decides where its chunks end: every split into two and three
// pieces, and byte by byte, gives the same line and the same count.
TEST(SettingsLineReader, EverySplitGivesTheSameLine) {
  const std::string good = valid_line();
  // The explicit length 8 is needed because the junk holds a NUL, where a plain literal would end.
  // The last two junk bytes stand on the settings line itself, right before its prefix.
  const std::string stream = std::string("junk\r\n\x00\xFF", 8) + with_end(good);
  for (std::size_t first = 0; first <= stream.size(); ++first) {
    // The first round has second equal to first, which leaves the middle piece empty and so makes
    // the split in two. The step of 37 keeps the 558 first cuts to 4488 readers.
    for (std::size_t second = first; second <= stream.size(); second += 37) {
      SettingsLineReader reader;
      reader.feed(std::string_view(stream).substr(0, first));
      reader.feed(std::string_view(stream).substr(first, second - first));
      reader.feed(std::string_view(stream).substr(second));
      ASSERT_EQ(reader.take_line(), good) << "split at " << first << " and " << second;
      // Every byte fed counts, junk and line ends too: 8 + 549 = 557.
      ASSERT_EQ(reader.bytes_seen(), stream.size()) << "split at " << first << " and " << second;
      ASSERT_EQ(reader.skipped_line_count(), 0u) << "split at " << first << " and " << second;
    }
  }
  SettingsLineReader bytewise;
  // The view points at the loop variable, which is gone after each round, so this also needs the
  // reader to copy what it keeps.
  for (const char byte : stream) bytewise.feed(std::string_view(&byte, 1));
  EXPECT_EQ(bytewise.take_line(), good);
}

// Every byte value at every digit: only hexadecimal digits make a line.
TEST(SettingsLineReader, EveryByteAtEveryDigit) {
  const std::string good = valid_line();
  // An odd step makes the positions alternate between the first and second digit of a byte: digits
  // 0, 13, 26 and so on, 42 positions in all.
  for (std::size_t position = kavro::kLinePrefix.size(); position < kavro::kLineDigitsEnd; position += 13) {
    // An int, since a loop variable of one byte could not reach 256 and the loop would not end.
    for (int value = 0; value < 256; ++value) {
      std::string line = good;
      line[position] = static_cast<char>(value);
      SettingsLineReader reader;
      reader.feed(with_end(line));
      // Lower-case digits count as hexadecimal here, so the reader must take a line with 'a' to
      // 'f' in it as well.
      const bool hex = std::isxdigit(value) != 0;
      // LF splits the line in two; neither half is a settings line.
      EXPECT_EQ(reader.take_line().has_value(), hex) << "byte " << value << " at " << position;
    }
  }
}

TEST(SettingsLineReader, MemoryStaysBoundedWithoutLineEnds) {
  SettingsLineReader reader;
  // 'S' is the prefix's first character, so each byte could be the start of a settings line.
  const std::string megabyte(1 << 20, 'S');
  for (int i = 0; i < 8; ++i) reader.feed(megabyte);
  // A run longer than the reader keeps is junk, not a partial line, though no line end has come.
  EXPECT_EQ(reader.partial_line_characters(), 0u);
  EXPECT_EQ(reader.describe_arrivals(), "only junk arrived (8388608 bytes, no settings line)");
  // The leading LF closes the endless line; the reader must then take the next one as usual.
  reader.feed("\n" + with_end(valid_line()));
  EXPECT_EQ(reader.take_line(), valid_line());
}

TEST(SettingsLineReader, OnlyHeldLinesAreKept) {
  SettingsLineReader reader;
  // The lines are all alike and none is taken meanwhile, so this fixes how many are held, not
  // which.
  for (std::size_t i = 0; i < 3 * SettingsLineReader::kHeldLines; ++i) reader.feed(with_end(valid_line()));
  std::size_t taken = 0;
  while (reader.take_line()) ++taken;
  EXPECT_EQ(taken, SettingsLineReader::kHeldLines);
}

TEST(SettingsLineReader, TheHostsOwnLineIsNotTheAnswer) {
  const std::string own = valid_line();
  SettingsLineReader reader;
  // Announces one copy of the sent line before any bytes arrive; that many copies are withheld
  // from take_line() and counted instead.
  reader.expect_echo(own, 1);
  reader.feed(with_end(own));
  EXPECT_FALSE(reader.take_line());
  EXPECT_EQ(reader.own_copies_seen(), 1u);
  EXPECT_EQ(reader.describe_arrivals(),
            "only the line sent came back (1 copy): a port or device that echoes, or a device that answered once; "
            "549 bytes in all");
  reader.feed(with_end(own));
  // The one expected echo is used up, so a second identical line is the device's answer.
  EXPECT_EQ(reader.take_line(), own);
}

// What a host names while it waits: every line not taken, broken or text,
// in order, alike for every split of the stream; empty lines are nothing.
TEST(SettingsLineReader, EverySkippedLineIsNamedForEverySplit) {
  const std::string good = valid_line();
  std::string damaged = good;
  damaged[103] = 'G';
  // 100 characters, of which the sentence quotes the first 48 and puts "..." after the closing
  // quote.
  const std::string long_text = "0123456789" + std::string(90, 'x');
  // Lengths leave out the line end. "SP#12" after a blank is a broken line, measured from its 'S'
  // (5 characters), while "okSP#12" has the prefix inside a word and is named as plain text. Noise
  // before a good line on the same line is not named, nor is text whose line end has not come.
  const struct {
    int line;
    std::string stream;
    std::vector<std::string> sentences;
  } cases[] = {
      {__LINE__, with_end(good), {}},
      {__LINE__, "\r\n\n\r\r\n" + with_end(good), {}},
      {__LINE__,
       "boot ok\r\n" + with_end(good),
       {"skipped a line of 7 characters: no settings line in it: \"boot ok\""}},
      {__LINE__, "boot ok" + with_end(good), {}},
      {__LINE__,
       "a\rb\nc\r\n",
       {"skipped a line of 1 character: no settings line in it: \"a\"",
        "skipped a line of 1 character: no settings line in it: \"b\"",
        "skipped a line of 1 character: no settings line in it: \"c\""}},
      {__LINE__,
       std::string("say \"hi\"\x00\xFF\n", 11),
       {"skipped a line of 10 characters: no settings line in it: \"say \\\"hi\\\"\\x00\\xFF\""}},
      {__LINE__,
       long_text + "\n",
       {"skipped a line of 100 characters: no settings line in it: \"" + long_text.substr(0, 48) + "\"..."}},
      {__LINE__,
       with_end(damaged) + "okSP#12\n" + with_end(good),
       {"skipped a line of 547 characters: " + *diagnose_settings_line(damaged),
        "skipped a line of 7 characters: no settings line in it: \"okSP#12\""}},
      {__LINE__, " SP#12\n", {"skipped a line of 5 characters: " + *diagnose_settings_line("SP#12")}},
      {__LINE__, "no end yet", {}},
  };
  for (const auto& c : cases) {
    for (std::size_t split = 0; split <= c.stream.size(); ++split) {
      SettingsLineReader reader;
      std::vector<std::string> named;
      for (const std::string_view piece :
           {std::string_view(c.stream).substr(0, split), std::string_view(c.stream).substr(split)}) {
        reader.feed(piece);
        // Taking after each piece, not once at the end, shows that a line cut by the split is
        // named once and in its place.
        for (const SkippedLine& line : reader.take_skipped()) named.push_back(skipped_line_sentence(line));
      }
      ASSERT_EQ(named, c.sentences) << "case at line " << c.line << ", split at " << split;
    }
  }
}

TEST(SettingsLineReader, SkippedLinesAreHeldUpToABoundUntilTaken) {
  SettingsLineReader reader;
  std::string burst;
  for (std::size_t i = 0; i < 2 * SettingsLineReader::kHeldSkips; ++i) burst += "SP#12\n";
  reader.feed(burst);
  // The count covers all 128 broken lines, though only 64 are held for naming.
  EXPECT_EQ(reader.skipped_line_count(), 2 * SettingsLineReader::kHeldSkips);
  const std::vector<SkippedLine> held = reader.take_skipped();
  ASSERT_EQ(held.size(), SettingsLineReader::kHeldSkips);
  EXPECT_TRUE(held.front().broken);
  EXPECT_EQ(held.front().characters, 5u);
  EXPECT_EQ(held.front().reason, *diagnose_settings_line("SP#12"));
  // 128 skipped less 64 held leaves 64, the number in the sentence below.
  EXPECT_EQ(reader.skips_not_held(), SettingsLineReader::kHeldSkips);
  EXPECT_EQ(more_skipped_sentence(reader.skips_not_held()), "skipped 64 more lines, too many at once to name");
  // Taken lines make room: the next are held again, and none twice.
  reader.feed("status: idle\n");
  const std::vector<SkippedLine> next = reader.take_skipped();
  ASSERT_EQ(next.size(), 1u);
  // Text without the prefix is held for naming too, but not marked as broken.
  EXPECT_FALSE(next.front().broken);
  EXPECT_TRUE(reader.take_skipped().empty());
}

TEST(RequestText, Escapes) {
  const struct {
    int line;
    const char* typed;
    // A std::string, not a char pointer, so that an expected NUL byte does not end the comparison
    // early.
    std::string bytes;
  } cases[] = {
      {__LINE__, "", ""},
      {__LINE__, "SP?", "SP?"},
      {__LINE__, "SP?\\r\\n", "SP?\r\n"},
      {__LINE__, "\\x00\\xff\\x7F", std::string("\x00\xFF\x7F", 3)},
      {__LINE__, "a\\\\b", "a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_request(c.typed), c.bytes) << "line " << c.line;
  // In turn: a lone backslash, an unknown letter, \x with no digit, with one, with a wrong one,
  // and a backslash ending the text. Each must throw rather than pass through as typed.
  for (const char* wrong : {"\\", "\\t", "\\x", "\\x1", "\\xG0", "ab\\"}) {
    EXPECT_THROW(unescape_request(wrong), Error) << wrong;
  }
}

}  // namespace
