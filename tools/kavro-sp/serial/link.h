// The settings line over a serial port: choosing the port, sending, and
// waiting for the device's line by one overall deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "serial/serial_port.h"

namespace kavro_sp::serial {

// The port to use: `requested` (--port), else `from_environment`
// (KAVRO_PORT), else the one USB serial port among `present`. With none or
// several it throws a ToolError that lists them. Nothing is ever sent to a
// port to find out what is on it.
std::string choose_port(const std::string& requested, const std::string& from_environment,
                        const std::vector<PortInfo>& present);

// A request text as the user types it: \r, \n, \xHH and \\ stand for their
// bytes. Throws a usage ToolError for any other escape.
std::string unescape_request(std::string_view typed);

// Writes the raw bytes of both directions, escaped, to `sink`.
class Trace {
 public:
  explicit Trace(std::ostream* sink) : sink_(sink) {}
  void sent(std::string_view bytes) const;
  void received(std::string_view bytes) const;

 private:
  std::ostream* sink_;  // null: no trace
};

struct LineWait {
  std::chrono::milliseconds timeout{10000};
  // Sent first, for devices that send their line on request; empty: none.
  std::string request;
  // The host's own line (without its line end) just sent: its echo is not
  // the device's answer. See read_device_line().
  std::string own_line;
  // Names each skipped line on `verbose` (null: only counted).
  std::ostream* verbose = nullptr;
};

// Waits for the device's settings line (without its line end) until the
// deadline and returns it. Junk, partial lines and lines that are not a
// valid settings line are skipped. With `own_line` set, copies of it are
// counted but an echo cannot be told from a device that answers with the
// same line, so the first copy is taken as a possible echo: the device
// must send its line once more, on the request if there is one. Throws a
// ToolError at the deadline saying what arrived.
std::string read_device_line(SerialPort& port, const LineWait& wait, const Trace& trace);

// Sends `bytes` and waits until they have left.
void send(SerialPort& port, std::string_view bytes, const Trace& trace);

}  // namespace kavro_sp::serial
