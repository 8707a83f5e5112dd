#include "secret_input.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "tool_error.h"

#ifdef _WIN32
#include <io.h>

#include "serial/windows_api.h"
#else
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

bool is_terminal() { return _isatty(0) != 0; }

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

bool is_terminal() { return isatty(STDIN_FILENO) != 0; }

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

void restore_then_end(int signal_number) {
  if (echo_is_off != 0) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, restore_then_end);
    struct termios quiet = saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    echo_is_off = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0 ? 1 : 0;
  }
  ~EchoOff() {
    if (echo_is_off != 0) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    echo_is_off = 0;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, SIG_DFL);
  }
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
  return {&setting, std::string(line)};
}

Change read_wifi_password() {
  if (!is_terminal()) return wifi_password_change(read_first_line());
  std::fputs("Wi-Fi password: ", stderr);
  std::fflush(stderr);
  std::string line;
  {
    const EchoOff quiet;
    line = read_first_line();
  }
#ifdef _WIN32
  std::fputs("\n", stderr);
#endif
  return wifi_password_change(line);
}

}  // namespace kavro_sp
