// What a host is told when a port cannot be used: the port, the cause and
// the fix, the same words on every system.
#pragma once

#include <string>

namespace kavro_serial {

std::string missing_port_message(const std::string& port);

// `group` owns the port (dialout, uucp); empty when unknown.
std::string permission_message(const std::string& port, const std::string& group);

// `modem_manager` adds the Linux hint that ModemManager may be probing it.
std::string busy_port_message(const std::string& port, bool modem_manager);

}  // namespace kavro_serial
