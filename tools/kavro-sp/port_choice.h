// Which port a command talks to: the ports present, a port named by its
// device (serial/port_selector.h) resolved against them, and the wait for a
// device that is not there yet (being plugged in, rebooting).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "serial/serial_port.h"

namespace kavro_sp {

// The serial ports present. For tests, KAVRO_SYSFS_ROOT=DIR (POSIX) lists
// the tree DIR/sys and DIR/dev in place of /sys and /dev, as the stand-in
// device lays it out (kavro-device-sim --sysfs-root DIR).
std::vector<kavro_serial::PortInfo> present_ports();

// The default of a bare --wait, and the longest a wait may be asked for.
inline constexpr double kDefaultWaitSeconds = 60;
inline constexpr double kLongestWaitSeconds = 86400;

// How long to wait for a named device to appear: not at all, or until a
// deadline shared by every device a command names.
struct PortWait {
  std::optional<kavro_serial::Clock::time_point> deadline;
  double seconds = 0;  // for messages
};

// The device `named` names is not present (not plugged in, or not by the
// deadline of a wait), as opposed to present and unusable.
class AbsentPortError : public kavro_host::Error {
 public:
  using kavro_host::Error::Error;
};

// Opens the port `named` names (a path, a COM name, usb:SERIAL or
// usb:VID:PID). A device not present is an error at once, or with `wait`
// is looked for again until the deadline, with a notice on a terminal;
// then an AbsentPortError. Returns the port, its name() the path it was
// found at.
std::unique_ptr<kavro_serial::SerialPort> open_named_port(const std::string& named,
                                                          const kavro_serial::PortOptions& options,
                                                          const PortWait& wait);

}  // namespace kavro_sp
