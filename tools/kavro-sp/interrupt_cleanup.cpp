#include "interrupt_cleanup.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>

#ifdef _WIN32
#include <filesystem>

#include "serial/windows_api.h"
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace kavro_sp {

namespace {

// Room for any path the file system takes; set before arming, read by a
// handler that may run at any moment, so it is a plain array.
#ifdef _WIN32
wchar_t armed_path[32768];
#else
char armed_path[4096 + 1];
#endif
std::atomic<bool> armed{false};

#ifdef _WIN32

BOOL WINAPI on_console_interrupt(DWORD /*event*/) {
  if (armed.exchange(false)) DeleteFileW(armed_path);
  return FALSE;  // and let the default handler end the run
}

void install_handlers() {
  static const bool installed = SetConsoleCtrlHandler(on_console_interrupt, TRUE) != 0;
  (void)installed;
}

#else

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Async-signal-safe: unlink, then the signal's own default action, so the
// run ends as that signal ends it and a shell sees why.
void on_interrupt(int signal_number) {
  if (armed.exchange(false)) unlink(armed_path);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  raise(signal_number);
}

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal_number : kInterrupts) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    // An interrupt the caller chose to ignore (nohup, a shell's background
    // job) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = on_interrupt;
    sigfillset(&handler.sa_mask);
    sigaction(signal_number, &handler, nullptr);
  }
}

#endif

}  // namespace

void TemporaryFileGuard::arm(const std::string& path) {
  install_handlers();
#ifdef _WIN32
  const std::wstring wide = std::filesystem::path(path).wstring();
  const std::size_t length = std::min(wide.size(), std::size(armed_path) - 1);
  std::memcpy(armed_path, wide.c_str(), length * sizeof(wchar_t));
  armed_path[length] = L'\0';
#else
  const std::size_t length = std::min(path.size(), sizeof armed_path - 1);
  std::memcpy(armed_path, path.c_str(), length);
  armed_path[length] = '\0';
#endif
  armed.store(true);
}

void TemporaryFileGuard::disarm() { armed.store(false); }

TemporaryFileGuard::~TemporaryFileGuard() { disarm(); }

#ifdef _WIN32
InterruptsHeld::InterruptsHeld() = default;
InterruptsHeld::~InterruptsHeld() = default;
#else
static_assert(sizeof(sigset_t) <= 128);

InterruptsHeld::InterruptsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : kInterrupts) sigaddset(&held, signal_number);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  std::memcpy(previous_, &previous, sizeof previous);
}

InterruptsHeld::~InterruptsHeld() {
  sigset_t previous;
  std::memcpy(&previous, previous_, sizeof previous);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
#endif

}  // namespace kavro_sp
