// kavro-sp with a terminal as standard input: with no FILE it says that it
// is reading standard input instead of waiting without a word, and then
// reads what is typed there like any other input; it asks for the Wi-Fi
// password there, twice and unseen; and it asks before it writes to a
// device, on standard error, whatever standard output is. (A pipe or a file
// gives no such notice and no question: every case folder runs so and
// expects its standard error exactly.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/background_process.h"
#include "support/child_process.h"
#include "support/work_folder.h"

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

// kavro-sp on a terminal of the test's own, standard output to a file: a
// conversation in which the test waits for each question on standard error
// (by a deadline) before it types the answer.
class Conversation {
 public:
  Conversation(const std::vector<std::string>& arguments, const fs::path& output) {
    if (openpty(&terminal_, &device_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    int error[2];
    if (pipe(error) != 0) throw std::runtime_error("pipe");
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    child_ = fork();
    if (child_ == 0) {
      setsid();
      dup2(device_, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(error[1], STDERR_FILENO);
      for (const int fd : {terminal_, device_, error[0], error[1], out}) close(fd);
      std::vector<char*> argv = {const_cast<char*>("kavro-sp")};
      for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      execv(KAVRO_SP_PROGRAM, argv.data());
      _exit(127);
    }
    close(out);
    // The terminal's own end stays open here too, for shown().
    close(error[1]);
    error_ = error[0];
  }
  ~Conversation() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(terminal_);
    close(device_);
    close(error_);
  }
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // Standard error up to and including `text`; fails the test when it has
  // not come within a minute.
  std::string wait_for(const std::string& text) {
    while (told_.find(text) == std::string::npos) {
      pollfd wait_for{error_, POLLIN, 0};
      if (poll(&wait_for, 1, 60000) <= 0) {
        ADD_FAILURE() << "no \"" << text << "\" within a minute; standard error so far:\n" << told_;
        return told_;
      }
      char buffer[4096];
      const ssize_t got = read(error_, buffer, sizeof buffer);
      if (got <= 0) {
        ADD_FAILURE() << "standard error ended before \"" << text << "\":\n" << told_;
        return told_;
      }
      told_.append(buffer, static_cast<std::size_t>(got));
    }
    return told_;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(terminal_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  void interrupt() { kill(child_, SIGINT); }
  void send(int signal_number) { kill(child_, signal_number); }

  // Waits, a minute at most, until the run has taken `signal_number` (its
  // handler run, or the signal dropped as ignored) and is back reading the
  // terminal: whatever it did about the signal is done, and the keys typed
  // next meet the terminal as the run left it.
  void wait_until_reading_again(int signal_number) {
    const std::string process = "/proc/" + std::to_string(child_);
    const unsigned long long bit = 1ull << (signal_number - 1);
    std::string seen;
    for (int waited_ms = 0; waited_ms < 60000; ++waited_ms) {
      const std::string status = kavro_test::file_contents(process + "/status");
      const std::string in_call = kavro_test::file_contents(process + "/syscall");
      bool pending = false;
      for (const char* set : {"\nSigPnd:\t", "\nShdPnd:\t"}) {
        const std::size_t at = status.find(set);
        if (at != std::string::npos && (std::stoull(status.substr(at + std::strlen(set)), nullptr, 16) & bit) != 0) {
          pending = true;
        }
      }
      std::istringstream call(in_call);
      long number = -1;
      const bool reading =
          static_cast<bool>(call >> number) && number == SYS_read && status.find("\nState:\tS") != std::string::npos;
      if (!pending && reading) return;
      seen = status + in_call;
      usleep(1000);
    }
    ADD_FAILURE() << "the run did not go back to reading the terminal within a minute:\n" << seen;
  }

  // Whether the terminal echoes what is typed, as the run left it.
  bool echoes() const {
    termios settings{};
    return tcgetattr(device_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  }

  // Waits for the end, a minute at most; the rest of standard error joins
  // what was told. A run that has not ended by then is killed and fails.
  int end_status() {
    told_ += read_all(error_);
    int status = 0;
    for (int waited_ms = 0; waitpid(child_, &status, WNOHANG) == 0; waited_ms += 10) {
      if (waited_ms >= 60000) {
        ADD_FAILURE() << "kavro-sp did not end within a minute; standard error:\n" << told_;
        kill(child_, SIGKILL);
        waitpid(child_, &status, 0);
        break;
      }
      usleep(10000);
    }
    child_ = -1;
    return status;
  }

  const std::string& told() const { return told_; }

  // What the terminal has shown (kavro-sp's standard output and error go
  // elsewhere, so: its echo of what was typed), once the run has ended. A
  // mark written to the terminal after the end comes out after all of it.
  std::string shown() {
    const std::string mark = "<the run has ended>";
    if (write(device_, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) return "<no mark written>";
    std::string bytes;
    while (bytes.find(mark) == std::string::npos) {
      pollfd wait_for{terminal_, POLLIN, 0};
      if (poll(&wait_for, 1, 60000) <= 0) {
        ADD_FAILURE() << "the terminal showed no mark within a minute:\n" << bytes;
        return bytes;
      }
      char buffer[4096];
      const ssize_t got = read(terminal_, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes.substr(0, bytes.find(mark));
  }

 private:
  int terminal_ = -1;
  int device_ = -1;
  int error_ = -1;
  pid_t child_ = -1;
  std::string told_;
};

class TerminalQuestions : public kavro_test::WorkFolderTest {
 protected:
  void SetUp() override {
    kavro_test::WorkFolderTest::SetUp();
    // A write to the device saves a backup; this test's go here.
    setenv("XDG_STATE_HOME", (folder() / "state").c_str(), 1);
  }
};

// Typed unseen, so typed twice; two that differ, or an empty one, change
// nothing.
TEST_F(TerminalQuestions, ThePasswordIsAskedTwiceAndMustBeTheSameAndNotEmpty) {
  const struct {
    int line;
    std::string first;
    std::optional<std::string> second;  // not asked when the first is refused
    int status;
    const char* told;
  } cases[] = {
      {__LINE__, "s3cret\n", "s3cret\n", 0, ""},
      {__LINE__, "s3cret\n", "s3cre7\n", 1, "the two Wi-Fi passwords typed differ; nothing was changed"},
      {__LINE__, "\n", std::nullopt, 1, "is empty; to clear the device's password, give wifi_password="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    const fs::path output = folder() / "new.sp";
    Conversation run({"new", "--wifi-password-stdin"}, output);
    run.wait_for("Wi-Fi password: ");
    run.type(c.first);
    if (c.second) {
      run.wait_for("Wi-Fi password again: ");
      run.type(*c.second);
    }
    const int status = run.end_status();
    ASSERT_TRUE(WIFEXITED(status)) << run.told();
    EXPECT_EQ(WEXITSTATUS(status), c.status) << run.told();
    EXPECT_NE(run.told().find(c.told), std::string::npos) << run.told();
    // Nothing typed is ever shown: neither in a message nor by the
    // terminal's echo, which is off while the password is typed (but for
    // the line end, so that the next words start on a line of their own).
    EXPECT_EQ(run.told().find("s3cre"), std::string::npos) << run.told();
    const std::string shown = run.shown();
    EXPECT_EQ(shown.find("s3cre"), std::string::npos) << shown;
    EXPECT_EQ(shown, c.second ? "\r\n\r\n" : "\r\n") << shown;
    const std::string line = kavro_test::file_contents(output);
    if (c.status == 0) {
      // "s3cret" as the settings line carries it, at wifi_password's offset 252.
      EXPECT_EQ(line.substr(3 + 2 * 252, 12), "733363726574") << line;
    } else {
      EXPECT_EQ(line, "");
    }
  }
}

// A signal while the password is typed: one the caller ignores (nohup, a
// background job, a script's trap) changes nothing, and the run goes on;
// one it does not ignore ends the run as that signal does, the terminal's
// echo back on.
TEST_F(TerminalQuestions, ASignalWhileThePasswordIsTypedEndsTheRunOnlyIfNotIgnored) {
  const struct {
    int line;
    int signal_number;
    bool ignored;
  } cases[] = {
      {__LINE__, SIGINT, true},  {__LINE__, SIGTERM, true},  {__LINE__, SIGHUP, true},
      {__LINE__, SIGINT, false}, {__LINE__, SIGTERM, false}, {__LINE__, SIGHUP, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line << ": " << strsignal(c.signal_number)
                                    << (c.ignored ? ", ignored" : ""));
    const fs::path output = folder() / "new.sp";
    fs::remove(output);
    // Ignored here, so ignored in the run, as nohup and a shell leave it.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = c.ignored ? SIG_IGN : SIG_DFL;
    sigemptyset(&ignore.sa_mask);
    sigaction(c.signal_number, &ignore, &previous);
    Conversation run({"new", "--wifi-password-stdin", "-o", output.string()}, folder() / "printed.txt");
    sigaction(c.signal_number, &previous, nullptr);
    run.wait_for("Wi-Fi password: ");
    run.send(c.signal_number);
    if (c.ignored) {
      // The signal changed nothing: echo is still off for the keys typed
      // after it.
      run.wait_until_reading_again(c.signal_number);
      run.type("s3cret\n");
      run.wait_for("Wi-Fi password again: ");
      run.type("s3cret\n");
    }
    const int status = run.end_status();
    if (c.ignored) {
      ASSERT_TRUE(WIFEXITED(status)) << run.told();
      EXPECT_EQ(WEXITSTATUS(status), 0) << run.told();
      EXPECT_EQ(kavro_test::file_contents(output).substr(3 + 2 * 252, 12), "733363726574");
      const std::string shown = run.shown();
      EXPECT_EQ(shown.find("s3cre"), std::string::npos) << shown;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << run.told();
      EXPECT_FALSE(fs::exists(output));
    }
    EXPECT_TRUE(run.echoes()) << "the run left the terminal silent";
  }
}

#ifdef KAVRO_DEVICE_SIM

// The question before a write to the device: seen on the terminal with
// standard output in a file, a "no" sends nothing and says so by its own
// status, and Ctrl-C ends the run as an interrupt.
TEST_F(TerminalQuestions, TheQuestionBeforeAWriteIsSeenAndItsAnswerTells) {
  const struct {
    int line;
    const char* answer;  // nullptr: Ctrl-C
    int status;          // -1: ended by SIGINT
    bool written;
  } cases[] = {
      {__LINE__, "n\n", 3, false},
      {__LINE__, "\x04", 3, false},
      {__LINE__, nullptr, -1, false},
      {__LINE__, "y\n", 0, true},
  };
  const fs::path example = fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    const fs::path received = folder() / "received.bin";
    const kavro_test::StandInDevice device(KAVRO_DEVICE_SIM, example, {"--record", received.string()}, folder());
    const fs::path output = folder() / "output.txt";
    Conversation run({"set", "--port", device.port(), "--request", "SP?\\r\\n", "wifi_name=Site-9"}, output);
    const std::string question = "Write these changes to the device on " + device.port() + "? [y/N] ";
    const std::string told = run.wait_for(question);
    EXPECT_NE(told.find("wifi_name: \"SiteNet-12\" -> \"Site-9\"\n" + question), std::string::npos) << told;
    if (c.answer != nullptr) {
      run.type(c.answer);
    } else {
      run.interrupt();
    }
    const int status = run.end_status();
    if (c.status < 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << run.told();
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << run.told();
      EXPECT_EQ(WEXITSTATUS(status), c.status) << run.told();
    }
    const std::string printed = kavro_test::file_contents(output);
    if (c.written) {
      EXPECT_NE(printed.find("verified: the device on " + device.port()), std::string::npos) << printed;
      EXPECT_NE(kavro_test::file_contents(received).find("SP#"), std::string::npos);
    } else {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(kavro_test::file_contents(received).find("SP#"), std::string::npos);
    }
    if (c.status == 3) {
      EXPECT_NE(run.told().find("nothing sent: the write was declined"), std::string::npos);
    }
  }
}

// A wait for the device says so on a terminal, with how long and how to
// stop it, instead of a silent screen until the deadline.
TEST_F(TerminalQuestions, AWaitForTheDeviceIsAnnouncedOnATerminal) {
  const fs::path example = fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp";
  const kavro_test::StandInDevice device(KAVRO_DEVICE_SIM, example, {"--silent"}, folder());
  int terminal = -1, screen = -1;
  ASSERT_EQ(openpty(&terminal, &screen, nullptr, nullptr, nullptr), 0) << errno;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(screen, stream);
    close(terminal);
    close(screen);
    execl(KAVRO_SP_PROGRAM, "kavro-sp", "read", "--port", device.port().c_str(), "--timeout", "0.5",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(screen);
  const std::string shown = read_all(terminal);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(terminal);
  EXPECT_NE(shown.find("kavro-sp: waiting up to 0.5 s for a settings line on " + device.port() + "; Ctrl-C stops"),
            std::string::npos)
      << shown;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << shown;
}

#endif

}  // namespace
