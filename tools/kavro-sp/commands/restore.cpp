// restore: writes a backup (or any saved line) back to the device, as set
// --port writes: the differences, the question, a backup of what the device
// holds now, the check.

#include "command.h"
#include "command_line.h"
#include "device_link.h"
#include "host/line_loading.h"
#include "input_source.h"
#include "standard_input.h"
#include "tool_error.h"

namespace kavro_sp {

namespace {

// Sends a saved settings line back to a device through the same write_to_device that set uses. The
// backup is loaded and its line built before the port is opened, so a file that cannot be loaded
// never involves the device. After that the device's present line is read, to serve as the old
// side of the differences and as the content of the new backup.
class Restore : public Command {
 public:
  CLI::App& add_to(CLI::App& app) override {
    CommandOptions command = add_command(
        app, "restore", "Write a backup (see \"kavro-sp backups\") back to the device, as set --port writes.");
    command.add_option("BACKUP", file_, "the backup, or any file holding a settings line").type_name("").required();
    add_port_option(command, link_, false);
    add_link_options(command, link_);
    command.add_flag("--yes", yes_, "write without asking (the differences are printed all the same)");
    add_no_backup_flag(command, no_backup_);
    command.footer(command_footer(
        {"The device's line is read, the differences are shown and, once confirmed (or with --yes), the backup's "
         "line is written and read back to verify. What the device held until then is saved as a backup of its own "
         "first, so a restore can be undone as well. The differences and the question go to standard error, as set "
         "--port asks."},
        {"kavro-sp restore examples/device-settings.sp --port /dev/ttyUSB0"},
        "Exit status: 0 on success, 1 on an error, 2 on a wrong command line, 3 when the write to the device was "
        "declined at the question."));
    return command.app();
  }

  int run() override {
    // Without a terminal the question could not be answered, so this is refused before the file is
    // loaded or the port opened.
    if (!yes_ && !standard_input_is_terminal()) {
      throw ToolError(ErrorKind::Usage, "restore writes to the device: give --yes when no terminal can ask");
    }
    load_settings_from(file_, LinePick::First, false);
    // Copied out now, because reading the device below loads the device's line in place of the
    // backup's; built any later, this would be the line the device already holds.
    const std::string line = kavro_host::built_settings_line();
    Link link = open_link(link_);
    const std::string before = read_device_settings(link);
    DeviceWrite how;
    how.ask = !yes_;
    how.backup = !no_backup_;
    // The result becomes the exit status, which is how a declined write reaches the caller as 3.
    return write_to_device(link, before, line, how);
  }

 private:
  std::string file_;
  LinkRequest link_;
  bool yes_ = false;
  bool no_backup_ = false;
};

}  // namespace

std::unique_ptr<Command> restore_command() { return std::make_unique<Restore>(); }

}  // namespace kavro_sp
