// Naming a port by the device behind it rather than by where the system put
// it: /dev/ttyUSB3 and COM7 change whenever a unit is replugged, its USB
// serial number does not. A selector is what a host's user types for a
// port: a path or COM name as it is, "usb:SERIAL", or "usb:VID:PID" for a
// model of which one unit is plugged in. The rules are here, beside the
// port list they are read against, so that every native host (kavro-sp,
// the Python package) picks ports the same way; none of it opens a port.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host_error.h"
#include "serial/serial_port.h"

namespace kavro_serial {

struct PortSelector {
  enum class Kind {
    Path,       // a path or a COM name, taken as it is
    UsbSerial,  // usb:SERIAL
    UsbIds,     // usb:VID:PID
  };
  Kind kind = Kind::Path;
  std::string text;           // as the user gave it, for messages
  std::string serial_number;  // UsbSerial
  std::string vendor_id;      // UsbIds: four hexadecimal digits each, lower case
  std::string product_id;
};

// The prefix of a selector that names a USB device.
inline constexpr std::string_view kUsbSelectorPrefix = "usb:";

// Reads what a user gave for a port. "usb:" followed by two groups of four
// hexadecimal digits joined by ':' is a model; anything else after "usb:"
// is a serial number. Throws an Error for "usb:" with nothing behind it.
PortSelector read_port_selector(std::string_view text);

// Whether the port `port` is one `selector` names. A path selector names
// the port of that path or stable path.
bool selects(const PortSelector& selector, const PortInfo& port);

// The ports of `present` that `selector` names, in their order.
std::vector<PortInfo> selected_ports(const PortSelector& selector, const std::vector<PortInfo>& present);

// No port present matches a usb: selector: a device that may yet be
// plugged in, unlike one of several that match.
class NoMatchingPortError : public kavro_host::Error {
 public:
  using kavro_host::Error::Error;
};

// The path of the one port `selector` names: a path selector's own text
// (whether or not the port list knows it: a port list is never complete),
// else the path of the one port present that matches. Several matches are
// listed and none is guessed. Throws a NoMatchingPortError when none
// matches, an Error when several do, both with Hint::PortList.
std::string resolve_port(const PortSelector& selector, const std::vector<PortInfo>& present);

// True for the Error open_serial_port throws for `path` when no port of
// that name exists (yet): what a wait for a device waits out.
bool is_missing_port(const kavro_host::Error& error, const std::string& path);

// The selector a user gives to name `port` among `present`, the most
// lasting first: usb:SERIAL when no other port has that serial number,
// usb:VID:PID when no other port has those ids, else the port's path.
std::string selector_for(const PortInfo& port, const std::vector<PortInfo>& present);

// Whether two names of ports are the same port: the same path once links
// are followed (/dev/serial/by-id/... and /dev/ttyUSB0); on Windows the
// same COM name in any case, with or without the \\.\ prefix.
bool same_port(const std::string& a, const std::string& b);

}  // namespace kavro_serial
