// The commands that talk to the device over its serial link: ports, read,
// write, and show and set with --port in place of FILE.
#pragma once

#include <string>
#include <vector>

#include "serial/serial_port.h"

namespace kavro_sp {

struct LinkRequest {
  std::string port;  // --port; empty: KAVRO_PORT, else the one USB serial port
  unsigned baud = 115200;
  double timeout_seconds = 10;
  std::string request;  // as typed, with its escapes; empty: none
  bool dtr = true;
  bool rts = true;
  bool trace = false;
  bool verbose = false;
};

struct DeviceRequest {
  LinkRequest link;
  bool port_given = false;  // show and set: --port was given
  bool json = false;        // ports
  std::string file = "-";   // write
  bool verify = false;      // write
  bool yes = false;         // set --port: no question before writing
};

std::string run_ports(bool json);

// What ports prints for `ports`: a line or two per port, or a JSON array.
std::string ports_text(const std::vector<serial::PortInfo>& ports, bool json);

// The device's settings line as the library builds it, CR LF included.
std::string run_read(const LinkRequest& request);

// What write prints when the line has been sent (and verified).
std::string run_write(const DeviceRequest& request);

// show --port: the device's settings, as show prints a file's.
std::string run_show_device(const LinkRequest& request, bool json, bool show_secrets);

// set --port: reads, changes, prints the differences, asks, writes,
// verifies. Returns what is left to print.
std::string run_set_device(const DeviceRequest& request, const std::vector<std::string>& changes);

}  // namespace kavro_sp
