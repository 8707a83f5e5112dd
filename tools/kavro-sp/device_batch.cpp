/*
 * Carries a batch of devices from the command line to a final report. take_batch decides after
 * parsing whether there is a batch at all, batch_devices turns the names into a list of
 * BatchDevice, and read_devices opens and reads them in order. From then on the state lives in
 * those entries: a failure sets the result, stage and problems of one device, and batch_table,
 * batch_json and batch_status only read them. Errors in the naming itself, such as one port named
 * twice, are thrown and end the whole batch.
 */
#include "device_batch.h"

#include <algorithm>

#include "device_backup.h"
#include "host/json_text.h"
#include "host/text_escapes.h"
#include "messages.h"
#include "port_choice.h"
#include "serial/port_selector.h"
#include "tool_error.h"

namespace kavro_sp {

namespace {

using kavro_serial::PortInfo;
using kavro_serial::PortSelector;
using Result = BatchDevice::Result;

// The words a result has in the table and in JSON, in the order the
// counts list them.
struct ResultWords {
  // The key of the row; the two texts below differ only in that JSON uses hyphens for spaces.
  Result result;
  const char* table;
  const char* json;
};

// Pending shares the words of NotTried, so a device that was never reached reads the same in the
// table. Its row must stay last, because words_of falls back on the last row.
constexpr ResultWords kResultWords[] = {
    {Result::Read, "read", "read"},
    {Result::WouldChange, "would change", "would-change"},
    {Result::Written, "written", "written"},
    {Result::Unchanged, "unchanged", "unchanged"},
    {Result::Failed, "failed", "failed"},
    {Result::NotTried, "not tried", "not-tried"},
    {Result::Pending, "not tried", "not-tried"},
};

// The fallback is reached only by a Result that has no row, so a new one needs a row above to be
// reported under its own words.
const ResultWords& words_of(Result result) {
  for (const ResultWords& words : kResultWords) {
    if (words.result == result) return words;
  }
  return kResultWords[std::size(kResultWords) - 1];
}

BatchDevice device_named(const std::string& named, const std::string& port) {
  BatchDevice device;
  device.named = named;
  device.port = port;
  return device;
}

// Until a device is opened its port may be unknown, and the name it was given stands in:
// "usb:VID:PID" at first, "/dev/ttyUSB0" afterwards.
std::string port_of(const BatchDevice& device) { return device.port.empty() ? device.named : device.port; }

// The USB serial number of the port at `path`, as backups would name the
// device before its line is known.
std::string serial_number_at(const std::string& path, const std::vector<PortInfo>& present) {
  for (const PortInfo& port : present) {
    if (kavro_serial::same_port(port.path, path)) return port.serial_number;
  }
  return "";
}

}  // namespace

// Parsing fills batch.ports and sets link.port_given, but not link.port. That one is filled by
// take_batch, so take_batch has to run before link.port is used.
void add_batch_options(CommandOptions& command, BatchRequest& batch, LinkRequest& link, bool in_place_of_file) {
  command
      .add_option("--port", batch.ports,
                  port_help(in_place_of_file) + "; give it once per device to set up a batch (see below)")
      .type_name("PORT")
      // One port per --port: the words after it are FILE and the changes.
      .allow_extra_args(false)
      .each([&link](const std::string&) { link.port_given = true; });
  command.add_flag("--all", batch.all,
                   "every USB serial port present, or with --port usb:VID:PID every port that matches");
  command.add_flag("--stop-on-error", batch.stop_on_error,
                   "in a batch, leave the other devices alone once one fails (default: go on)");
}

const char* batch_help() {
  // A paragraph, wrapped to the terminal when help is printed.
  return "A batch (--port more than once, or --all): each device is opened and read in turn; one that cannot be is "
         "marked failed and the rest go on, unless --stop-on-error. A table at the end names each device's port, its "
         "name (the USB serial number, else pm_name) and what became of it; --json prints it as JSON instead, and "
         "nothing else on standard output. --wait[=SECONDS] waits for devices not yet present (one wait for the "
         "whole batch).";
}

const char* batch_exit_help() {
  // Starts with a space because it is appended to a sentence in the command's help.
  return " In a batch: 0 when every device was done, 10 + the number of devices that failed (at most 99), 1 for an "
         "error found before any device was touched.";
}

// With neither --port nor --all the answer is false and `link` is left untouched. --all makes a
// batch even when just one port turns up.
bool take_batch(const BatchRequest& batch, LinkRequest& link) {
  if (batch.all || batch.ports.size() > 1) return true;
  if (batch.ports.size() == 1) {
    link.port = batch.ports.front();
    link.port_given = true;
  }
  return false;
}

// Opens nothing: names are checked against a single list of the ports present, so a mistake in
// them is reported before any device is touched.
std::vector<BatchDevice> batch_devices(const BatchRequest& batch, const std::vector<std::string>& rows_named) {
  std::vector<BatchDevice> devices;
  std::vector<PortSelector> selectors;
  // `rows_named` counts only when the command line names nothing. With --all and no --port this
  // loop runs over an empty list, and no selectors then means every USB port.
  for (const std::string& named : batch.ports.empty() && !batch.all ? rows_named : batch.ports) {
    try {
      selectors.push_back(kavro_serial::read_port_selector(named));
    } catch (const kavro_host::Error& error) {
      throw ToolError(ErrorKind::Usage, error.what());
    }
  }
  const std::vector<PortInfo> present = present_ports();
  if (batch.all) {
    for (const PortSelector& selector : selectors) {
      if (selector.kind == PortSelector::Kind::Path) {
        throw ToolError(ErrorKind::Usage, "--all takes usb:VID:PID or usb:SERIAL with --port, not a path (" +
                                              selector.text + "); give the ports by --port without --all");
      }
    }
    // Goes through the ports rather than the selectors, so a port that two selectors match is
    // still added once. Ports that are not USB are passed over even when a selector would match
    // them.
    for (const PortInfo& port : present) {
      const bool chosen = port.usb && (selectors.empty() || std::any_of(selectors.begin(), selectors.end(),
                                                                        [&port](const PortSelector& selector) {
                                                                          return kavro_serial::selects(selector, port);
                                                                        }));
      // `named` is a selector and `port` the path found now: the path is what gets opened, while
      // batch_status repeats the selector in its advice on trying again.
      if (chosen) devices.push_back(device_named(kavro_serial::selector_for(port, present), port.path));
    }
    if (devices.empty()) {
      std::string named;
      for (const PortSelector& selector : selectors) named += (named.empty() ? "" : ", ") + selector.text;
      throw ToolError(selectors.empty() ? "--all: no USB serial port found; connect the devices, or see what is "
                                          "present with \"kavro-sp ports\""
                                        : "--all: no port present matches " + named +
                                              "; see what is present with \"kavro-sp ports\"");
    }
    return devices;
  }
  if (selectors.empty()) throw ToolError(ErrorKind::Usage, "no device named: give --port, --all or --each");
  // Two names of one port would open it twice, and write it twice.
  std::vector<std::string> resolved;
  // Compares each name with those before it after resolving both, so a path and a usb: selector
  // for the same port are caught although their texts differ.
  for (const PortSelector& selector : selectors) {
    std::string path;
    try {
      path = kavro_serial::resolve_port(selector, present);
    } catch (const kavro_host::Error&) {
      // Not present, or not one: said when it is opened.
    }
    // An unresolved name has an empty path and is compared with nothing. read_devices repeats the
    // check once ports are open, when the real names are known.
    for (std::size_t earlier = 0; earlier < resolved.size() && !path.empty(); ++earlier) {
      if (!resolved[earlier].empty() && kavro_serial::same_port(resolved[earlier], path)) {
        throw ToolError(ErrorKind::Usage, selectors[earlier].text + " and " + selector.text + " name the same port " +
                                              path + "; name each device once");
      }
    }
    // Pushed even when empty, so that resolved[i] keeps belonging to selectors[i], which the
    // message above relies on.
    resolved.push_back(path);
    // The port stays "" although a path may have been found; read_devices resolves the name afresh
    // when it opens the device.
    devices.push_back(device_named(selector.text, ""));
  }
  return devices;
}

std::string device_label(const BatchDevice& device) {
  return port_of(device) + (device.name.empty() ? "" : " (" + device.name + ")");
}

// Only the first problem is prefixed with the device's label, the others follow as they are. The
// label uses device.name, so a caller that knows the name sets it before this call.
void fail_device(BatchDevice& device, const std::string& stage, const kavro_host::Error& error) {
  device.result = Result::Failed;
  device.failed_at = stage;
  device.problems = error.problems();
  for (std::size_t i = 0; i < device.problems.size(); ++i) {
    tell(i == 0 ? device_label(device) + ": " + device.problems[i] : device.problems[i]);
  }
  if (const std::string hint = hint_text(error.hint()); !hint.empty()) tell(hint);
}

// Leaves each entry Read, Failed or NotTried unless it throws. Opened links are stored in the
// entries, so they stay with the devices for a later write.
void read_devices(std::vector<BatchDevice>& devices, const LinkRequest& checked, const PortWait& wait,
                  bool stop_on_error, bool absent_is_fatal) {
  bool stopped = false;
  for (std::size_t index = 0; index < devices.size(); ++index) {
    BatchDevice& device = devices[index];
    // Later devices are still visited after a stop, so that they are marked NotTried rather than
    // left Pending.
    if (stopped) {
      device.result = Result::NotTried;
      continue;
    }
    try {
      device.link = open_link_to(checked, port_of(device), wait);
      // The name of the port really opened replaces the path or selector, for the duplicate check
      // below and for messages.
      device.port = device.link->port->name();
    } catch (const AbsentPortError& error) {
      if (absent_is_fatal) throw;
      fail_device(device, "open", error);
      stopped = stop_on_error;
      continue;
    } catch (const kavro_host::Error& error) {
      fail_device(device, "open", error);
      stopped = stop_on_error;
      continue;
    }
    // Catches what batch_devices could not: two names that resolved to nothing then, because the
    // device was absent, may both lead to one port after the wait. Throwing here ends the batch
    // instead of failing one device, since a later write would otherwise go to the same device
    // twice.
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
      if (!devices[earlier].port.empty() && kavro_serial::same_port(devices[earlier].port, device.port)) {
        throw ToolError(ErrorKind::Usage, devices[earlier].named + " and " + device.named + " name the same port " +
                                              device.port + "; name each device once");
      }
    }
    try {
      // The line is stored before the name is worked out. If device_name throws an error caught
      // below, the device is Failed with `line` already filled, so test `result` and not `line` to
      // see whether reading succeeded.
      device.line = read_device_settings(*device.link);
      device.name = device_name(device.port, device.line);
      device.result = Result::Read;
    } catch (const kavro_host::Error& error) {
      // Set before fail_device, so the message and the table can name the device by its serial
      // number.
      device.name = serial_number_at(device.port, present_ports());
      fail_device(device, "read", error);
      stopped = stop_on_error;
    }
  }
}

// Pending does not count, so the answer is false for a list that has not been worked through.
bool batch_stopped(const std::vector<BatchDevice>& devices) {
  return std::any_of(devices.begin(), devices.end(), [](const BatchDevice& device) {
    return device.result == Result::Failed || device.result == Result::NotTried;
  });
}

// Collects all cells first, because the column widths depend on the longest cell of each column,
// headings included.
std::string batch_table(const std::vector<BatchDevice>& devices, const std::string& last_column) {
  std::vector<std::vector<std::string>> rows = {{"port", "device", "result"}};
  if (!last_column.empty()) rows.front().push_back(last_column);
  for (const BatchDevice& device : devices) {
    std::string result = words_of(device.result).table;
    if (device.result == Result::Failed) result += " (" + device.failed_at + ")";
    // Paths as they are, to be pasted (C:\Users\... on Windows); the name
    // comes from the device and may hold any byte.
    rows.push_back({port_of(device), device.name.empty() ? "-" : kavro_host::escape_text(device.name), result});
    if (!last_column.empty()) rows.back().push_back(device.saved.empty() ? "-" : device.saved);
  }
  // Widths are counted in bytes. If the longest port is "/dev/ttyUSB0", 12 bytes, the heading
  // "port" is followed by 12 - 4 + 2 = 10 spaces, which leaves a gap of two after the longest
  // cell.
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], row[column].size());
    }
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t column = 0; column < row.size(); ++column) {
      line += row[column];
      // The last column gets no padding, so lines do not end in spaces.
      if (column + 1 < row.size()) line += std::string(widths[column] - row[column].size() + 2, ' ');
    }
    text += line + "\n";
  }
  std::string counts;
  for (const ResultWords& words : kResultWords) {
    // Pending has no count of its own. The comparison below goes by words, so pending devices are
    // counted under "not tried" and the counts add up to the number of devices.
    if (words.result == Result::Pending) continue;
    const auto count = std::count_if(devices.begin(), devices.end(), [&words](const BatchDevice& device) {
      // The string_view makes this a comparison of the text; two plain C strings would be compared
      // by address.
      return words_of(device.result).json == std::string_view(words.json);
    });
    if (count > 0) counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + words.table;
  }
  return text + std::to_string(devices.size()) + (devices.size() == 1 ? " device: " : " devices: ") + counts + "\n";
}

// `each` runs parallel to `devices` by index and holds text that is already JSON. An entry that is
// missing or empty leaves out "settings" for that device.
std::string batch_json(const std::vector<BatchDevice>& devices, const std::string& last_column,
                       const std::vector<std::string>& each) {
  // In ASCII alone, as ports --json: ports and device names come from
  // outside and need not be UTF-8.
  const auto text_or_null = [](const std::string& text) {
    return text.empty() ? std::string("null") : kavro_host::json_ascii_quoted(text);
  };
  const auto strings = [](kavro_host::JsonLayout& layout, const std::vector<std::string>& texts) {
    layout.open_array();
    for (const std::string& text : texts) layout.value(kavro_host::json_ascii_quoted(text));
    layout.close();
  };
  kavro_host::JsonLayout document;
  document.open_object();
  document.member("devices");
  document.open_array();
  for (std::size_t index = 0; index < devices.size(); ++index) {
    const BatchDevice& device = devices[index];
    document.open_object();
    document.member("port", kavro_host::json_ascii_quoted(port_of(device)));
    document.member("named", kavro_host::json_ascii_quoted(device.named));
    document.member("device", text_or_null(device.name));
    document.member("result", kavro_host::json_quoted(words_of(device.result).json));
    document.member("failed_at", text_or_null(device.failed_at));
    document.member("problems");
    strings(document, device.problems);
    document.member("changed");
    strings(document, device.changed);
    // The table's column heading serves as the key here, so "backup" or "file" names the member,
    // null when nothing was saved.
    if (!last_column.empty()) document.member(last_column, text_or_null(device.saved));
    if (index < each.size() && !each[index].empty()) document.member("settings", document.nested(each[index]));
    document.close();
  }
  document.close();
  document.member("summary");
  document.open_object();
  document.member("devices", std::to_string(devices.size()));
  for (const ResultWords& words : kResultWords) {
    if (words.result == Result::Pending) continue;
    const auto count = std::count_if(devices.begin(), devices.end(),
                                     [&words](const BatchDevice& device) { return device.result == words.result; });
    // Zero counts are written too, unlike in the table, so a program finds the same keys in every
    // summary.
    document.member(words.json, std::to_string(count));
  }
  document.close();
  document.close();
  return document.text();
}

// Says nothing and returns 0 when no device is Failed or NotTried.
int batch_status(const std::vector<BatchDevice>& devices, const std::string& command) {
  std::size_t failed = 0;
  std::string ports;
  for (const BatchDevice& device : devices) {
    if (device.result != Result::Failed && device.result != Result::NotTried) continue;
    if (device.result == Result::Failed) ++failed;
    // Takes in the untried devices as well as the failed ones, so the suggested command covers all
    // that is left to do.
    ports += (ports.empty() ? "" : " ") + std::string("--port ") + device.named;
  }
  if (ports.empty()) return 0;
  const std::size_t untried = static_cast<std::size_t>(std::count_if(
      devices.begin(), devices.end(), [](const BatchDevice& device) { return device.result == Result::NotTried; }));
  std::string sentence = std::to_string(failed) + " of " + std::to_string(devices.size()) +
                         (devices.size() == 1 ? " device" : " devices") + " failed";
  if (untried > 0) sentence += ", " + std::to_string(untried) + " not tried after it (--stop-on-error)";
  // Only failed devices count, not untried ones: 3 failures give 10 + 3 = 13. The number is held
  // to 99 - 10 = 89 before it is added, so 120 failures give 99.
  const int status =
      kFailedDevicesStatus + static_cast<int>(std::min<std::size_t>(
                                 failed, static_cast<std::size_t>(kMostFailedStatus - kFailedDevicesStatus)));
  sentence += " (exit status " + std::to_string(status) + ")";
  // The suggestion in the other branch is made of the command and its ports alone and would lack
  // the changes given to set, so set is pointed back to its own command line.
  if (command == "set") {
    sentence += "; once fixed, the same command again writes to them and finds the others unchanged";
  } else {
    sentence += "; once fixed, try them again: kavro-sp " + command + " " + ports;
  }
  tell(sentence);
  return status;
}

}  // namespace kavro_sp
