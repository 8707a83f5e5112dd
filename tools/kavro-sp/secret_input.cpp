#include "secret_input.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "standard_input.h"
#include "tool_error.h"

#ifdef _WIN32
#include <io.h>

#include "serial/windows_api.h"
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace kavro_sp {

using namespace kavro_host;

namespace {

// More than any text field holds, so a longer password is told as such
// instead of being cut.
constexpr std::size_t kLongestLineRead = 256;

#ifdef _WIN32

long read_byte(char& byte) { return _read(0, &byte, 1); }

// The console echoes what is typed unless told not to.
class EchoOff {
 public:
  EchoOff() : input_(GetStdHandle(STD_INPUT_HANDLE)) {
    if (GetConsoleMode(input_, &mode_)) {
      restore_ = SetConsoleMode(input_, mode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
  }
  ~EchoOff() {
    if (restore_) SetConsoleMode(input_, mode_);
  }

 private:
  HANDLE input_;
  DWORD mode_ = 0;
  bool restore_ = false;
};

#else

long read_byte(char& byte) {
  while (true) {
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

// The terminal as it was, for a Ctrl-C while echo is off: the user's
// terminal must not stay silent after the run.
struct termios saved_terminal;
volatile std::sig_atomic_t echo_is_off = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// What each signal did before the question: done again once the terminal
// is restored (the default end, or the cleanup of a temporary file).
struct sigaction previous_actions[std::size(kEndingSignals)];

void restore_then_end(int signal_number) {
  if (echo_is_off != 0) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    // Blocked until this handler returns, then handled as before.
    if (kEndingSignals[i] == signal_number) sigaction(signal_number, &previous_actions[i], nullptr);
  }
  raise(signal_number);
}

class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], nullptr, &previous_actions[i]);
      // A signal the caller ignores (nohup, a background job) stays ignored.
      if (previous_actions[i].sa_handler == SIG_IGN) continue;
      struct sigaction handler {};
      handler.sa_handler = restore_then_end;
      sigemptyset(&handler.sa_mask);
      sigaction(kEndingSignals[i], &handler, nullptr);
    }
    handlers_set_ = true;
    struct termios quiet = saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    echo_is_off = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0 ? 1 : 0;
  }
  ~EchoOff() {
    if (echo_is_off != 0) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    echo_is_off = 0;
    if (!handlers_set_) return;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &previous_actions[i], nullptr);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool handlers_set_ = false;
};

#endif

std::string read_first_line() {
  std::string line;
  char byte = 0;
  while (line.size() <= kLongestLineRead) {
    const long got = read_byte(byte);
    if (got < 0)
      throw ToolError("cannot read the Wi-Fi password from standard input: " + std::string(std::strerror(errno)));
    if (got == 0) break;
    line += byte;
    if (byte == '\n') break;
  }
  return line;
}

}  // namespace

const Setting& secret_setting() {
  for (const Setting& setting : all_settings()) {
    if (setting.secret) return setting;
  }
  throw ToolError("the record has no secret setting");
}

Change wifi_password_change(std::string_view line) {
  const Setting& setting = secret_setting();
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string subject = "the " + std::string(setting.key) + " read from standard input ";
  if (line.size() > kLongestLineRead) {
    throw ToolError(subject + "is more than " + std::to_string(kLongestLineRead) + " bytes long, but " +
                    std::string(setting.key) + " holds at most " + std::to_string(kavro_host::longest_text(setting)) +
                    " bytes");
  }
  if (const std::optional<std::string> problem = kavro_host::text_problem(setting, line)) {
    throw ToolError(subject + *problem);
  }
  // An empty line is most often a password manager's entry that was not
  // there, or a pipe that broke: taken as it is, it would wipe the device's
  // password without a word. Clearing it stays possible, on purpose.
  if (line.empty()) {
    throw ToolError(subject + "is empty; to clear the device's password, give " + std::string(setting.key) +
                    "= on the command line instead");
  }
  return {&setting, std::string(line)};
}

namespace {

// Asks on the terminal, without echo.
std::string typed_line(const char* prompt) {
  std::string line;
  {
    // Echo goes off before the prompt shows: turning it off discards what
    // was typed ahead, which must never be what the user typed after it.
    const EchoOff quiet;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    line = read_first_line();
  }
#ifdef _WIN32
  std::fputs("\n", stderr);
#endif
  return line;
}

}  // namespace

Change read_wifi_password() {
  if (!standard_input_is_terminal()) return wifi_password_change(read_first_line());
  // Typed unseen, so typed twice: a slip would lock the device out of its
  // network.
  const std::string first = typed_line("Wi-Fi password: ");
  Change change = wifi_password_change(first);
  if (typed_line("Wi-Fi password again: ") != first) {
    throw ToolError("the two Wi-Fi passwords typed differ; nothing was changed");
  }
  return change;
}

}  // namespace kavro_sp
