// The command line of the commands that talk to the device.
#pragma once

#include <string>

#include "device_commands.h"

namespace CLI {
class App;
}

namespace kavro_sp {

struct DeviceCommands {
  CLI::App* ports;
  CLI::App* read;
  CLI::App* write;
};

// Adds ports, read and write to `app`; read's -o goes to `output`.
DeviceCommands add_device_commands(CLI::App& app, DeviceRequest& request, std::string& output);

// Adds --port and the link's options to show or set.
void add_port_options(CLI::App& command, DeviceRequest& request, bool asks_before_writing);

}  // namespace kavro_sp
