// What Windows' device ids tell about a port's USB device. Pure text work,
// built on every system so that its tests run everywhere.
#pragma once

#include <string>

#include "serial/serial_port.h"

namespace kavro_serial {

// From a hardware id (USB\VID_0403&PID_6001, FTDIBUS\COMPORT&VID_0403&...)
// the vendor and product ids, in lower case as sysfs gives them; from the
// instance id (USB\VID_0403&PID_6001\A50285BI) the serial number. A port
// whose hardware id names no USB device is left as it is.
void describe_windows_usb_device(const std::string& hardware_id, const std::string& instance_id, PortInfo& port);

}  // namespace kavro_serial
