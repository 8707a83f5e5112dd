// show: every setting of a line, grouped and aligned, or the settings file.

#include "atomic_output.h"
#include "command.h"
#include "command_line.h"
#include "device_batch.h"
#include "device_link.h"
#include "host/json_output.h"
#include "host/line_loading.h"
#include "host/record_image.h"
#include "host/text_output.h"
#include "tool_error.h"

namespace kavro_sp {

namespace {

// Displays all settings of a line, as aligned text or as a settings file in JSON, from a file,
// from one device or from several. Whatever the source, the line is first loaded as the current
// one, and read_all_settings and current_record then take their copies from there. Those two
// copies feed the formatters, so they must belong to the same loaded line. run handles a single
// source and hands a batch to run_on_devices, which repeats load, copy and format for each device
// and adds a table.
class Show : public Command {
 public:
  explicit Show(const CommandLineWords& words) : words_(words) {}

  CLI::App& add_to(CLI::App& app) override {
    command_ = add_command(app, "show", "Print every setting of a settings line, grouped and aligned.");
    command_.add_option("FILE", file_, "the settings line or a device log (default: standard input)").type_name("");
    command_.add_flag("--json", json_,
                      "write a settings file instead: JSON naming its format and version, every setting in the "
                      "form set takes, and the record bytes the settings do not carry (set --from and new --from "
                      "read it back exactly)");
    command_.add_flag("--show-secrets", show_secrets_,
                      "show wifi_password instead of ******** (in JSON: {\"masked\": true})");
    add_last_flag(command_, pick_);
    command_.footer(command_footer(
        {"fftscale is shown in thousandths, the form set takes: 250 is a scale of 0.25; when the record holds a "
         "float no whole number of thousandths gives, show names it too. wifi_password is masked unless "
         "--show-secrets is given; an empty one stays empty.",
         batch_help()},
        {"kavro-sp show examples/device-settings.sp",
         "kavro-sp show --json examples/device-settings.sp > settings.json", "kavro-sp show --port /dev/ttyUSB0",
         "kavro-sp show --port usb:KV0001 --port usb:KV0002"},
        std::string(kReadHelp) + batch_exit_help()));
    add_batch_options(command_, batch_, link_, true);
    add_link_options(command_, link_);
    return command_.app();
  }

  int run() override {
    if (take_batch(batch_, link_)) return run_on_devices();
    if (link_.port_given) {
      // The parser is asked whether FILE was given, because file_ holds "-" by default and cannot
      // tell that from a "-" typed by the user.
      if (command_.count("FILE") > 0) {
        throw ToolError(ErrorKind::Usage, "--port stands in place of FILE: give one of the two");
      }
      Link link = open_link(link_);
      // The returned line is not needed: reading also loads it, and the settings are taken from
      // the loaded line below.
      read_device_settings(link);
    } else {
      // A word such as year=2027 in place of a file belongs to set, so it is caught before an
      // attempt to open it.
      refuse_assignment_as_file(file_, words_);
      load_settings_from(file_, pick_);
    }
    const kavro_host::Snapshot settings = kavro_host::read_all_settings();
    // The raw record is needed beside the settings for what they do not carry: the reserved bytes,
    // and a float that no whole number of thousandths gives.
    const kavro_host::RecordImage image = kavro_host::current_record();
    write_standard_output(
        json_ ? kavro_host::show_json(image, settings, show_secrets_)
              : kavro_host::show_text(settings, show_secrets_, kavro_host::exactness_notes(image, settings)) +
                    kavro_host::reserved_text(image),
        false);
    return 0;
  }

 private:
  // Each device's settings in turn, then the table; with --json one
  // document holding both.
  int run_on_devices() {
    if (command_.count("FILE") > 0) {
      throw ToolError(ErrorKind::Usage, "--port stands in place of FILE: give one of the two");
    }
    const LinkRequest link = checked_link_request(link_);
    std::vector<BatchDevice> devices = batch_devices(batch_, {});
    // All devices are read before anything is shown, and each line is kept in its BatchDevice
    // until the loop below loads it.
    read_devices(devices, link, port_wait(link), batch_.stop_on_error, false);
    std::string text;
    // One entry per device, at the same index as in devices. An entry stays empty for a device
    // that was not read, so the others keep their places.
    std::vector<std::string> settings_files(devices.size());
    for (std::size_t index = 0; index < devices.size(); ++index) {
      if (devices[index].result != BatchDevice::Result::Read) continue;
      // Replaces the line of the device before, so the settings and the record must be copied
      // within the same turn of the loop. The second argument names the port as the line's origin.
      kavro_host::load_exact_line(devices[index].line, "the line from port " + devices[index].port);
      const kavro_host::Snapshot settings = kavro_host::read_all_settings();
      const kavro_host::RecordImage image = kavro_host::current_record();
      if (json_) {
        settings_files[index] = kavro_host::show_json(image, settings, show_secrets_);
      } else {
        text += device_label(devices[index]) + ":\n" +
                kavro_host::show_text(settings, show_secrets_, kavro_host::exactness_notes(image, settings)) +
                kavro_host::reserved_text(image) + "\n";
      }
    }
    // Written in one go, so that with --json the settings and the table form a single document and
    // not one per device.
    write_standard_output(json_ ? batch_json(devices, "", settings_files) : text + batch_table(devices, ""), false);
    return batch_status(devices, "show");
  }

  const CommandLineWords& words_;
  CommandOptions command_;
  std::string file_ = "-";
  LinePick pick_ = LinePick::First;
  bool json_ = false;
  bool show_secrets_ = false;
  LinkRequest link_;
  BatchRequest batch_;
};

}  // namespace

std::unique_ptr<Command> show_command(const CommandLineWords& words) { return std::make_unique<Show>(words); }

}  // namespace kavro_sp
