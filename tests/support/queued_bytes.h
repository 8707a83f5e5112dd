// For tests that play the device on a pseudo-terminal of their own: what
// the test wrote as the device reaches the port's side only after a moment.
// POSIX only.
#pragma once

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>

namespace kavro_test {

// Waits until `count` bytes wait unread on `port_side`, a pseudo-terminal's
// end the host opens. False when an ioctl fails or a minute passes first.
inline bool wait_until_queued(int port_side, std::size_t count) {
  for (int waited_ms = 0; waited_ms < 60000; waited_ms += 5) {
    int queued = 0;
    if (ioctl(port_side, FIONREAD, &queued) != 0) return false;
    if (queued >= 0 && static_cast<std::size_t>(queued) == count) return true;
    usleep(5000);
  }
  return false;
}

}  // namespace kavro_test
