/*
 * Writes one set of changes to several devices, each with values of its own from an optional CSV
 * table. set_on_devices drives it in phases whose order matters: the command line, the changes and
 * the table are checked, the devices are read, each new line is built in memory, and only then,
 * once confirmed where that is asked, is anything sent. The helpers read the table's text and tie
 * its rows to devices. The phases share the vectors `devices`, `rows` and `lines`, which run
 * parallel by index, and BatchDevice::result says which phase still concerns a device.
 */
#include "batch_changes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "atomic_output.h"
#include "device_backup.h"
#include "host/device_table.h"
#include "host/diff.h"
#include "host/line_loading.h"
#include "host/record_bytes.h"
#include "host/record_image.h"
#include "messages.h"
#include "port_choice.h"
#include "serial/port_selector.h"
#include "standard_input.h"
#include "tool_error.h"
#include "utf8_arguments.h"

namespace kavro_sp {

namespace {

using Result = BatchDevice::Result;

// A table of devices holds a few hundred bytes a device: anything far
// beyond is not one, and is refused before it fills memory.
constexpr std::size_t kLongestDevicesFile = 1 << 20;

std::string devices_file_text(const std::string& path) {
  std::ifstream file(path_of(path), std::ios::binary);
  if (!file) throw ToolError("cannot open " + path + ": " + std::strerror(errno));
  std::string text;
  char chunk[65536];
  // The last read usually comes up short and sets the fail state, so gcount() decides whether to
  // go on, not the stream. The size is tested before each read, so the text overshoots the limit
  // by at most one chunk: a file of 1048576 bytes passes, one of 1048577 is read whole and refused
  // below.
  while (text.size() <= kLongestDevicesFile && file.read(chunk, sizeof chunk).gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(file.gcount()));
  }
  // Reaching the end of the file sets eofbit and failbit too; only badbit tells a real read error
  // from that.
  if (file.bad()) throw ToolError("cannot read " + path);
  if (text.size() > kLongestDevicesFile) {
    throw ToolError(path + ": longer than " + std::to_string(kLongestDevicesFile) +
                    " bytes, which no table of devices is");
  }
  return text;
}

// The selector a row's device cell stands for.
std::string row_selector(const kavro_host::DeviceTable& table, const kavro_host::DeviceRow& row) {
  return table.device_column_kind == kavro_host::DeviceColumn::UsbSerial
             ? std::string(kavro_serial::kUsbSelectorPrefix) + row.device
             : row.device;
}

// The keys and hidden fields a write changes, for programs.
std::vector<std::string> changed_names(const std::string& before, const std::string& after) {
  const DeviceChange change = device_change(before, after);
  std::vector<std::string> names;
  for (const kavro_host::Difference& difference : change.settings) names.emplace_back(difference.setting->key);
  for (const kavro_host::HiddenDifference& difference : change.hidden) names.push_back(difference.where);
  return names;
}

// Puts two spaces before each line and keeps the line ends as they are: "a\nb" becomes "  a\n  b",
// with no line end added. Empty text stays empty.
std::string indented(const std::string& text) {
  std::string result;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    result += "  " + text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

// Every key both the command line and the devices file give, refused as
// set refuses a key given twice.
void refuse_keys_given_twice(const kavro_host::DeviceTable& table, const PreparedChanges& prepared) {
  std::vector<std::string> problems;
  // Columns count from 1, as device_cell takes them, while table.settings counts from 0. The
  // problem is placed in row 1, the header, because the clash lies in the column's key, even where
  // the cells below are empty.
  for (std::size_t column = 1; column <= table.settings.size(); ++column) {
    const kavro_host::Setting* setting = table.settings[column - 1];
    // A null entry is a column that stands for no key, so it can clash with nothing.
    if (setting == nullptr) continue;
    // Only the changes given as words or as the password are compared. A key that --from sets may
    // also have a column, since a row's value is meant to replace the file's.
    for (const kavro_host::Change& change : prepared.changes) {
      if (change.setting == setting) {
        problems.push_back(kavro_host::device_cell(table, 1, column) + ": " + std::string(setting->key) +
                           " is given on the command line too; give each key once");
      }
    }
  }
  if (!problems.empty()) throw kavro_host::Error(problems);
}

// Two rows whose cells differ may still name one port (a path and its
// usb: selector, or COM3 and com3): told by their rows, as the file's
// other faults are, before any port is opened.
void refuse_rows_naming_one_port(const kavro_host::DeviceTable& table) {
  const std::vector<kavro_serial::PortInfo> present = present_ports();
  std::vector<std::string> paths;
  std::vector<std::string> problems;
  for (const kavro_host::DeviceRow& row : table.rows) {
    std::string path;
    try {
      path = kavro_serial::resolve_port(kavro_serial::read_port_selector(row_selector(table, row)), present);
    } catch (const kavro_host::Error&) {
      // Not present, or not one: said when it is opened.
    }
    // An empty path is a row that could not be resolved and is never compared, so two absent
    // devices do not count as the same one.
    for (std::size_t earlier = 0; earlier < paths.size() && !path.empty(); ++earlier) {
      if (!paths[earlier].empty() && kavro_serial::same_port(paths[earlier], path)) {
        problems.push_back(kavro_host::device_cell(table, row.row, table.device_column) +
                           " names the same device as row " + std::to_string(table.rows[earlier].row) +
                           "; give each device one row");
        // One earlier match is enough: a third row for the same port is reported once, against the
        // first of them.
        break;
      }
    }
    // Pushed even when empty, so that paths[i] stays the path of table.rows[i]; the message above
    // takes the earlier row's number by that index.
    paths.push_back(path);
  }
  if (!problems.empty()) throw kavro_host::Error(problems);
}

// Which row of `table` holds each device's own values, for a batch that
// --port or --all named: every device read needs its row, every row its
// device. Returns the row's index per device, or none.
std::vector<std::optional<std::size_t>> rows_of(const std::vector<BatchDevice>& devices,
                                                const kavro_host::DeviceTable& table) {
  const std::vector<kavro_serial::PortInfo> present = present_ports();
  // Gives the listed details of a device's port, so that a row can match by more than its path. A
  // port no longer in the list yields an entry with the path alone, which a selector naming the
  // path can still be tried against.
  const auto info_of = [&present](const BatchDevice& device) {
    for (const kavro_serial::PortInfo& port : present) {
      if (!device.port.empty() && kavro_serial::same_port(port.path, device.port)) return port;
    }
    kavro_serial::PortInfo unlisted;
    unlisted.path = device.port;
    return unlisted;
  };
  std::vector<std::optional<std::size_t>> rows(devices.size());
  std::vector<std::string> problems;
  for (std::size_t row = 0; row < table.rows.size(); ++row) {
    const kavro_host::DeviceRow& values = table.rows[row];
    const std::string named = row_selector(table, values);
    kavro_serial::PortSelector selector;
    try {
      selector = kavro_serial::read_port_selector(named);
    } catch (const kavro_host::Error& error) {
      // Kept rather than thrown, so the remaining rows are still checked and all faults are
      // reported at once.
      problems.push_back(kavro_host::device_cell(table, values.row, table.device_column) + ": " + error.what());
      continue;
    }
    bool found = false;
    for (std::size_t index = 0; index < devices.size(); ++index) {
      const BatchDevice& device = devices[index];
      // The same text is enough for a match, which lets a row find a device that has no port.
      // Otherwise the selector is tried, so a row may name a device differently from the command
      // line.
      const bool named_so =
          device.named == named || (!device.port.empty() && kavro_serial::selects(selector, info_of(device)));
      if (!named_so) continue;
      found = true;
      // The first row to claim a device keeps it and a later one is a problem. If rows 2 and 5
      // both name device 0, rows[0] keeps the index of row 2 and row 5 is reported.
      if (rows[index]) {
        problems.push_back(kavro_host::device_cell(table, values.row, table.device_column) +
                           " names the same device as row " + std::to_string(table.rows[*rows[index]].row) + " (" +
                           device_label(device) + "); give each device one row");
      } else {
        rows[index] = row;
      }
    }
    if (!found) {
      problems.push_back(kavro_host::device_cell(table, values.row, table.device_column) +
                         " names no device of this batch; plug it in, or take its row out of the file");
    }
  }
  for (std::size_t index = 0; index < devices.size(); ++index) {
    // Only a device that was read needs a row. One that failed gets no line built, so a missing
    // row for it is not reported.
    if (!rows[index] && devices[index].result == Result::Read) {
      problems.push_back("the device on " + device_label(devices[index]) + " has no row in " + table.name +
                         "; give it one, or leave it out of the batch");
    }
  }
  if (!problems.empty()) throw kavro_host::Error(problems);
  return rows;
}

}  // namespace

// The options store into `how` when the command line is parsed, so it must outlive the parsing.
void add_batch_write_options(CommandOptions& command, BatchWrite& how) {
  command
      .add_option("--each", how.each_file,
                  "each device's own values on top of the rest: a CSV file with a column \"port\" or "
                  "\"usb_serial\" naming the device and one column per key (see below)")
      .type_name("DEVICES.csv");
  command.add_flag("--dry-run", how.dry_run,
                   "show what would change on each device (--port, --all, --each), write nothing");
  command.add_flag("--json", how.json,
                   "writing to devices: the table at the end as JSON, and nothing else on standard output");
}

const char* batch_write_help() {
  // Paragraphs, wrapped to the terminal when help is printed.
  return "In set's batch, every device is read first; then the changes for each are shown, the write is confirmed "
         "once for all (or --yes), and each device is backed up, written and verified in turn. --dry-run shows the "
         "changes and writes nothing.\n"
         "\n"
         "--each DEVICES.csv (RFC 4180: commas, fields in double quotes where they hold a comma, a quote or a line "
         "end; UTF-8; a header row) gives each device values of its own: a column \"port\" (a path, a COM name or "
         "usb:...) or \"usb_serial\" names the device, every other column is headed by a key. A cell is the value "
         "itself, not the written form KEY=VALUE takes: a backslash is a backslash, and an empty cell gives that "
         "device nothing of its own. A row's values go on top of --from and KEY=VALUE. Without --port or --all, the "
         "rows name the batch. A device not found, a key unknown, a bad value or a device named twice stops "
         "everything before any write, naming the row and column.";
}

bool wants_batch_run(const BatchWrite& how) { return !how.each_file.empty() || how.dry_run || how.json; }

int set_on_devices(const ChangeOptions& options, const BatchRequest& batch, const LinkRequest& asked,
                   const BatchWrite& how) {
  // The flag is tested rather than the output name, because "-" is the default and an explicit "-o
  // -" would look the same.
  if (options.output_given) {
    throw ToolError(ErrorKind::Usage,
                    "-o saves one device's line; in a batch each device's line is saved in the backups folder");
  }
  // A dry run asks nothing and needs no terminal. Checked first, so no port is opened for a write
  // that nobody could confirm. It also means that a settings file piped in with --from - needs
  // --yes or --dry-run.
  if (how.ask && !how.dry_run && !standard_input_is_terminal()) {
    throw ToolError(ErrorKind::Usage, "set writes to the devices: give --yes when no terminal can ask");
  }
  const LinkRequest link = checked_link_request(asked);
  // The lines come from the devices, so standard input is free for the settings file or the
  // password; that is what `false` says.
  const PreparedChanges prepared = prepare_changes(options, false);
  // A problem with the changes themselves is every device's: said once,
  // before any port is opened.
  if (!prepared.file_problems.empty() || !prepared.change_problems.empty()) {
    // The file's problems come first and the words' after them, the order apply_changes uses.
    // There is one hint for all, and the words' hint replaces the file's.
    kavro_host::Problems problems = prepared.file_problems;
    for (const std::string& line : prepared.change_problems.lines) problems.add(line);
    if (prepared.change_problems.hint != kavro_host::Hint::None) problems.hint = prepared.change_problems.hint;
    throw kavro_host::Error(std::move(problems));
  }
  std::optional<kavro_host::DeviceTable> table;
  std::vector<std::string> rows_named;
  if (!how.each_file.empty()) {
    table = kavro_host::read_device_table(devices_file_text(how.each_file), how.each_file);
    refuse_keys_given_twice(*table, prepared);
    for (const kavro_host::DeviceRow& row : table->rows) rows_named.push_back(row_selector(*table, row));
  }
  // Ports or --all on the command line choose the batch themselves; the table then only supplies
  // values, and rows_of ties them to the devices afterwards.
  const bool rows_are_the_batch = table && batch.ports.empty() && !batch.all;
  if (rows_are_the_batch) refuse_rows_naming_one_port(*table);

  std::vector<BatchDevice> devices = batch_devices(batch, rows_named);
  try {
    read_devices(devices, link, port_wait(link), batch.stop_on_error, rows_are_the_batch);
  } catch (const AbsentPortError& error) {
    // Only a devices file's rows make an absent device everyone's problem.
    std::vector<std::string> problems;
    for (std::size_t index = 0; index < devices.size(); ++index) {
      // The first device still pending is taken as the absent one, which relies on read_devices
      // going through the devices in order. Its row has the same index, as the rows are the batch
      // here, so the message can point to the cell.
      if (devices[index].result != Result::Pending) continue;
      const kavro_host::DeviceRow& row = table->rows[index];
      problems.push_back(kavro_host::device_cell(*table, row.row, table->device_column) +
                         ": its device is not present, so nothing was written: " + error.problems().front());
      break;
    }
    for (std::size_t line = 1; line < error.problems().size(); ++line) problems.push_back(error.problems()[line]);
    throw kavro_host::Error(problems, error.hint());
  }
  // For each device, the index of its row in table->rows; left empty, the device gets the common
  // changes only.
  std::vector<std::optional<std::size_t>> rows(devices.size());
  if (rows_are_the_batch) {
    // Relies on batch_devices returning one device per name, in the order of rows_named. If it
    // merged or sorted them, devices would get each other's values.
    for (std::size_t index = 0; index < devices.size(); ++index) rows[index] = index;
  } else if (table) {
    rows = rows_of(devices, *table);
  }

  // Every device's new line, before any is written: a change one device's
  // record refuses stops them all.
  std::vector<std::string> lines(devices.size());
  std::vector<std::string> problems;
  for (std::size_t index = 0; index < devices.size(); ++index) {
    BatchDevice& device = devices[index];
    // Its line stays empty; the preview below skips the device before looking at that line.
    if (device.result != Result::Read) continue;
    try {
      // The library holds one record at a time, so loading, changing and building must finish for
      // one device before the next begins. Loading also replaces whatever a refused change left
      // behind for the previous device.
      kavro_host::load_exact_line(device.line, "the line from port " + device.port);
      lines[index] = apply_changes(prepared);
      if (rows[index]) {
        // Written after apply_changes, so the row wins: with fftscale 250 in the --from file and
        // 300 in the cell, the device gets 300. The line must then be built again, as the one
        // apply_changes returned lacks these values.
        for (const kavro_host::DeviceRow::Value& value : table->rows[*rows[index]].values) {
          kavro_host::write_setting(*value.change.setting, value.change.value);
        }
        lines[index] = kavro_host::built_settings_line();
      }
    } catch (const kavro_host::Error& error) {
      // Collected over all devices, so one run shows every device that refuses its values.
      for (const std::string& problem : error.problems()) problems.push_back(device_label(device) + ": " + problem);
    }
  }
  if (!problems.empty()) {
    problems.emplace_back("nothing was written to any device");
    throw kavro_host::Error(problems);
  }

  std::string preview;
  std::size_t to_write = 0;
  for (std::size_t index = 0; index < devices.size(); ++index) {
    BatchDevice& device = devices[index];
    if (device.result != Result::Read) {
      preview += device_label(device) + ": left out, not read\n";
      continue;
    }
    // The comparison is of the whole line, so a change that leaves it identical costs neither a
    // backup nor a write.
    if (lines[index] == device.line) {
      device.result = Result::Unchanged;
      preview += device_label(device) + ": holds these settings already\n";
      continue;
    }
    device.changed = changed_names(device.line, lines[index]);
    preview += device_label(device) + ":\n" + indented(differences_text(device.line, lines[index]));
    // Pending is set again here because the write loop picks its devices by it. In a dry run they
    // become WouldChange instead and to_write stays 0, which also skips the question.
    device.result = how.dry_run ? Result::WouldChange : Result::Pending;
    if (!how.dry_run) ++to_write;
  }

  if (how.ask && to_write > 0) {
    // The question and what it is about go where the user sees them.
    std::fputs(preview.c_str(), stderr);
    if (!ask_yes_no("Write these changes to " + std::to_string(to_write) +
                    (to_write == 1 ? " device? [y/N] " : " devices? [y/N] "))) {
      // Returns before the table, so a declined write prints no results and has a status of its
      // own.
      tell("nothing sent: the write was declined");
      return kDeclinedStatus;
    }
  } else if (!how.json) {
    // Reached when nothing is asked: with --yes, in a dry run, or when no device would change.
    // With --json the preview is dropped, as standard output then holds the JSON table alone.
    write_standard_output(preview, false);
  }

  // A device that failed while being read already counts: with stop_on_error nothing is written
  // after it, and the pending devices are marked NotTried.
  bool stopped = batch.stop_on_error && batch_stopped(devices);
  for (std::size_t index = 0; index < devices.size(); ++index) {
    BatchDevice& device = devices[index];
    if (device.result != Result::Pending) continue;
    if (stopped) {
      device.result = Result::NotTried;
      continue;
    }
    Link& device_link = *device.link;
    const std::string& line = lines[index];
    try {
      // Saved before a byte goes out: a write whose way back cannot be
      // kept is not made.
      if (how.backup) {
        std::filesystem::path saved = save_backup(device.name, device.line, line);
        // Stays set if the send or the check fails later, so the device's entry still holds the
        // path of its backup. make_preferred gives the path the separators of the platform.
        device.saved = saved.make_preferred().string();
      }
    } catch (const kavro_host::Error& error) {
      fail_device(device, "backup", error);
      stopped = batch.stop_on_error;
      continue;
    }
    // The line and its check are one exchange, with one deadline.
    const kavro_serial::Clock::time_point deadline = kavro_serial::Clock::now() + device_link.wait.timeout;
    try {
      send_settings_line(device_link, line, deadline);
    } catch (const kavro_host::Error& error) {
      // The stage name tells how far the write got: after "backup" nothing was sent, after "send"
      // the sending itself failed, and after "verify" the line went out but was not confirmed.
      fail_device(device, "send", error);
      stopped = batch.stop_on_error;
      continue;
    }
    try {
      check_answer(device_link, line, deadline);
      // Set only once check_answer has returned without throwing; having sent the line is not
      // enough.
      device.result = Result::Written;
    } catch (const kavro_host::Error& error) {
      fail_device(device, "verify", error);
      stopped = batch.stop_on_error;
    }
  }
  // Printed even when devices failed: their errors were recorded by fail_device rather than
  // thrown, and batch_status turns the results into the exit status.
  write_standard_output(how.json ? batch_json(devices, "backup") : batch_table(devices, "backup"), false);
  return batch_status(devices, "set");
}

}  // namespace kavro_sp
