// What setting up a batch of devices costs, per device: kavro-sp set over N
// stand-in devices on pseudo-terminals (N = 1, 5, 20), each device read,
// written and verified, the way a technician runs it (--yes, --no-backup).
//
//   BatchWrite/N      one kavro-sp run with --port given N times
//   SeparateWrites/N  N kavro-sp runs, one device each: what a batch must
//                     not cost more than
//
// Each run changes pm_name to a value the devices do not hold yet, so every
// device is written every time. The figure to read is per_device, in seconds; the
// time is the wall clock's, since the work is the child processes'.
//
// kavro-batch-bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/background_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The stand-in's default request, as kavro-sp's --request takes it.
constexpr const char* kRequest = "SP?\\r\\n";

fs::path work_folder() {
  const fs::path folder = fs::path(KAVRO_BENCH_WORK_DIR) / "batch";
  fs::create_directories(folder);
  return folder;
}

// Runs kavro-sp with `arguments` in the work folder, its output in files
// there; returns its exit status, or -1 when it did not exit.
int run_kavro_sp(const std::vector<std::string>& arguments) {
  const fs::path folder = work_folder();
  std::vector<std::string> words = {KAVRO_SP};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // No terminal and nothing to read: a run that would ask fails instead.
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, (folder / "empty-input").c_str(), O_RDONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, (folder / "kavro-sp.out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, (folder / "kavro-sp.err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, KAVRO_SP, &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (failed != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// N stand-ins with the example's settings, for the life of a benchmark.
std::vector<std::unique_ptr<kavro_test::StandInDevice>> start_devices(std::size_t count) {
  // Backups, were any made, stay in the work folder.
  setenv("XDG_STATE_HOME", (work_folder() / "state").c_str(), 1);
  unsetenv("KAVRO_BACKUPS");
  unsetenv("KAVRO_PORT");
  std::vector<std::unique_ptr<kavro_test::StandInDevice>> devices;
  for (std::size_t index = 0; index < count; ++index) {
    devices.push_back(std::make_unique<kavro_test::StandInDevice>(KAVRO_DEVICE_SIM, KAVRO_DEVICE_LINE_FILE,
                                                                  std::vector<std::string>{}, work_folder()));
  }
  return devices;
}

std::vector<std::string> set_words(std::size_t run) {
  return {"set", "--request", kRequest, "--yes", "--no-backup", "pm_name=FM-" + std::to_string(run)};
}

void BatchWrite(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const auto devices = start_devices(count);
  std::size_t run = 0;
  for (auto _ : state) {
    std::vector<std::string> arguments = set_words(++run);
    for (const auto& device : devices) arguments.insert(arguments.end(), {"--port", device->port()});
    if (run_kavro_sp(arguments) != 0) {
      state.SkipWithError("kavro-sp set failed; see the work folder's kavro-sp.err");
      break;
    }
  }
  state.counters["per_device"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BatchWrite)->Arg(1)->Arg(5)->Arg(20)->UseRealTime()->Unit(benchmark::kMillisecond);

void SeparateWrites(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const auto devices = start_devices(count);
  std::size_t run = 0;
  for (auto _ : state) {
    ++run;
    bool failed = false;
    for (const auto& device : devices) {
      std::vector<std::string> arguments = set_words(run);
      arguments.insert(arguments.end(), {"--port", device->port()});
      failed = run_kavro_sp(arguments) != 0;
      if (failed) break;
    }
    if (failed) {
      state.SkipWithError("kavro-sp set failed; see the work folder's kavro-sp.err");
      break;
    }
  }
  state.counters["per_device"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(SeparateWrites)->Arg(1)->Arg(5)->Arg(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
