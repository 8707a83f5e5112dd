// How fast kavro-sp finds the settings line in a device log: the scanner
// alone over a log in memory, and the whole read of a log file that sits in
// the page cache, as `kavro-sp show device.log` reads it. Both report bytes
// per second; a device log of a gigabyte should take about a second or less.
//
// A log with few settings lines is the common and the costly case: nearly
// every byte is skipped, so the figure is the cost of skipping.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/log_scanner.h"
#include "input_source.h"
#include "line/line_format.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLogBytes = 64u << 20;  // well beyond every cache, still quick to make

std::string settings_line() {
  return std::string(kavro::kLinePrefix) + std::string(kavro::kLineDigits, '0') + std::string(kavro::kLineEnd);
}

// The lines a device writes between its settings lines, timestamps and
// values; one settings line at the very end, so all of the log is read.
const std::string& device_log() {
  static const std::string log = [] {
    const std::string line = "2026-12-24 01:00:00.125 vib axis=2 rms=0.0123 peak=0.0456 temp=21.5 #ok\r\n";
    std::string text;
    text.reserve(kLogBytes + 1024);
    while (text.size() + line.size() < kLogBytes) text += line;
    return text + settings_line();
  }();
  return log;
}

// One line of digits that never ends: the other way through the scanner.
const std::string& endless_line() {
  static const std::string line = "SP#" + std::string(kLogBytes, '0');
  return line;
}

void scan_in_memory(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    kavro_host::LogScanner scanner(kavro_host::LogScanner::Until::End);
    for (std::size_t at = 0; at < input.size(); at += kavro_sp::kReadChunk) {
      scanner.feed(std::string_view(input).substr(at, kavro_sp::kReadChunk));
    }
    scanner.finish();
    benchmark::DoNotOptimize(scanner.report().good_lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void BM_ScanLogInMemory(benchmark::State& state) { scan_in_memory(state, device_log()); }
void BM_ScanEndlessLineInMemory(benchmark::State& state) { scan_in_memory(state, endless_line()); }

// The log as a file in the build tree, read through the same code as the
// tool reads it; read once before timing, so it is in the page cache.
class LogFile {
 public:
  LogFile() : path_(fs::path(KAVRO_BENCH_WORK_DIR) / ("device-" + std::to_string(getpid()) + ".log")) {
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << device_log();
    kavro_sp::scan_input(path_.string(), kavro_host::LinePick::First);
  }
  ~LogFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void BM_ScanLogFileInPageCache(benchmark::State& state) {
  static const LogFile file;
  for (auto _ : state) {
    const kavro_sp::ScannedInput scanned = kavro_sp::scan_input(file.path().string(), kavro_host::LinePick::First);
    if (scanned.report.good_lines != 1) state.SkipWithError("the log's settings line was not found");
    benchmark::DoNotOptimize(scanned.report.lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(device_log().size()));
}

BENCHMARK(BM_ScanLogInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanEndlessLineInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLogFileInPageCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
