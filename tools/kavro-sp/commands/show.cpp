// show: every setting of a line, grouped and aligned, or the settings file.
#include <CLI/CLI.hpp>

#include "atomic_output.h"
#include "command.h"
#include "command_line.h"
#include "device_link.h"
#include "host/json_output.h"
#include "host/record_image.h"
#include "host/text_output.h"
#include "tool_error.h"

namespace kavro_sp {

namespace {

class Show : public Command {
 public:
  explicit Show(const CommandLineWords& words) : words_(words) {}

  CLI::App& add_to(CLI::App& app) override {
    command_ = app.add_subcommand("show", "Print every setting of a settings line, grouped and aligned.");
    command_->add_option("FILE", file_, "the settings line or a device log (default: standard input)")->type_name("");
    command_->add_flag("--json", json_,
                       "write a settings file instead: JSON naming its format and version, every setting in the "
                       "form set takes, and the record bytes the settings do not carry (set --from and new --from "
                       "read it back exactly)");
    command_->add_flag("--show-secrets", show_secrets_,
                       "show wifi_password instead of ******** (in JSON: {\"masked\": true})");
    add_last_flag(*command_, pick_);
    command_->footer(command_footer(
        {"fftscale is shown in thousandths, the form set takes: 250 is a scale of 0.25; when the record holds a "
         "float no whole number of thousandths gives, show names it too. wifi_password is masked unless "
         "--show-secrets is given; an empty one stays empty."},
        {"kavro-sp show examples/device-settings.sp",
         "kavro-sp show --json examples/device-settings.sp > settings.json", "kavro-sp show --port /dev/ttyUSB0"},
        kReadHelp));
    add_port_option(*command_, link_, true);
    add_link_options(*command_, link_);
    return *command_;
  }

  int run() override {
    if (link_.port_given) {
      if (command_->count("FILE") > 0) {
        throw ToolError(ErrorKind::Usage, "--port stands in place of FILE: give one of the two");
      }
      Link link = open_link(link_);
      read_device_settings(link);
    } else {
      refuse_assignment_as_file(file_, words_);
      load_settings_from(file_, pick_);
    }
    const kavro_host::Snapshot settings = kavro_host::read_all_settings();
    const kavro_host::RecordImage image = kavro_host::current_record();
    write_standard_output(
        json_ ? kavro_host::show_json(image, settings, show_secrets_)
              : kavro_host::show_text(settings, show_secrets_, kavro_host::exactness_notes(image, settings)) +
                    kavro_host::reserved_text(image),
        false);
    return 0;
  }

 private:
  const CommandLineWords& words_;
  CLI::App* command_ = nullptr;
  std::string file_ = "-";
  LinePick pick_ = LinePick::First;
  bool json_ = false;
  bool show_secrets_ = false;
  LinkRequest link_;
};

}  // namespace

std::unique_ptr<Command> show_command(const CommandLineWords& words) { return std::make_unique<Show>(words); }

}  // namespace kavro_sp
