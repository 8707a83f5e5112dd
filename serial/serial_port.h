// The device's USB serial link, as a native host uses it: list the ports, open
// one raw and for this program alone, move bytes by a deadline. One
// interface, one backend per system (termios on POSIX, the Win32 serial
// API on Windows); the settings line's rules stay out of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/baud_rates.h"

namespace kavro_serial {

using Clock = std::chrono::steady_clock;

struct PortOptions {
  unsigned baud = kavro_host::kDefaultBaudRate;
  // Many USB serial devices send nothing until the host asserts DTR, so
  // both lines are asserted after opening unless the user says otherwise.
  bool dtr = true;
  bool rts = true;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Waits until bytes arrive or `deadline` passes; stores up to `capacity`
  // of them and returns how many. At or after the deadline it takes only
  // what already waits, 0 if nothing does. Throws an Error.
  virtual std::size_t read_some(char* buffer, std::size_t capacity, Clock::time_point deadline) = 0;

  // Hands the port `bytes`, waiting while it takes no more, until all are
  // taken or `deadline` passes; returns how many it took. A device that
  // stops reading, with no flow control to tell, stops the port taking
  // bytes: the deadline is what ends the wait. Throws an Error.
  virtual std::size_t write_all(std::string_view bytes, Clock::time_point deadline) = 0;

  // Waits until what was written has left the host, or `deadline` passes
  // (false): a USB serial driver may drop what it still holds when the
  // port is closed. Throws an Error.
  virtual bool drain(Clock::time_point deadline) = 0;

  // How messages name the port: as the user gave it.
  virtual const std::string& name() const = 0;
};

// Opens `path` raw (8N1, no echo, no line-end translation, no flow
// control) and exclusively, with input that arrived before the open
// discarded. The port is closed when the object is destroyed. Throws a
// Error that names the port and what to do about the fault.
std::unique_ptr<SerialPort> open_serial_port(const std::string& path, const PortOptions& options);

struct PortInfo {
  std::string path;         // what --port takes: /dev/ttyUSB0, COM3
  std::string stable_path;  // Linux: /dev/serial/by-id/..., where there is one
  std::string vendor_id;    // USB, four hexadecimal digits, where known
  std::string product_id;
  std::string manufacturer;
  std::string product;
  std::string serial_number;
  std::string description;  // Windows: the friendly name
  bool usb = false;
};

// The serial ports present, in path order.
std::vector<PortInfo> list_serial_ports();

#ifndef _WIN32
// The same from a tree laid out like /sys (`sysfs_root`/class/tty/...) and
// like /dev (`dev_root`/serial/by-id/...), for tests on a fake tree.
std::vector<PortInfo> list_serial_ports_in(const std::string& sysfs_root, const std::string& dev_root);
#endif

}  // namespace kavro_serial
