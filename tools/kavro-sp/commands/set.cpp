// set: changes settings of a line from a file, a log, standard input or the
// device itself, and writes the new line to OUT or back to the device.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "atomic_output.h"
#include "change_path.h"
#include "command.h"
#include "command_line.h"
#include "device_link.h"
#include "host/diff.h"
#include "host/line_loading.h"
#include "host/record_bytes.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"
#include "host/text_output.h"
#include "messages.h"
#include "standard_input.h"
#include "tool_error.h"

namespace kavro_sp {

namespace {

// A declined write is neither a success nor an error: a script must be able
// to tell it from both.
constexpr int kDeclinedStatus = 3;

constexpr const char* kDeviceHelp =
    "With --port the device is the line's source and its destination: its line is read, changed by\n"
    "the same rules, the differences are printed and, once confirmed (or with --yes), the new line\n"
    "is written to the device and read back to verify. -o OUT then saves the line the device held\n"
    "before the change, as a backup to write back with \"kavro-sp write\". Asked on a terminal, the\n"
    "differences and the question go to standard error.\n";

// The differences between the line the library held before and the one it
// holds now, every byte counted, as diff prints them.
std::string differences_text(const kavro_host::Snapshot& old_settings, const kavro_host::RecordImage& old_image) {
  const kavro_host::Snapshot new_settings = kavro_host::read_all_settings();
  const kavro_host::RecordImage new_image = kavro_host::current_record();
  return kavro_host::diff_text(kavro_host::differences(old_settings, new_settings), false) +
         kavro_host::hidden_diff_text(kavro_host::hidden_differences(old_image, old_settings, new_image, new_settings),
                                      false);
}

class Set : public Command {
 public:
  explicit Set(const CommandLineWords& words) : words_(words) {}

  CLI::App& add_to(CLI::App& app) override {
    command_ =
        app.add_subcommand("set", "Change settings and write the new settings line (549 characters, CR LF included).");
    command_
        ->add_option("FILE KEY=VALUE", words_given_,
                     "the settings line or a device log (default: standard input), then the changes")
        ->type_name("");
    add_change_options(*command_, options_,
                       "write the line to OUT instead of standard output (with --port: the device's line before "
                       "the change; see below)");
    add_last_flag(*command_, pick_);
    command_->footer(std::string(set_values_help()) + kDeviceHelp +
                     "Exit status: 0 on success, 1 on an error, 2 on a wrong command line, 3 when the write to the\n"
                     "device was declined at the question.\n");
    add_port_option(*command_, link_, true);
    add_link_options(*command_, link_);
    command_->add_flag("--yes", yes_, "with --port: write without asking (the differences are printed all the same)");
    return *command_;
  }

  int run() override {
    // set takes an optional FILE before its changes; a change always holds
    // an '=', a file name here never does.
    std::size_t first_change = 0;
    if (!words_given_.empty() && !kavro_host::is_assignment(words_given_.front())) {
      file_ = words_given_.front();
      first_change = 1;
    }
    options_.assignments = assignments_of(words_given_, first_change, "set");
    if (link_.port_given) {
      if (first_change != 0) throw ToolError(ErrorKind::Usage, "--port stands in place of FILE: give one of the two");
      return run_on_device();
    }
    const PreparedChanges prepared = prepare_changes(options_, file_ == "-");
    const LoadedInput input = load_settings_from(file_, pick_);
    deliver_line(apply_changes(prepared), options_, input);
    return 0;
  }

 private:
  int run_on_device() {
    const bool asks = !yes_;
    if (asks && !standard_input_is_terminal()) {
      throw ToolError(ErrorKind::Usage, "set --port writes to the device: give --yes when no terminal can ask");
    }
    const PreparedChanges prepared = prepare_changes(options_, false);
    Link link = open_link(link_);
    const std::string old_line = read_device_settings(link);
    const kavro_host::Snapshot old_settings = kavro_host::read_all_settings();
    const kavro_host::RecordImage old_image = kavro_host::current_record();
    const std::string new_line = apply_changes(prepared);
    // The backup is saved once the changes are known to be valid, before
    // anything reaches the device.
    if (options_.output_given) deliver_line(old_line, options_, LoadedInput{});
    if (new_line == old_line) {
      write_standard_output("the device on " + link.port->name() + " holds these settings already; nothing sent\n",
                            false);
      return 0;
    }
    const std::string differences = differences_text(old_settings, old_image);
    if (asks) {
      // The question and what it is about go where the user sees them,
      // whatever standard output is redirected to.
      std::fputs(differences.c_str(), stderr);
      if (!ask_yes_no("Write these changes to the device on " + link.port->name() + "? [y/N] ")) {
        tell("nothing sent: the write was declined");
        return kDeclinedStatus;
      }
    } else {
      write_standard_output(differences, false);
    }
    send_line(link, new_line, true);
    return 0;
  }

  const CommandLineWords& words_;
  CLI::App* command_ = nullptr;
  std::vector<std::string> words_given_;
  std::string file_ = "-";
  LinePick pick_ = LinePick::First;
  ChangeOptions options_;
  LinkRequest link_;
  bool yes_ = false;
};

}  // namespace

std::unique_ptr<Command> set_command(const CommandLineWords& words) { return std::make_unique<Set>(words); }

}  // namespace kavro_sp
