// The host library's line reader for a device's port on arbitrary bytes as
// what a port delivers, in the reads the input plans (see chunk_plan.h).
// Before the plan, one byte says what the host has just sent:
//
//   bits 0-1   how many copies of its own line the reader is told to pass
//              over as echo (0 to 3)
//   bit 2      the host sent a line: the first settings line of the stream
//              is the host's own (with no settings line, nothing was sent)
//   bit 3      the host asked for the line with a request first
//
// The lines the reader yields, taken after every read as the link takes
// them, must be exactly the stream's settings lines in order, each in the
// read its line end arrived in, by the one set of rules both faces share
// (line_rules_model.h: CR LF, LF or CR alone, the last "SP#" of a line,
// trailing blanks), less the copies of the host's own line passed over,
// and less what is beyond the lines the reader holds when more end within
// one read; it must skip exactly the broken lines, count what is left of a
// line begun, and the heap it holds must stay within its bound however
// much junk arrives. Then the link's wait for the device's line runs on a
// port that delivers the same reads, an empty read being the deadline: it
// must answer the first line that is not the host's echo, or fail saying
// so, and send nothing but its request.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chunk_plan.h"
#include "fuzz_host.h"
#include "heap_watch.h"
#include "host/host_error.h"
#include "host/line_reader.h"
#include "line_rules_model.h"
#include "serial/link.h"

namespace {

using fuzz_host::check;
using kavro_host::SettingsLineReader;

constexpr unsigned kEchoCopiesMask = 0x03;
constexpr unsigned kOwnLineBit = 0x04;
constexpr unsigned kRequestBit = 0x08;
constexpr std::string_view kRequest = "?\r\n";

using fuzz_host::RuleLine;

// What the reader may hold: a line of its longest twice over (a string
// grows by doubling), the lines it holds, the skipped lines it remembers, a
// little.
constexpr std::size_t kHeapBound = 4096 + 2 * SettingsLineReader::kLongestLine + SettingsLineReader::kHeldLines * 1024 +
                                   SettingsLineReader::kHeldSkips * 512;

void check_reader(const std::vector<std::string_view>& reads, const std::vector<RuleLine>& plain,
                  const std::string& own_line, std::size_t echo_copies) {
  // What the reader must yield, read by read.
  std::vector<std::vector<const std::string*>> expected(reads.size());
  std::size_t copies_passed = 0;
  std::size_t copies = 0;
  std::size_t broken = 0;
  for (const RuleLine& line : plain) {
    if (!line.ended) continue;
    if (line.kind == RuleLine::Kind::Broken) ++broken;
    if (line.kind != RuleLine::Kind::Good) continue;
    if (!own_line.empty() && line.settings_line == own_line && copies++ < echo_copies) {
      ++copies_passed;
      continue;
    }
    if (expected[line.read].size() < SettingsLineReader::kHeldLines) expected[line.read].push_back(&line.settings_line);
  }
  // What is left of a line begun when the reads end.
  const std::size_t partial = !plain.empty() && !plain.back().ended ? plain.back().candidate_length : 0;

  SettingsLineReader reader;
  if (!own_line.empty()) reader.expect_echo(own_line, echo_copies);
  const fuzz_host::HeapWatch watch;
  std::size_t held_broken = 0;
  // Checked read by read, without building a message unless one fails, so
  // that a stream of thousands of one-byte reads stays quick.
  for (std::size_t read = 0; read < reads.size(); ++read) {
    reader.feed(reads[read]);
    std::size_t taken = 0;
    while (std::optional<std::string> line = reader.take_line()) {
      if (taken >= expected[read].size()) {
        fuzz_host::fail("the reader yielded a line that is not one of the stream's settings lines");
      }
      if (*line != *expected[read][taken]) {
        fuzz_host::fail("the reader yielded another line than the stream's next settings line");
      }
      ++taken;
    }
    if (taken != expected[read].size()) fuzz_host::fail("the reader missed a settings line of the stream");
    for (const kavro_host::SkippedLine& line : reader.take_skipped()) held_broken += line.broken ? 1 : 0;
    if (watch.peak() > kHeapBound) {
      fuzz_host::fail("the reader held " + std::to_string(watch.peak()) + " bytes of heap");
    }
  }
  check(reader.own_copies_seen() == copies, "the reader counted another number of copies of the host's line");
  check(reader.skipped_line_count() == broken, "the reader skipped another number of broken lines than arrived");
  check(held_broken <= broken, "the reader named more broken lines than arrived");
  check(reader.skips_not_held() != 0 || held_broken == broken,
        "the reader held another number of broken lines than arrived, with room for them all");
  check(reader.partial_line_characters() == partial, "the reader counted another partial line than arrived");
  std::size_t bytes = 0;
  for (const std::string_view read : reads) bytes += read.size();
  check(reader.bytes_seen() == bytes, "the reader counted another number of bytes than arrived");
}

// A port that hands over the planned reads; an empty one is the deadline.
class PlannedPort : public kavro_serial::SerialPort {
 public:
  explicit PlannedPort(const std::vector<std::string_view>& reads) : reads_(reads) {}

  std::size_t read_some(char* buffer, std::size_t capacity, kavro_serial::Clock::time_point /*deadline*/) override {
    if (next_ >= reads_.size() || reads_[next_].empty()) return 0;
    std::string_view& read = reads_[next_];
    const std::size_t got = std::min(capacity, read.size());
    std::memcpy(buffer, read.data(), got);
    read.remove_prefix(got);
    if (read.empty()) ++next_;
    return got;
  }
  std::size_t write_all(std::string_view bytes, kavro_serial::Clock::time_point /*deadline*/) override {
    sent_.emplace_back(bytes);
    return bytes.size();
  }
  bool drain(kavro_serial::Clock::time_point /*deadline*/) override { return true; }
  const std::string& name() const override { return name_; }
  const std::vector<std::string>& sent() const { return sent_; }

 private:
  std::vector<std::string_view> reads_;
  std::size_t next_ = 0;
  std::vector<std::string> sent_;
  std::string name_ = "the planned port";
};

void check_link(const std::vector<std::string_view>& reads, const std::string& own_line, bool with_request) {
  // The reads before the deadline, and the line the device answered with.
  std::vector<std::string_view> in_time;
  for (const std::string_view read : reads) {
    if (read.empty()) break;
    in_time.push_back(read);
  }
  std::optional<std::string> answer;
  bool own_copy_seen = false;
  for (const RuleLine& line : fuzz_host::lines_by_the_rules(in_time)) {
    if (!line.ended || line.kind != RuleLine::Kind::Good) continue;
    if (!own_line.empty() && line.settings_line == own_line && !own_copy_seen) {
      own_copy_seen = true;
      continue;
    }
    answer = line.settings_line;
    break;
  }

  PlannedPort port(reads);
  kavro_serial::LineWait wait;
  wait.own_line = own_line;
  if (with_request) wait.request = kRequest;
  const kavro_serial::Trace no_trace;
  try {
    const std::string line = kavro_serial::read_device_line(port, wait, no_trace);
    check(answer.has_value(), "the link answered with a line where none but the host's echo arrived in time");
    check(line == *answer, "the link answered with another line than the device's first");
  } catch (const kavro_host::Error& error) {
    check(!answer.has_value(), std::string("the link gave up where the device's line arrived: ") + error.what());
  }
  check(port.sent().size() <= (with_request ? 2U : 0U), "the link sent more than its request, twice at most");
  for (const std::string& sent : port.sent()) check(sent == kRequest, "the link sent something besides its request");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned sent = data[0];
  const fuzz_host::ChunkPlan plan = fuzz_host::read_chunk_plan(data + 1, size - 1);
  const std::vector<std::string_view> reads = plan.reads();
  const std::vector<RuleLine> plain = fuzz_host::lines_by_the_rules(reads);

  std::string own_line;
  if ((sent & kOwnLineBit) != 0) {
    for (const RuleLine& line : plain) {
      if (line.ended && line.kind == RuleLine::Kind::Good) {
        own_line = line.settings_line;
        break;
      }
    }
  }
  check_reader(reads, plain, own_line, sent & kEchoCopiesMask);
  check_link(reads, own_line, (sent & kRequestBit) != 0);
  return 0;
}
