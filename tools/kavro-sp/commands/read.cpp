// read: the device's settings line, as the library builds it.
#include <algorithm>
#include <filesystem>

#include "atomic_output.h"
#include "change_path.h"
#include "command.h"
#include "command_line.h"
#include "device_backup.h"
#include "device_batch.h"
#include "device_link.h"
#include "tool_error.h"
#include "utf8_arguments.h"

namespace kavro_sp {

namespace {

// Fetches settings lines from devices and writes them out, in one of two ways. For a single device
// the line goes to standard output or to OUT; for a batch each line becomes a file in a folder,
// and a table tells how each device fared. take_batch makes the choice from the parsed options, so
// it has to come before a link is opened. In a batch the device list carries the state: reading
// fills in result and line, saving adds the file name, and the table and the exit status are drawn
// from it at the end.
class Read : public Command {
 public:
  CLI::App& add_to(CLI::App& app) override {
    CommandOptions command =
        add_command(app, "read",
                    "Wait for the device's settings line and print it as the library builds it (549 characters, CR LF "
                    "included). Junk and lines that are not a valid settings line are skipped.");
    add_batch_options(command, batch_, link_, false);
    add_link_options(command, link_);
    command
        .add_option("-o,--output", output_.output,
                    "write the line to OUT instead of standard output; OUT is replaced atomically (a batch: the "
                    "folder each device's line is saved in, as NAME.sp)")
        .type_name("OUT");
    command.add_flag("--json", json_, "with --port more than once or --all: the table at the end as JSON");
    command.footer(command_footer(
        {"In a batch, each device's line is saved in the folder -o names, as NAME.sp (NAME as backups name the "
         "device), and the table names each file.",
         batch_help()},
        {"kavro-sp read --port /dev/ttyUSB0 -o saved.sp",
         "kavro-sp read --port COM3 --baud 9600 --timeout 30 > saved.sp", "kavro-sp read --all -o saved-lines"},
        std::string(kReadHelp) + batch_exit_help()));
    return command.app();
  }

  int run() override {
    if (take_batch(batch_, link_)) return run_on_devices();
    Link link = open_link(link_);
    // A line read from the device comes from no file: OUT is written by
    // the same rules as set's.
    deliver_line(read_device_settings(link), output_, LoadedInput{});
    return 0;
  }

 private:
  int run_on_devices() {
    // "-" stands for standard output, where the lines of several devices would run together, so a
    // batch refuses it before any device is read.
    if (output_.output == "-") {
      throw ToolError(ErrorKind::Usage, "a batch saves each device's line in a folder: give -o FOLDER");
    }
    const LinkRequest link = checked_link_request(link_);
    std::vector<BatchDevice> devices = batch_devices(batch_, {});
    const std::filesystem::path folder = path_of(output_.output);
    std::error_code error;
    // The error code keeps this call from throwing. Its value is not looked at, because the test
    // that counts is whether a folder stands there afterwards, be it new or old.
    std::filesystem::create_directories(folder, error);
    // Tested before the devices are read, so that nobody waits for lines that then have no place
    // to go.
    if (!std::filesystem::is_directory(folder, error)) {
      throw ToolError("cannot make the folder " + output_.output + " for the devices' lines; name another with -o");
    }
    read_devices(devices, link, port_wait(link), batch_.stop_on_error, false);
    for (BatchDevice& device : devices) {
      // A device whose read did not succeed has no line to save, but it stays in the list and so
      // in the table.
      if (device.result != BatchDevice::Result::Read) continue;
      // Two devices without a serial number may share a pm_name.
      std::string file = in_folder(device.name + ".sp");
      // Counts up until the name is free: three devices called FM-0001 get FM-0001.sp,
      // FM-0001-2.sp and FM-0001-3.sp. Only names saved in this run count, so a file left in the
      // folder by an earlier run does not move the number.
      for (int n = 2; is_saved_here(devices, file); ++n)
        file = in_folder(device.name + "-" + std::to_string(n) + ".sp");
      try {
        write_output_file(file, device.line, OutputOptions{});
        // Set after the write has succeeded, since is_saved_here takes a name entered here as
        // used.
        device.saved = file;
      } catch (const kavro_host::Error& failure) {
        // A failed save is charged to its device alone; the loop goes on and the lines of the
        // others are still saved.
        fail_device(device, "save", failure);
      }
    }
    write_standard_output(json_ ? batch_json(devices, "file") : batch_table(devices, "file"), false);
    return batch_status(devices, "read");
  }

  // A file of the -o folder, named as the user named the folder (UTF-8).
  std::string in_folder(const std::string& name) const {
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    const std::string& folder = output_.output;
    // The folder may be given with or without its final separator: "saved" and "saved/" both lead
    // to saved/NAME.sp. A slash is accepted on Windows too, and the test for empty comes first
    // because back() needs at least one character.
    const bool ends_in_separator = !folder.empty() && (folder.back() == '/' || folder.back() == separator);
    return folder + (ends_in_separator ? "" : std::string(1, separator)) + name;
  }

  // Whether an earlier device of this run saved its line as `file`.
  static bool is_saved_here(const std::vector<BatchDevice>& devices, const std::string& file) {
    return std::any_of(devices.begin(), devices.end(),
                       [&file](const BatchDevice& device) { return device.saved == file; });
  }

  LinkRequest link_;
  BatchRequest batch_;
  ChangeOptions output_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> read_command() { return std::make_unique<Read>(); }

}  // namespace kavro_sp
