/*
 * Saves the line a device held, together with the line about to replace it, as a pair of files,
 * and lists those pairs later. save_backup picks the folder, builds a file name from the device
 * name and the UTC time, and writes both files or leaves neither behind when the second fails.
 * list_backups takes the same file names apart again, so the two functions must agree on the
 * name's layout. device_name supplies the device part, reduced to characters that are fit for a
 * file name. Failures to save are thrown as a ToolError, so the caller can stop before it sends
 * anything.
 */
#include "device_backup.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "host/line_loading.h"
#include "host/settings_catalog.h"
#include "port_choice.h"
#include "serial/serial_port.h"
#include "tool_error.h"
#include "utf8_arguments.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavro_sp {

namespace {

namespace fs = std::filesystem;

// The written extension ends in the backup extension, so a test for ".sp" alone matches both kinds
// of file; list_backups has to rule out the longer one separately.
constexpr std::string_view kBackupExtension = ".sp";
constexpr std::string_view kWrittenExtension = ".written.sp";

// An unset variable and an empty one both give "", so callers treat them alike and go on to their
// next choice.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Works byte by byte: each byte outside the kept set becomes '_', and leading dots and underscores
// are then dropped. "../a b" first becomes ".._a_b" and ends as "a_b", so the result holds no path
// separator and is no hidden file. It can be empty, which callers must check.
std::string file_name_part(std::string_view text) {
  std::string part;
  for (const char c : text) {
    const bool kept =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '_';
    part += kept ? c : '_';
  }
  while (!part.empty() && (part.front() == '.' || part.front() == '_')) part.erase(0, 1);
  return part;
}

// The same port however it is named: /dev/serial/by-id/... is a link to
// /dev/ttyUSB0, and the port list names both.
bool names_port(const kavro_serial::PortInfo& info, const std::string& port) {
  // The plain comparison comes first and needs no file system; only a port named some other way
  // has its links resolved below.
  if (info.path == port || info.stable_path == port) return true;
  std::error_code ignored;
  const fs::path canonical = fs::weakly_canonical(path_of(port), ignored);
  return !canonical.empty() && (canonical == fs::weakly_canonical(path_of(info.path), ignored));
}

// The fixed-width fields, largest unit first, make text order the same as time order, which the
// sort in list_backups relies on. UTC keeps a change of the local clock for summer time from
// upsetting that order.
std::string utc_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &now);
#else
  gmtime_r(&now, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Creates `path` for its owner alone and writes `bytes` to it, flushed;
// never replaces a file that is there.
void write_private(const fs::path& path, const std::string& bytes) {
#ifdef _WIN32
  // A file in the user's own profile folder is the user's alone.
  std::ofstream file(path, std::ios::binary | std::ios::out);
  if (!file || !(file << bytes) || !file.flush()) {
    throw ToolError("nothing sent: cannot save the backup " + path.string() + ": " + std::strerror(errno) +
                    "; --no-backup writes without a backup");
  }
#else
  // O_EXCL makes the open fail when the name exists, even if it appeared after the caller looked.
  // The mode is given at creation, so there is no moment at which others could open the file.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw ToolError("nothing sent: cannot save the backup " + path.string() + ": " + std::strerror(errno) +
                    "; --no-backup writes without a backup");
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // write may take only part of the bytes, so the rest is offered again. A call interrupted by a
    // signal is repeated; another error leaves `rest` non-empty, which marks the file incomplete.
    const ssize_t written = write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // fsync runs only when all bytes were taken. errno is copied right after it, because close and
  // remove may change it before the message is built.
  const bool complete = rest.empty() && fsync(fd) == 0;
  const int error = errno;
  close(fd);
  if (!complete) {
    // A partial file is removed, so a later listing does not offer it as a backup.
    fs::remove(path);
    throw ToolError("nothing sent: cannot save the backup " + path.string() + ": " + std::strerror(error) +
                    "; --no-backup writes without a backup");
  }
#endif
}

std::string contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

fs::path backup_folder() {
  // A bench that keeps every device's backups in one place names it.
  if (const std::string chosen = environment("KAVRO_BACKUPS"); !chosen.empty()) return path_of(chosen);
#ifdef _WIN32
  const std::string base = environment("LOCALAPPDATA");
  if (base.empty()) throw ToolError("LOCALAPPDATA is not set, so backups have no folder; set it, or give --no-backup");
  return path_of(base) / "kavro-sp" / "backups";
#else
  const std::string state = environment("XDG_STATE_HOME");
  if (!state.empty()) return fs::path(state) / "kavro-sp" / "backups";
  const std::string home = environment("HOME");
  if (home.empty()) {
    throw ToolError("neither XDG_STATE_HOME nor HOME is set, so backups have no folder; set one, or give --no-backup");
  }
  return fs::path(home) / ".local" / "state" / "kavro-sp" / "backups";
#endif
}

// Tries the serial number, then pm_name, then the last part of the port's path, and takes the
// first that is not empty once filtered. With neither of the first two, /dev/ttyUSB0 gives
// "ttyUSB0"; "device" is the last resort.
std::string device_name(const std::string& port, const std::string& device_line) {
  for (const kavro_serial::PortInfo& info : present_ports()) {
    if (names_port(info, port) && !file_name_part(info.serial_number).empty()) {
      return file_name_part(info.serial_number);
    }
  }
  std::vector<std::string> notices;
  // read_setting is not handed the line, so the line has to be loaded before pm_name is read.
  kavro_host::load_exact_line(device_line, "the device's line");
  const kavro_host::SettingValue name = kavro_host::read_setting(*kavro_host::find_setting("pm_name"));
  if (std::string part = file_name_part(std::get<std::string>(name)); !part.empty()) return part;
  const std::string part = file_name_part(fs::path(port).filename().string());
  return part.empty() ? "device" : part;
}

fs::path save_backup(const std::string& device, const std::string& before, const std::string& written) {
  const fs::path folder = backup_folder();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    throw ToolError("nothing sent: cannot make the backup folder " + folder.string() + ": " + error.message() +
                    "; --no-backup writes without a backup");
  }
#ifndef _WIN32
  // The folder was made for the backups alone; what lies in it is no
  // one else's business.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
#endif
  const std::string stem = device + "-" + utc_now();
  fs::path file = folder / (stem + std::string(kBackupExtension));
  // Two backups of one device within a second would share a name, so the second becomes
  // DEVICE-TIME-2.sp, the third DEVICE-TIME-3.sp.
  for (int n = 2; fs::exists(file); ++n)
    file = folder / (stem + "-" + std::to_string(n) + std::string(kBackupExtension));
  write_private(file, before);
  const std::string name = file.filename().string();
  // Derived from the name finally chosen, number included, so X-2.sp is paired with X-2.written.sp
  // and list_backups can find it by the stem.
  const fs::path sent =
      folder / (name.substr(0, name.size() - kBackupExtension.size()) + std::string(kWrittenExtension));
  try {
    write_private(sent, written);
  } catch (const ToolError&) {
    // Without its partner the first file would look like the backup of a write that never took
    // place, so it goes too. The remove reports through `error` and so cannot replace the
    // exception being passed on.
    fs::remove(file, error);
    throw;
  }
  return file;
}

// A folder that is missing or cannot be opened gives an empty list, since the iterator reports
// through `error` and starts at its end.
std::vector<Backup> list_backups(const fs::path& folder, const std::optional<std::string>& device) {
  std::vector<Backup> backups;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.size() <= kBackupExtension.size() ||
        name.compare(name.size() - kBackupExtension.size(), kBackupExtension.size(), kBackupExtension) != 0 ||
        (name.size() > kWrittenExtension.size() &&
         name.compare(name.size() - kWrittenExtension.size(), kWrittenExtension.size(), kWrittenExtension) == 0)) {
      continue;
    }
    // DEVICE-YYYYMMDDTHHMMSSZ[-N].sp
    const std::string stem = name.substr(0, name.size() - kBackupExtension.size());
    // Searches from the right because a device name may itself hold '-' or 'T'. In
    // "AT-7-20261225T035012Z-2" the last T is the one in the time, and the last '-' before it ends
    // the device name "AT-7". The time is then "20261225T035012Z-2", with the number kept.
    const std::size_t time_at =
        stem.rfind('T') == std::string::npos ? std::string::npos : stem.rfind('-', stem.rfind('T'));
    if (time_at == std::string::npos) continue;
    Backup backup;
    backup.file = entry.path();
    backup.device = stem.substr(0, time_at);
    backup.time = stem.substr(time_at + 1);
    if (device && backup.device != *device) continue;
    const fs::path sent = folder / (stem + std::string(kWrittenExtension));
    // `written` stays unset when the partner file is absent, which is different from a partner
    // that is there but empty.
    if (fs::is_regular_file(sent, error)) backup.written = contents(sent);
    backups.push_back(std::move(backup));
  }
  // The number is part of the time text, so of two backups in one second "...Z-2" sorts ahead of
  // "...Z", the earlier one.
  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return a.time != b.time ? a.time > b.time : a.file > b.file; });
  return backups;
}

}  // namespace kavro_sp
