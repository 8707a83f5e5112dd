// How soon kavro-sp's read hands over the device's line, with the stand-in
// device on a pseudo-terminal.
//
//   RequestToLine         the whole exchange through the serial layer: send
//                         the request, wait for the stand-in's line, find
//                         it. An upper bound of the hand-over, since it
//                         holds the stand-in's own work and write as well.
//   FindLineInBytes       the line reader alone, on the bytes of one line.
//   LastByteToHandOver    from the moment the write of the line's end into
//                         the pseudo-terminal returns to the moment
//                         read_device_line returns the line: the hand-over,
//                         with the kernel's passing of the bytes to the port.
//                         The first 547 bytes are written first, the CR LF
//                         after a pause, so the reader is waiting; the line
//                         is complete at its CR.
//
// kavro-serial-bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/line_reader.h"
#include "line/line_format.h"
#include "serial/link.h"
#include "serial/serial_port.h"
#include "support/background_process.h"

namespace {

using kavro_serial::Clock;

std::string example_line() {
  std::ifstream file(KAVRO_DEVICE_LINE_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// kavro-device-sim as a child process, for the life of a benchmark, run in
// the benchmark's work folder.
class StandIn : public kavro_test::StandInDevice {
 public:
  StandIn() : kavro_test::StandInDevice(KAVRO_DEVICE_SIM, KAVRO_DEVICE_LINE_FILE, {}, work_folder()) {}

 private:
  static std::filesystem::path work_folder() {
    std::filesystem::create_directories(KAVRO_BENCH_WORK_DIR);
    return KAVRO_BENCH_WORK_DIR;
  }
};

void RequestToLine(benchmark::State& state) {
  StandIn device;
  auto port = kavro_serial::open_serial_port(device.port(), {});
  kavro_serial::LineWait wait;
  wait.timeout = std::chrono::milliseconds(5000);
  wait.request = "SP?\r\n";
  const kavro_serial::Trace no_trace;
  const std::string expected = example_line().substr(0, kavro::kLineDigitsEnd);
  for (auto _ : state) {
    const std::string line = kavro_serial::read_device_line(*port, wait, no_trace);
    if (line != expected) state.SkipWithError("the stand-in sent another line");
    benchmark::DoNotOptimize(line.data());
  }
}
BENCHMARK(RequestToLine)->Unit(benchmark::kMicrosecond);

void LastByteToHandOver(benchmark::State& state) {
  // The device's end of a pseudo-terminal, played by this benchmark so
  // that it knows the moment the last byte went in.
  const int device = posix_openpt(O_RDWR | O_NOCTTY);
  if (device < 0 || grantpt(device) != 0 || unlockpt(device) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const std::string path = ptsname(device);
  auto port = kavro_serial::open_serial_port(path, {});
  kavro_serial::LineWait wait;
  wait.timeout = std::chrono::milliseconds(5000);
  const kavro_serial::Trace no_trace;
  const std::string line = example_line();
  std::vector<double> samples;
  for (auto _ : state) {
    Clock::time_point last_byte_in{};
    std::thread writer([&] {
      const std::size_t line_end = kavro::kLineEnd.size();
      if (write(device, line.data(), line.size() - line_end) < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (write(device, line.data() + line.size() - line_end, line_end) < 0) return;
      last_byte_in = Clock::now();
    });
    const std::string got = kavro_serial::read_device_line(*port, wait, no_trace);
    const Clock::time_point handed_over = Clock::now();
    writer.join();
    if (got.size() != kavro::kLineDigitsEnd) state.SkipWithError("no line");
    const double seconds = std::chrono::duration<double>(handed_over - last_byte_in).count();
    samples.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  // The promise is about every line, so the tail is shown beside the mean.
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["p50_us"] = samples[samples.size() / 2] * 1e6;
    state.counters["p99_us"] = samples[samples.size() * 99 / 100] * 1e6;
    state.counters["slowest_us"] = samples.back() * 1e6;
  }
  port.reset();
  close(device);
}
BENCHMARK(LastByteToHandOver)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The reader's own share: finding and checking the line in the bytes,
// without a port.
void FindLineInBytes(benchmark::State& state) {
  const std::string bytes = example_line();
  for (auto _ : state) {
    kavro_host::SettingsLineReader reader;
    reader.feed(bytes);
    std::optional<std::string> line = reader.take_line();
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(FindLineInBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
