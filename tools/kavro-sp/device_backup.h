// The line a device held before each write to it, kept so a write can be
// undone: one file per write under the user's state folder
// ($XDG_STATE_HOME/kavro-sp/backups, else ~/.local/state/kavro-sp/backups;
// %LOCALAPPDATA%\kavro-sp\backups on Windows; KAVRO_BACKUPS names another
// folder), named by the device and the
// time, readable by its owner alone, since the line carries the Wi-Fi
// password. Beside each backup, NAME.written.sp holds the line the write
// then sent, so a list of backups can say what each write changed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavro_sp {

// The folder backups go to. Throws a ToolError naming the variable to set
// when the system names no home for them.
std::filesystem::path backup_folder();

// How a backup's file name names a device: the USB serial number of the
// port where the system knows it, else the device's pm_name, else the
// port. Only letters, digits, '.', '-' and '_' are kept.
std::string device_name(const std::string& port, const std::string& device_line);

// Saves `before` (the device's line, CR LF included) and `written` (the
// line about to be sent) as a new backup of `device`, and returns its path.
// Throws a ToolError when it cannot be saved whole: the write must not go
// ahead then.
std::filesystem::path save_backup(const std::string& device, const std::string& before, const std::string& written);

struct Backup {
  std::filesystem::path file;
  std::string device;
  std::string time;                    // as in the name: 20261225T035012Z
  std::optional<std::string> written;  // the line sent after it, when kept
};

// The backups in `folder`, newest first; of `device` alone when given.
std::vector<Backup> list_backups(const std::filesystem::path& folder, const std::optional<std::string>& device);

}  // namespace kavro_sp
