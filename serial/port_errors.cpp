#include "serial/port_errors.h"

namespace kavro_serial {

std::string missing_port_message(const std::string& port) { return "port " + port + " does not exist"; }

std::string permission_message(const std::string& port, const std::string& group) {
#ifdef _WIN32
  (void)group;
  return "permission denied for port " + port;
#else
  // Joining the group that owns the port is the usual fix; a port owned by
  // root's own group, or by a group the system does not name, is no group
  // to join: the system's configuration must give it to one.
  if (group.empty() || group == "root") {
    return "permission denied for port " + port + (group.empty() ? "" : ": it belongs to the group root") +
           "; ask the machine's administrator to give the port to a group you are in (on most systems a udev "
           "rule with GROUP=\"dialout\", MODE=\"0660\")";
  }
  return "permission denied for port " + port + ": it belongs to the group " + group +
         "; join it with \"sudo usermod -aG " + group + " $USER\", then log out and in again";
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
