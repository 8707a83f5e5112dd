// write: sends a settings line to the device, once the library has taken it.
#include <CLI/CLI.hpp>

#include "atomic_output.h"
#include "command.h"
#include "command_line.h"
#include "device_link.h"
#include "host/line_loading.h"
#include "input_source.h"

namespace kavro_sp {

namespace {

class Write : public Command {
 public:
  CLI::App& add_to(CLI::App& app) override {
    CLI::App* command = app.add_subcommand(
        "write",
        "Send a settings line to the device: the library checks it first, and nothing is sent for a line it "
        "refuses.");
    command->add_option("FILE", file_, "the settings line or a device log (default: standard input)");
    add_port_option(*command, link_, false);
    command->add_flag("--verify", verify_,
                      "then read the device's line back (on --request, if given) and compare its settings; "
                      "the line echoed back by a port is not taken as the device's answer");
    add_link_options(*command, link_, RequestSent::AfterTheLine);
    add_last_flag(*command, pick_);
    command->footer(
        "With --verify, a port or device that echoes hands the line sent straight back, and that copy cannot\n"
        "be told from the device's answer, so the device must send its line once more: on --request, or\n"
        "when it sends its line by itself.\n"
        "Exit status: 0 when the line was sent (and verified), 1 on an error, 2 on a wrong command line.\n");
    return *command;
  }

  int run() override {
    // Nothing goes to the device, and no port is opened, for a line the
    // library refuses.
    load_settings_from(file_, pick_);
    const std::string line = kavro_host::built_settings_line();
    Link link = open_link(link_);
    send_line(link, line, verify_);
    return 0;
  }

 private:
  std::string file_ = "-";
  bool verify_ = false;
  LinePick pick_ = LinePick::First;
  LinkRequest link_;
};

}  // namespace

std::unique_ptr<Command> write_command() { return std::make_unique<Write>(); }

}  // namespace kavro_sp
