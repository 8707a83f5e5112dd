// ports: the serial ports present, with what USB tells of each.

#include "atomic_output.h"
#include "command.h"
#include "command_line.h"
#include "device_link.h"
#include "port_choice.h"

namespace kavro_sp {

namespace {

// Lists the serial ports of the computer as text or as a JSON array. It works without a link:
// present_ports gathers what the system tells of each port, ports_text lays it out, and no port is
// opened along the way.
class Ports : public Command {
 public:
  CLI::App& add_to(CLI::App& app) override {
    CommandOptions command =
        add_command(app, "ports",
                    "List the serial ports present: path, USB vendor:product id, manufacturer, product, serial number, "
                    "on Linux the stable /dev/serial/by-id/ name, and the --port that names the port by its device "
                    "(usb:SERIAL, or usb:VID:PID when no other port has those ids) where there is one.");
    command.add_flag("--json", json_, "one JSON array instead, a member per port");
    command.footer(command_footer(
        {"No port is opened to list it, so a port you may not open is listed too; opening it (read, write) "
         "says what stands in the way and what to do. The first word of each port's line is what "
         "--port takes; on Linux, the /dev/serial/by-id/ name below it stays the same when the device is plugged "
         "in again."},
        {"kavro-sp ports", "kavro-sp ports --json"}, kReadHelp));
    return command.app();
  }

  int run() override {
    // The ports are looked up afresh in each run, so the list shows what was present at that
    // moment and may differ once a device is plugged in or removed.
    write_standard_output(ports_text(present_ports(), json_), false);
    return 0;
  }

 private:
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> ports_command() { return std::make_unique<Ports>(); }

}  // namespace kavro_sp
