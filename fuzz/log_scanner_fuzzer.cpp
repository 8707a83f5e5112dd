// The host library's log scanner on arbitrary bytes as a device log, read
// in the pieces the input plans (see chunk_plan.h). The scanner must answer
// the same for every way of cutting the same bytes; what it answers must be
// what a plain reading of the whole log finds: its byte-order mark and
// UTF-16 decoded, then the one set of rules both faces share
// (line_rules_model.h: CR LF, LF or CR alone, the last "SP#" of a line,
// trailing blanks, a broken line only at a word start); every line it takes
// must be one the library accepts as the record its digits spell; and the
// heap it holds must not grow with the log, only with the read it is handed
// and the different lines it counts. The block scans under it must each pass
// the stream as the portable scan does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chunk_plan.h"
#include "fuzz_host.h"
#include "heap_watch.h"
#include "host/line_scan.h"
#include "host/log_scanner.h"
#include "line_rules_model.h"

namespace {

using fuzz_host::check;
using kavro_host::LogScanner;
using kavro_host::ScanReport;

// The log as plain reading sees it: every settings line candidate and its
// verdict, the count of lines that hold a character.
struct PlainReading {
  kavro_host::InputEncoding encoding = kavro_host::InputEncoding::Bytes;
  std::uint64_t lines = 0;
  std::vector<kavro_host::GoodLine> good;
  std::vector<std::uint64_t> broken;  // line numbers
};

std::string decode_text(std::string_view log, kavro_host::InputEncoding& encoding) {
  auto starts_with = [&](std::string_view mark) { return log.substr(0, mark.size()) == mark; };
  if (starts_with("\xEF\xBB\xBF")) return std::string(log.substr(3));
  const bool little = starts_with("\xFF\xFE");
  if (!little && !starts_with("\xFE\xFF")) return std::string(log);
  encoding = little ? kavro_host::InputEncoding::Utf16LittleEndian : kavro_host::InputEncoding::Utf16BigEndian;
  std::string text;
  for (std::size_t i = 2; i + 1 < log.size(); i += 2) {
    const unsigned first = static_cast<unsigned char>(log[i]);
    const unsigned second = static_cast<unsigned char>(log[i + 1]);
    const unsigned unit = little ? (first | (second << 8U)) : ((first << 8U) | second);
    text += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return text;
}

PlainReading read_plainly(std::string_view log) {
  PlainReading reading;
  const std::string text = decode_text(log, reading.encoding);
  for (const fuzz_host::RuleLine& line : fuzz_host::lines_by_the_rules({text})) {
    if (line.has_characters) ++reading.lines;
    if (line.kind == fuzz_host::RuleLine::Kind::Good) reading.good.push_back({line.number, line.settings_line});
    if (line.kind == fuzz_host::RuleLine::Kind::Broken) reading.broken.push_back(line.number);
  }
  return reading;
}

std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool same_line(const std::optional<kavro_host::GoodLine>& a, const std::optional<kavro_host::GoodLine>& b) {
  return a.has_value() == b.has_value() && (!a || (a->line_number == b->line_number && a->text == b->text));
}

bool same_report(const ScanReport& a, const ScanReport& b) {
  if (a.encoding != b.encoding || a.lines != b.lines || !same_line(a.first, b.first) || !same_line(a.last, b.last) ||
      a.good_lines != b.good_lines || a.different_lines != b.different_lines || a.broken_lines != b.broken_lines ||
      a.ended != b.ended || a.broken.size() != b.broken.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.broken.size(); ++i) {
    if (a.broken[i].line_number != b.broken[i].line_number || a.broken[i].fault != b.broken[i].fault) return false;
  }
  return true;
}

ScanReport scan(const std::vector<std::string_view>& reads, LogScanner::Until until) {
  LogScanner scanner(until);
  for (const std::string_view read : reads) {
    if (!scanner.feed(read)) break;
  }
  if (!scanner.satisfied()) scanner.finish();
  return scanner.report();
}

void check_against_plain_reading(const ScanReport& report, const PlainReading& plain) {
  check(report.ended, "the scan of the whole log did not end");
  check(report.encoding == plain.encoding, "the scanner read the log in another encoding");
  check(report.lines == plain.lines,
        "the scanner counted " + std::to_string(report.lines) + " lines, not " + std::to_string(plain.lines));
  check(report.good_lines == plain.good.size(), "the scanner found " + std::to_string(report.good_lines) +
                                                    " good settings lines, not " + std::to_string(plain.good.size()));
  const std::optional<kavro_host::GoodLine> first =
      plain.good.empty() ? std::nullopt : std::optional<kavro_host::GoodLine>(plain.good.front());
  const std::optional<kavro_host::GoodLine> last =
      plain.good.empty() ? std::nullopt : std::optional<kavro_host::GoodLine>(plain.good.back());
  check(same_line(report.first, first), "the scanner took another first settings line");
  check(same_line(report.last, last), "the scanner took another newest settings line");
  std::set<std::string> different;
  for (const kavro_host::GoodLine& line : plain.good) {
    if (different.size() < kavro_host::kDifferentLinesCounted) different.insert(upper_case(line.text));
  }
  check(report.different_lines == different.size(), "the scanner counted another number of different lines");
  check(report.broken_lines == plain.broken.size(), "the scanner found " + std::to_string(report.broken_lines) +
                                                        " broken settings lines, not " +
                                                        std::to_string(plain.broken.size()));
  check(report.broken.size() == std::min(plain.broken.size(), kavro_host::kBrokenLinesKept),
        "the scanner kept another number of broken lines");
  for (std::size_t i = 0; i < report.broken.size(); ++i) {
    check(report.broken[i].line_number == plain.broken[i], "the scanner named another broken line");
    check(!report.broken[i].fault.empty(), "a broken line without its fault");
  }
}

void check_library_takes(const kavro_host::GoodLine& line) {
  fuzz_host::RecordBytes expected{};
  check(fuzz_host::decode_line(line.text, expected), "the scanner took a line that is no settings line");
  fuzz_host::reset_record();
  const fuzz_host::ExactText text(line.text);
  fuzz_host::reset_calls();
  parseSP(text.c_str(), fuzz_host::record_text);
  check(fuzz_host::calls().text_calls == 1 && std::string_view(fuzz_host::calls().text) == "OK",
        "the library refused a line the scanner took");
  check(fuzz_host::record_snapshot() == expected, "the line the scanner took is not the record it spells");
}

// What the scanner may hold: the read it is working on twice over (its
// UTF-16 decoding and the first bytes while the byte-order mark is open),
// a settings line's worth for each different line it counts and for the
// first and newest, a sentence for each broken line it keeps, and a little.
constexpr std::size_t kHeapForItsState = 4096;
constexpr std::size_t kHeapPerLine = 1024;
constexpr std::size_t kHeapPerBrokenLine = 512;

// The block scans under the scanner, each held to the portable one on the
// stream as it stands, since the processor runs only the fastest of them.
void check_block_scans(std::string_view stream) {
  namespace scan = kavro_host::line_scan;
  if (stream.size() < 2) return;
  const char* const from = stream.data() + 2;
  const char* const end = stream.data() + stream.size();
  const scan::PlainRun expected = scan::skip_plain_bytes_portable(from, end);
  auto same = [&](const scan::PlainRun& run) {
    return run.stop == expected.stop && run.line_ends == expected.line_ends &&
           run.lines_with_characters == expected.lines_with_characters;
  };
#if KAVRO_LINE_SCAN_SSE2
  check(same(scan::skip_plain_bytes_sse2(from, end)), "the SSE2 scan passed the bytes otherwise than the portable one");
  check(scan::find_candidate_stop_sse2(from, end) == scan::find_candidate_stop_portable(from, end),
        "the SSE2 scan stopped a candidate elsewhere than the portable one");
#endif
#if KAVRO_LINE_SCAN_AVX2
  if (scan::has_avx2()) {
    check(same(scan::skip_plain_bytes_avx2(from, end)),
          "the AVX2 scan passed the bytes otherwise than the portable one");
  }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz_host::ChunkPlan plan = fuzz_host::read_chunk_plan(data, size);
  const std::vector<std::string_view> reads = plan.reads();

  const ScanReport whole = scan({plan.stream}, LogScanner::Until::End);
  std::size_t peak = 0;
  ScanReport cut;
  {
    const fuzz_host::HeapWatch watch;
    cut = scan(reads, LogScanner::Until::End);
    peak = watch.peak();
  }
  check(same_report(whole, cut), "the scanner answered differently for the log cut into reads");

  const std::size_t bound = kHeapForItsState + 2 * plan.largest_read() + (cut.different_lines + 2) * kHeapPerLine +
                            cut.broken.size() * kHeapPerBrokenLine;
  check(peak <= bound,
        "the scanner held " + std::to_string(peak) + " bytes of heap, more than its bound of " + std::to_string(bound));

  check_against_plain_reading(whole, read_plainly(plan.stream));
  check_block_scans(plan.stream);
  if (whole.first) check_library_takes(*whole.first);
  if (whole.last) check_library_takes(*whole.last);

  // A pipe is read only until the first good line: the same line, and no
  // later one counted.
  const ScanReport until_first = scan(reads, LogScanner::Until::FirstGoodLine);
  check(same_line(until_first.first, whole.first), "reading until the first good line found another one");
  check(until_first.good_lines == (whole.first ? 1U : 0U), "reading until the first good line went past it");
  return 0;
}
