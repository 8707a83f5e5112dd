/*
 * Lists the serial ports and opens the one a command names, trying again while the device is
 * absent and the wait allows. Each round resolves a device selector against a fresh port list,
 * then opens the path found; a plain path skips the resolving. Errors steer the loop: one that
 * means absence leads to a wait or an AbsentPortError, any other goes to the caller at once.
 */
#include "port_choice.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#include "host/host_error.h"
#include "host/text_output.h"
#include "messages.h"
#include "serial/port_selector.h"
#include "standard_input.h"

namespace kavro_sp {

namespace {

using kavro_serial::Clock;

// Often enough that a device is taken moments after it appears, seldom
// enough that listing the ports costs nothing worth naming.
constexpr std::chrono::milliseconds kLookAgainEvery{100};

// Rounds to whole thousandths first: 2.5 s is passed on as 2500.
std::string seconds_text(double seconds) { return kavro_host::thousandths_as_scale(std::llround(seconds * 1000)); }

}  // namespace

std::vector<kavro_serial::PortInfo> present_ports() {
#ifndef _WIN32
  // Read for tests only: a tree of stand-in devices in place of the real
  // ones, so that a batch and its selectors are tested without hardware.
  if (const char* root = std::getenv("KAVRO_SYSFS_ROOT"); root != nullptr && *root != '\0') {
    return kavro_serial::list_serial_ports_in(std::string(root) + "/sys", std::string(root) + "/dev");
  }
#endif
  return kavro_serial::list_serial_ports();
}

std::unique_ptr<kavro_serial::SerialPort> open_named_port(const std::string& named,
                                                          const kavro_serial::PortOptions& options,
                                                          const PortWait& wait) {
  // Read once, outside the try, so a name that cannot be read as a selector fails at once even
  // with a wait.
  const kavro_serial::PortSelector selector = kavro_serial::read_port_selector(named);
  bool told = false;
  while (true) {
    // Declared outside the try because the handler needs it: it holds the resolved path if opening
    // failed, or still the name as given if resolving did.
    std::string path = named;
    try {
      if (selector.kind != kavro_serial::PortSelector::Kind::Path) {
        path = kavro_serial::resolve_port(selector, present_ports());
      }
      return kavro_serial::open_serial_port(path, options);
    } catch (const kavro_host::Error& error) {
      const bool absent = dynamic_cast<const kavro_serial::NoMatchingPortError*>(&error) != nullptr ||
                          kavro_serial::is_missing_port(error, path);
      if (!absent) throw;
      if (!wait.deadline) throw AbsentPortError(error.problems(), error.hint());
      const Clock::time_point now = Clock::now();
      // Tested only after a failed attempt, so a device already present opens even when the shared
      // deadline has passed.
      if (now >= *wait.deadline) {
        std::vector<std::string> problems = error.problems();
        problems.push_back(named + " did not appear within the " + seconds_text(wait.seconds) +
                           " s of --wait; check that the device is plugged in and powered, or wait longer with "
                           "--wait=SECONDS");
        throw AbsentPortError(problems, error.hint());
      }
      if (!told && standard_error_is_terminal()) {
        told = true;
        const auto left = std::chrono::ceil<std::chrono::seconds>(*wait.deadline - now).count();
        tell("waiting up to " + std::to_string(left) + " s for " + named +
             " to appear; plug the device in (Ctrl-C stops)");
      }
      // Cut to the time left: with 30 ms to go it sleeps 30 ms, not 100, and then makes one last
      // attempt.
      std::this_thread::sleep_for(std::min<Clock::duration>(kLookAgainEvery, *wait.deadline - now));
    }
  }
}

}  // namespace kavro_sp
