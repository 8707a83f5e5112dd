// read: the device's settings line, as the library builds it.
#include <CLI/CLI.hpp>

#include "change_path.h"
#include "command.h"
#include "command_line.h"
#include "device_link.h"

namespace kavro_sp {

namespace {

class Read : public Command {
 public:
  CLI::App& add_to(CLI::App& app) override {
    CLI::App* command = app.add_subcommand(
        "read",
        "Wait for the device's settings line and print it as the library builds it (549 characters, CR LF "
        "included). Junk and lines that are not a valid settings line are skipped.");
    add_port_option(*command, link_, false);
    add_link_options(*command, link_);
    command
        ->add_option("-o,--output", output_.output,
                     "write the line to OUT instead of standard output; OUT is replaced atomically")
        ->type_name("OUT");
    command->footer(command_footer({},
                                   {"kavro-sp read --port /dev/ttyUSB0 -o saved.sp",
                                    "kavro-sp read --port COM3 --baud 9600 --timeout 30 > saved.sp"},
                                   kReadHelp));
    return *command;
  }

  int run() override {
    Link link = open_link(link_);
    // A line read from the device comes from no file: OUT is written by
    // the same rules as set's.
    deliver_line(read_device_settings(link), output_, LoadedInput{});
    return 0;
  }

 private:
  LinkRequest link_;
  ChangeOptions output_;
};

}  // namespace

std::unique_ptr<Command> read_command() { return std::make_unique<Read>(); }

}  // namespace kavro_sp
