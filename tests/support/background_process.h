// A program the tests (and the serial benchmark) run beside themselves for
// a while: the stand-in device above all. POSIX only: the stand-in needs a
// pseudo-terminal, which Windows has not.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kavro_test {

class BackgroundProcess {
 public:
  // Starts `command` (the program's path, then its arguments) in `folder`,
  // its standard output on a pipe. Throws std::runtime_error when it cannot.
  BackgroundProcess(const std::vector<std::string>& command, const std::filesystem::path& folder);
  // Asks it to stop (SIGTERM) and waits for it; one that will not stop is
  // killed after a few seconds.
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The first line it writes, without its line end. Throws when none comes
  // within `limit` or it ends first.
  std::string first_line(std::chrono::milliseconds limit);

 private:
  int pid_ = -1;
  int output_ = -1;
};

// kavro-device-sim as a background process, started with the settings of
// `line_file` and `options` (see its --help); port() is its pseudo-terminal.
class StandInDevice {
 public:
  StandInDevice(const std::filesystem::path& program, const std::filesystem::path& line_file,
                const std::vector<std::string>& options, const std::filesystem::path& folder);
  const std::string& port() const { return port_; }

 private:
  BackgroundProcess process_;
  std::string port_;
};

}  // namespace kavro_test
