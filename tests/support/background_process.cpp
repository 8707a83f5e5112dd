/*
 * Forks a program with its standard output on a pipe, reads its first line under a time limit, and
 * stops and reaps it when the object is destroyed. StandInDevice builds on this: its constructor
 * starts the program, blocks until the first line arrives and keeps that line as the port.
 */
#include "support/background_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace kavro_test {

namespace {

using Clock = std::chrono::steady_clock;

// How long a stopped program may take to go before it is killed.
constexpr std::chrono::milliseconds kStopLimit{5000};

}  // namespace

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& command, const std::filesystem::path& folder) {
  int output[2];
  // The flag closes both original ends at exec; the copy that dup2 puts on descriptor 1 does not
  // carry it and stays open.
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for " + command.front());
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start " + command.front());
  if (pid_ == 0) {
    dup2(output[1], 1);
    // The folder is entered before exec, so a relative program path is looked up from there. A
    // failure here or in execv reaches the test only as an early end of output in first_line.
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // If the test kept this end open, read could not report the end of the output once the program
  // had gone.
  close(output[1]);
  output_ = output[0];
}

BackgroundProcess::~BackgroundProcess() {
  if (output_ >= 0) close(output_);
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const Clock::time_point deadline = Clock::now() + kStopLimit;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string BackgroundProcess::first_line(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  std::string line;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd waiting{output_, POLLIN, 0};
    if (left <= 0 || poll(&waiting, 1, static_cast<int>(left)) <= 0) {
      throw std::runtime_error("no line from the background program within " + std::to_string(limit.count()) +
                               " ms (so far: \"" + line + "\")");
    }
    char c = 0;
    // One byte at a time, so nothing after the line end is taken from the pipe.
    if (read(output_, &c, 1) != 1) throw std::runtime_error("the background program ended (so far: \"" + line + "\")");
    if (c == '\n') return line;
    line += c;
  }
}

namespace {

std::vector<std::string> stand_in_command(const std::filesystem::path& program, const std::filesystem::path& line_file,
                                          const std::vector<std::string>& options) {
  std::vector<std::string> command = {program.string(), "--line", line_file.string()};
  command.insert(command.end(), options.begin(), options.end());
  return command;
}

// Long enough for a loaded machine; the stand-in is ready within
// milliseconds otherwise.
constexpr std::chrono::milliseconds kStartLimit{30000};

}  // namespace

StandInDevice::StandInDevice(const std::filesystem::path& program, const std::filesystem::path& line_file,
                             const std::vector<std::string>& options, const std::filesystem::path& folder)
    : process_(stand_in_command(program, line_file, options), folder), port_(process_.first_line(kStartLimit)) {
  // A throw here still stops the program: process_ is already built, so its destructor runs.
  if (port_.rfind("/dev/", 0) != 0) throw std::runtime_error("the stand-in did not start: " + port_);
}

}  // namespace kavro_test
