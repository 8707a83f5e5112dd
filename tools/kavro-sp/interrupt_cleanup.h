// A temporary file must not outlive an interrupted run: it holds the whole
// settings line, Wi-Fi password included. While one is armed, an interrupt
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE; Ctrl-C or Ctrl-Break on Windows)
// removes it before the run ends the way that interrupt ends it.
#pragma once

#include <string>

namespace kavro_sp {

class TemporaryFileGuard {
 public:
  TemporaryFileGuard() = default;
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
  // Disarms; the caller has renamed or removed the file by then.
  ~TemporaryFileGuard();

  // From now on an interrupt removes `path`. One file at a time.
  void arm(const std::string& path);
  void disarm();
};

// Holds the interrupts back for as long as it lives, so that creating a
// file and arming its guard (or renaming it and disarming) happen as one
// step; an interrupt that came meanwhile is handled when it ends.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
#ifndef _WIN32
  unsigned char previous_[128];  // the thread's signal mask before, as sigset_t
#endif
};

}  // namespace kavro_sp
