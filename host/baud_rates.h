// The rates a serial link runs at: those both termios and Windows name. The
// same list is offered for the host's port, for the device's u-blox and
// Wi-Fi modules' baud rate settings, and on the page.
#pragma once

#include <algorithm>
#include <iterator>

namespace kavro_host {

inline constexpr unsigned kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

// The rate a port opens at unless the user names another.
inline constexpr unsigned kDefaultBaudRate = 115200;

constexpr bool is_supported_baud(unsigned baud) {
  return std::find(std::begin(kBaudRates), std::end(kBaudRates), baud) != std::end(kBaudRates);
}

}  // namespace kavro_host
