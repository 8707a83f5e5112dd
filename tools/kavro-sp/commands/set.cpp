// set: changes settings of a line from a file, a log, standard input or the
// device itself, and writes the new line to OUT or back to the device.

#include "atomic_output.h"
#include "batch_changes.h"
#include "change_path.h"
#include "command.h"
#include "command_line.h"
#include "device_link.h"
#include "host/line_loading.h"
#include "host/settings_catalog.h"
#include "standard_input.h"
#include "tool_error.h"

namespace kavro_sp {

namespace {

// The steps in the order they are taken, so that a user knows what has
// happened when one of them fails.
constexpr const char* kDeviceHelp =
    "With --port PORT in place of FILE, the device is the line's source and its destination:\n"
    "  1. its line is read;\n"
    "  2. the changes are made to it by the same rules as to a file's line;\n"
    "  3. the differences are printed, and you are asked whether to write them: the differences and the question "
    "go to standard error and the answer comes from the terminal; --yes writes without asking, and is needed when "
    "no terminal can ask;\n"
    "  4. the line the device held is saved in the backups folder (see \"kavro-sp help backups\"; --no-backup "
    "skips it);\n"
    "  5. the new line is written, then read back to verify it.\n"
    "-o OUT saves the device's line as it was before the change, once the changes are known to be valid. A device "
    "that holds the new line already is sent nothing. A write declined at the question sends nothing and exits "
    "with status 3.";

// Changes settings of one line and delivers the result, with three routes through run. A file or
// standard input goes through load, change and deliver; a lone --port goes through run_on_device,
// which asks and writes back; several devices, or an option that only the batch run handles, go to
// set_on_devices. On the first two routes the changes are prepared before the line is loaded and
// applied after it, because apply_changes works on whatever line was loaded last. The routes share
// the parsed members, and run turns the words into assignments before it picks one.
class Set : public Command {
 public:
  CLI::App& add_to(CLI::App& app) override {
    command_ =
        add_command(app, "set", "Change settings and write the new settings line (549 characters, CR LF included).");
    command_
        .add_option("FILE KEY=VALUE", words_given_,
                    "the settings line or a device log (default: standard input), then the changes")
        .type_name("");
    add_change_options(command_, options_,
                       "write the line to OUT instead of standard output (with --port: the device's line before "
                       "the change; see below)");
    add_last_flag(command_, pick_);
    command_.footer(command_footer(
        {set_values_help(), kDeviceHelp, batch_help(), batch_write_help()},
        {"kavro-sp set examples/device-settings.sp timezone=-5 -o new.sp",
         "kavro-sp set new.sp --from settings.json year=2027 -o newer.sp",
         "pass show site/wifi | kavro-sp set new.sp --wifi-password-stdin",
         "kavro-sp set --port /dev/ttyUSB0 wifi_name=SiteNet-7 -o before.sp",
         "kavro-sp set --all --from site.json --only MQTT,Wi-Fi --dry-run",
         "kavro-sp set --each devices.csv --from site.json --wait=120 --yes"},
        std::string("Exit status: 0 on success, 1 on an error, 2 on a wrong command line, 3 when the write to the "
                    "device was declined at the question.") +
            batch_exit_help()));
    add_batch_options(command_, batch_, link_, true);
    add_batch_write_options(command_, batch_write_);
    add_link_options(command_, link_);
    command_.add_flag("--yes", yes_, "with --port: write without asking (the differences are printed all the same)");
    add_no_backup_flag(command_, no_backup_);
    return command_.app();
  }

  int run() override {
    // set takes an optional FILE before its changes; a change always holds
    // an '=', a file name here never does.
    std::size_t first_change = 0;
    // In "set new.sp year=2027" the first word has no '=', so it is the file and the changes start
    // at index 1. In "set year=2027" they start at 0 and file_ keeps its default.
    if (!words_given_.empty() && !kavro_host::is_assignment(words_given_.front())) {
      file_ = words_given_.front();
      first_change = 1;
    }
    options_.assignments = assignments_of(words_given_, first_change, "set");
    // Called before port_given is looked at, since a batch is settled first and the single-device
    // route is only for what remains.
    const bool batch = take_batch(batch_, link_);
    // One --port with --dry-run is no batch, yet it goes this way too, because run_on_device knows
    // nothing of the options in batch_write_.
    if (batch || wants_batch_run(batch_write_)) {
      // first_change is the test, not file_: an explicit "-" leaves file_ at its default value but
      // still counts as a FILE given.
      if (first_change != 0) throw ToolError(ErrorKind::Usage, "--port stands in place of FILE: give one of the two");
      // --each names its devices in a file of its own, so it passes without --port or --all.
      if (!batch && !link_.port_given && batch_write_.each_file.empty()) {
        throw ToolError(ErrorKind::Usage, "--dry-run and --json are about writing to devices: give --port or --all");
      }
      // --yes and --no-backup are bound to members that the single-device route shares, so they
      // are carried over into the batch's options here.
      batch_write_.ask = !yes_;
      batch_write_.backup = !no_backup_;
      return set_on_devices(options_, batch_, link_, batch_write_);
    }
    if (link_.port_given) {
      if (first_change != 0) throw ToolError(ErrorKind::Usage, "--port stands in place of FILE: give one of the two");
      return run_on_device();
    }
    // Prepared before the line is read, so that a mistake in the changes shows up first. The
    // second argument tells whether standard input is already needed for the settings line.
    const PreparedChanges prepared = prepare_changes(options_, file_ == "-");
    const LoadedInput input = load_settings_from(file_, pick_);
    deliver_line(apply_changes(prepared), options_, input);
    return 0;
  }

 private:
  int run_on_device() {
    const bool asks = !yes_;
    // Settled before the port is opened: without a terminal and without --yes the write could
    // never be confirmed.
    if (asks && !standard_input_is_terminal()) {
      throw ToolError(ErrorKind::Usage, "set --port writes to the device: give --yes when no terminal can ask");
    }
    const PreparedChanges prepared = prepare_changes(options_, false);
    Link link = open_link(link_);
    // This also loads the device's line as the current one, which the next step changes. The
    // returned copy keeps the old text for the backup and the differences.
    const std::string old_line = read_device_settings(link);
    const std::string new_line = apply_changes(prepared);
    // -o's copy of the device's line is saved once the changes are known to
    // be valid, before anything reaches the device.
    if (options_.output_given) deliver_line(old_line, options_, LoadedInput{});
    DeviceWrite how;
    how.ask = asks;
    how.backup = !no_backup_;
    return write_to_device(link, old_line, new_line, how);
  }

  CommandOptions command_;
  std::vector<std::string> words_given_;
  // "-" stands for standard input and remains when no FILE is given.
  std::string file_ = "-";
  LinePick pick_ = LinePick::First;
  ChangeOptions options_;
  LinkRequest link_;
  BatchRequest batch_;
  BatchWrite batch_write_;
  bool yes_ = false;
  bool no_backup_ = false;
};

}  // namespace

std::unique_ptr<Command> set_command() { return std::make_unique<Set>(); }

}  // namespace kavro_sp
