// backups: the lines devices held before each write to them, newest first,
// with what each write changed.
#include <fstream>
#include <iterator>

#include "atomic_output.h"
#include "command.h"
#include "command_line.h"
#include "device_backup.h"
#include "device_link.h"
#include "host/diff.h"
#include "host/line_loading.h"
#include "host/record_bytes.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"
#include "tool_error.h"

namespace kavro_sp {

namespace {

// Binary mode keeps CR LF as it is stored. A file that cannot be opened gives an empty text here,
// not an exception.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// "20261225T035012Z" as "2026-12-25 03:50:12 UTC".
std::string readable_time(const std::string& stamp) {
  // The length check keeps every substr below in range: the year is at 0, the month at 4, the day
  // at 6, "T" at 8, and the hour, minute and second at 9, 11 and 13. A stamp of another shape is
  // shown as it stands.
  if (stamp.size() < 16 || stamp[8] != 'T') return stamp;
  return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " + stamp.substr(9, 2) + ":" +
         stamp.substr(11, 2) + ":" + stamp.substr(13, 2) + " UTC";
}

// Both views of one loaded line: the values the keys show, and the image that hidden differences
// are found in.
struct Settings {
  kavro_host::Snapshot values;
  kavro_host::RecordImage image;
};

// Loads into the shared record and takes both views before another load can replace it. The
// loader's notices are dropped, so they do not appear in the list.
Settings settings_of(const std::string& text, const std::string& name) {
  std::vector<std::string> notices;
  kavro_host::load_settings_line(text, name, LinePick::First, notices);
  return {kavro_host::read_all_settings(), kavro_host::current_record()};
}

// What a write changed, from the line before it and the line it sent:
// the keys, and the parts of the record no key shows.
std::string changes_of(const Backup& backup) {
  if (!backup.written) return "what the write sent is not kept";
  // Both loads are inside the try, so one unreadable line costs only its own entry and the list
  // goes on with the next backup.
  try {
    const Settings before = settings_of(file_text(backup.file), backup.file.string());
    const Settings after = settings_of(*backup.written, backup.file.string() + ", the line written");
    std::string names;
    for (const kavro_host::Difference& difference : kavro_host::differences(before.values, after.values)) {
      names += (names.empty() ? "" : ", ") + std::string(difference.setting->key);
    }
    // Uses the values as well as the images, and its names continue the same comma-separated list:
    // two keys and one hidden part give "changed a, b, c".
    for (const kavro_host::HiddenDifference& difference :
         kavro_host::hidden_differences(before.image, before.values, after.image, after.values)) {
      names += (names.empty() ? "" : ", ") + difference.where;
    }
    return names.empty() ? "changed nothing" : "changed " + names;
  } catch (const kavro_host::Error&) {
    return "not a settings line: left as it is";
  }
}

class Backups : public Command {
 public:
  CLI::App& add_to(CLI::App& app) override {
    CommandOptions command = add_command(
        app, "backups", "List the lines devices held before each write to them, newest first, with what it changed.");
    // The parser fills the members bound here, so run() relies on parsing having finished. DEVICE
    // is not required; left out, device_ stays empty.
    command.add_option("DEVICE", device_, "only this device's (as the backups' names give it)").type_name("");
    add_port_option(command, link_, false);
    add_link_options(command, link_);
    command.footer(command_footer(
        {"Before each write to a device (set --port, write, restore) the line the device held is saved, one file "
         "per write, named by the device (its USB serial number where the system knows it, else its pm_name, else "
         "the port) and the time (UTC), and readable by its owner alone: the line carries the Wi-Fi password. "
         "NAME.written.sp beside each holds the line the write sent.",
         "The folder: $XDG_STATE_HOME/kavro-sp/backups, else ~/.local/state/kavro-sp/backups; "
         "%LOCALAPPDATA%\\kavro-sp\\backups on Windows; KAVRO_BACKUPS names another.",
         "With --port, the device on that port is read to know its name. \"kavro-sp restore BACKUP --port PORT\" "
         "writes a backup back."},
        {"kavro-sp backups", "kavro-sp backups --port /dev/ttyUSB0"}, kReadHelp));
    command_ = command;
    return command.app();
  }

  int run() override {
    // Both would choose the device, so the pair is refused before any port is opened.
    if (link_.port_given && !device_.empty()) {
      throw ToolError(ErrorKind::Usage, "give --port or a DEVICE, not both");
    }
    // Without a value here the list is not limited to one device, and the message for an empty
    // list names none.
    std::optional<std::string> device;
    if (!device_.empty()) device = device_;
    if (link_.port_given) {
      // The link lives only in this block, so it is gone before the folder is listed. The name is
      // worked out from the port's name and the settings read from the device, and then takes the
      // same path as a typed DEVICE.
      Link link = open_link(link_);
      device = device_name(link.port->name(), read_device_settings(link));
    }
    const std::filesystem::path folder = backup_folder();
    const std::vector<Backup> backups = list_backups(folder, device);
    // Finding nothing is an answer, not an error: the message names the folder searched and the
    // status is 0.
    if (backups.empty()) {
      write_standard_output(
          "no backups" + (device ? " of " + *device : std::string()) + " in " + folder.string() + "\n", false);
      return 0;
    }
    // The whole list is built before anything is written, so an exception on the way leaves no
    // partial output.
    std::string text;
    for (const Backup& backup : backups) {
      // A copy, because make_preferred changes the path in place and the backup is const. It gives
      // the separators of the platform, backslashes on Windows.
      std::filesystem::path file = backup.file;
      text += readable_time(backup.time) + "  " + backup.device + "  " + file.make_preferred().string() + "\n  " +
              changes_of(backup) + "\n";
    }
    write_standard_output(text, false);
    return 0;
  }

 private:
  CommandOptions command_;
  std::string device_;
  LinkRequest link_;
};

}  // namespace

std::unique_ptr<Command> backups_command() { return std::make_unique<Backups>(); }

}  // namespace kavro_sp
