// kavro-sp with a terminal as standard input and no FILE: it says that it
// is reading standard input instead of waiting without a word, and then
// reads what is typed there like any other input. (A pipe or a file gives
// no such notice: every case folder runs so and expects its standard error
// exactly.)
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

// Everything `fd` gives until it ends, or until nothing comes for the guard
// time (a hung program then fails the test instead of hanging it).
std::string read_all(int fd) {
  std::string bytes;
  char buffer[4096];
  while (true) {
    pollfd wait_for{fd, POLLIN, 0};
    if (poll(&wait_for, 1, 60000) <= 0) break;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

TEST(TerminalInput, TheToolSaysItReadsStandardInputAndThenReadsIt) {
  std::ifstream example_file(fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp", std::ios::binary);
  const std::string example{std::istreambuf_iterator<char>(example_file), std::istreambuf_iterator<char>()};

  int terminal = -1, device = -1;
  ASSERT_EQ(openpty(&terminal, &device, nullptr, nullptr, nullptr), 0) << errno;
  int output[2], error[2];
  ASSERT_EQ(pipe(output), 0);
  ASSERT_EQ(pipe(error), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    dup2(device, STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(error[1], STDERR_FILENO);
    for (const int fd : {terminal, device, output[0], output[1], error[0], error[1]}) close(fd);
    execl(KAVRO_SP_PROGRAM, "kavro-sp", "show", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(device);
  close(output[1]);
  close(error[1]);

  // The notice comes before anything is typed.
  std::string notice;
  while (notice.find('\n') == std::string::npos) {
    pollfd wait_for{error[0], POLLIN, 0};
    ASSERT_GT(poll(&wait_for, 1, 60000), 0) << "no notice; the tool waits without a word";
    char c;
    ASSERT_EQ(read(error[0], &c, 1), 1);
    notice += c;
  }
  EXPECT_EQ(notice.rfind("kavro-sp: reading standard input, a terminal: ", 0), 0u) << notice;
  EXPECT_NE(notice.find("Ctrl-D"), std::string::npos) << notice;

  // The line as a user pastes it, then the end of input.
  const std::string typed = example.substr(0, example.find('\r')) + "\n\x04";
  ASSERT_EQ(write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const std::string shown = read_all(output[0]);
  const std::string rest = read_all(error[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(terminal);
  close(output[0]);
  close(error[0]);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << rest;
  EXPECT_EQ(rest, "");
  EXPECT_NE(shown.find("  pm_name        KAVRO-FM-0417\n"), std::string::npos) << shown;
}

}  // namespace
