#include "serial/port_errors.h"

namespace kavro_serial {

std::string missing_port_message(const std::string& port) { return "port " + port + " does not exist"; }

std::string permission_message(const std::string& port, const std::string& group) {
#ifdef _WIN32
  (void)group;
  return "permission denied for port " + port;
#else
  const std::string owner = group.empty() ? "dialout" : group;
  return "permission denied for port " + port + ": it belongs to the group " + owner +
         "; join it with \"sudo usermod -aG " + owner + " $USER\", then log out and in again";
#endif
}

std::string busy_port_message(const std::string& port, bool modem_manager) {
  std::string message = "port " + port + " is busy: another program holds it (a serial terminal, another configurator)";
  if (modem_manager) {
    message +=
        "; ModemManager is running and may be probing the port: wait a few seconds, or tell it to leave the "
        "device alone (a udev rule with ENV{ID_MM_DEVICE_IGNORE}=\"1\")";
  }
  return message;
}

}  // namespace kavro_serial
