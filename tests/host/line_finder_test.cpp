// The one set of rules for finding the settings line, from both faces: the
// table of what a device sends (tests/device-output/) through the device's
// line reader and the log scanner, and the byte scans under them, the SSE2
// ones held to the portable ones wherever a block boundary may cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/line_reader.h"
#include "host/line_scan.h"
#include "host/log_scanner.h"
#include "support/child_process.h"
#include "support/device_output.h"

namespace {

using namespace kavro_host;

// What the device's face made of the bytes, in the reads given.
std::string device_answer(const std::vector<std::string_view>& reads) {
  SettingsLineReader reader;
  for (const std::string_view read : reads) {
    reader.feed(read);
    // The link takes a line as soon as a read completes one.
    if (std::optional<std::string> line = reader.take_line()) return "line " + *line;
  }
  return "arrivals " + reader.describe_arrivals();
}

std::string expected_answer(const kavro_test::DeviceOutputCase& c) {
  return c.line ? "line " + *c.line : "arrivals " + *c.arrivals;
}

TEST(DeviceOutput, EveryCaseWholeCutAnywhereAndByteByByte) {
  for (const kavro_test::DeviceOutputCase& c :
       kavro_test::device_output_cases(kavro_test::program_path(KAVRO_DEVICE_OUTPUT_DIR))) {
    SCOPED_TRACE("case " + c.name);
    const std::string_view bytes = c.bytes;
    const std::string expected = expected_answer(c);
    EXPECT_EQ(device_answer({bytes}), expected) << "whole";
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      ASSERT_EQ(device_answer({bytes.substr(0, cut), bytes.substr(cut)}), expected) << "cut at " << cut;
    }
    std::vector<std::string_view> single_bytes;
    for (std::size_t at = 0; at < bytes.size(); ++at) single_bytes.push_back(bytes.substr(at, 1));
    EXPECT_EQ(device_answer(single_bytes), expected) << "byte by byte";
  }
}

// The same bytes as a file: the same line is the first found. A file's end
// ends its last line, which a port's silence does not, so a case whose
// bytes stop inside a line says nothing about a file.
TEST(DeviceOutput, AFileOfTheSameBytesGivesTheSameLine) {
  for (const kavro_test::DeviceOutputCase& c :
       kavro_test::device_output_cases(kavro_test::program_path(KAVRO_DEVICE_OUTPUT_DIR))) {
    SCOPED_TRACE("case " + c.name);
    const bool ends_its_lines = c.bytes.empty() || c.bytes.back() == '\n' || c.bytes.back() == '\r';
    if (!c.line && !ends_its_lines) continue;
    for (const auto until : {LogScanner::Until::FirstGoodLine, LogScanner::Until::End}) {
      LogScanner scanner(until);
      scanner.feed(c.bytes);
      scanner.finish();
      const ScanReport& report = scanner.report();
      ASSERT_EQ(report.first.has_value(), c.line.has_value());
      if (c.line) {
        EXPECT_EQ(report.first->text, *c.line);
      }
    }
  }
}

// --- the byte scans ---------------------------------------------------------

// The bytes the scans tell apart, and one they pass over.
constexpr char kAlphabet[] = {'\n', '\r', '#', 'S', 'P', '\0', ' ', 'x'};

struct Scanned {
  std::ptrdiff_t stop;
  std::uint64_t line_ends;
  std::uint64_t with_characters;
  bool operator==(const Scanned& other) const {
    return stop == other.stop && line_ends == other.line_ends && with_characters == other.with_characters;
  }
};

std::ostream& operator<<(std::ostream& out, const Scanned& s) {
  return out << "stop " << s.stop << ", " << s.line_ends << " line ends, " << s.with_characters << " with characters";
}

using PlainScan = line_scan::PlainRun (*)(const char*, const char*);
using CandidateScan = const char* (*)(const char*, const char*);

// `text` scanned from its third byte, as the finder calls the scans.
Scanned plain_scan(PlainScan scan, const std::string& text) {
  const line_scan::PlainRun run = scan(text.data() + 2, text.data() + text.size());
  return {run.stop - text.data(), run.line_ends, run.lines_with_characters};
}

TEST(LineScan, PlainBytesCountedAsLinesAre) {
  const struct {
    int line;
    std::string text;  // its first two bytes are behind the scan
    Scanned expected;
  } cases[] = {
      {__LINE__, "\n\n", {2, 0, 0}},
      {__LINE__, "\n\na\r\nb\nc\rd", {10, 3, 3}},
      {__LINE__, "\n\n\r\n\n\r\r", {7, 4, 0}},
      {__LINE__, "a\r\nb", {4, 0, 0}},  // the LF belongs to the CR behind the scan
      {__LINE__, "ab\nc", {4, 1, 1}},
      {__LINE__, "\n\nx#SP#", {6, 0, 0}},
      {__LINE__, "\n\na\nSP", {6, 1, 1}},
      {__LINE__, "SP#", {2, 0, 0}},
      {__LINE__, std::string("\n\nS\0P\0#", 7), {6, 0, 0}},
      {__LINE__, "\n\n" + std::string(200, 'a') + "\r\n\r\n" + std::string(100, 'b') + "SP#", {308, 2, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain_scan(line_scan::skip_plain_bytes_portable, c.text), c.expected) << "case at line " << c.line;
    EXPECT_EQ(plain_scan(line_scan::skip_plain_bytes, c.text), c.expected) << "case at line " << c.line;
  }
}

// A pseudo-random text over the bytes that matter, from `seed`, with long
// runs of plain bytes so that the block scans have blocks to pass.
std::string text_from(std::uint32_t seed, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    seed = seed * 1664525U + 1013904223U;
    const unsigned pick = seed >> 24U;
    text += pick < 200 ? 'a' : kAlphabet[pick % sizeof kAlphabet];
  }
  return text;
}

// The block scans this processor has, by name.
std::vector<std::pair<const char*, PlainScan>> block_scans() {
  std::vector<std::pair<const char*, PlainScan>> scans;
#if KAVRO_LINE_SCAN_SSE2
  scans.emplace_back("SSE2", line_scan::skip_plain_bytes_sse2);
#endif
#if KAVRO_LINE_SCAN_AVX2
  if (line_scan::has_avx2()) scans.emplace_back("AVX2", line_scan::skip_plain_bytes_avx2);
#endif
  return scans;
}

TEST(LineScan, BlockScansAgreeWithThePortableOnes) {
  if (block_scans().empty()) GTEST_SKIP() << "this processor has only the portable scans";
  // Three of the bytes that matter at every place of a text of plain bytes
  // longer than several blocks: every way a block boundary cuts a line end
  // or a prefix.
  const std::string plain(300, 'a');
  for (const char first : kAlphabet) {
    for (const char second : kAlphabet) {
      for (const char third : kAlphabet) {
        for (std::size_t at = 0; at + 3 <= plain.size(); ++at) {
          std::string text = plain;
          text[at] = first;
          text[at + 1] = second;
          text[at + 2] = third;
          const Scanned expected = plain_scan(line_scan::skip_plain_bytes_portable, text);
          for (const auto& [name, scan] : block_scans()) {
            ASSERT_EQ(plain_scan(scan, text), expected)
                << name << ", bytes " << int{first} << " " << int{second} << " " << int{third} << " at " << at;
          }
#if KAVRO_LINE_SCAN_SSE2
          ASSERT_EQ(line_scan::find_candidate_stop_sse2(text.data(), text.data() + text.size()),
                    line_scan::find_candidate_stop_portable(text.data(), text.data() + text.size()))
              << "bytes " << int{first} << " " << int{second} << " " << int{third} << " at " << at;
#endif
        }
      }
    }
  }
  // Long texts, past the point where the byte counters are summed.
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    const std::string text = text_from(seed, 5000 + seed * 97);
    const Scanned expected = plain_scan(line_scan::skip_plain_bytes_portable, text);
    for (const auto& [name, scan] : block_scans())
      ASSERT_EQ(plain_scan(scan, text), expected) << name << ", seed " << seed;
  }
  const std::string lines = "\n\n" + std::string(1 << 20, '\n') + std::string(1 << 20, 'a') + "\r\n";
  for (const auto& [name, scan] : block_scans()) {
    EXPECT_EQ(plain_scan(scan, lines), (Scanned{2 + (2 << 20) + 2, (1 << 20) + 1, 1})) << name;
  }
}

}  // namespace
