/*
 * Carries out the commands that exchange a settings line with a device over a serial port, and
 * lists the ports present. The device commands get a Link from open_link and pass lines through
 * the settings library, whose loaded settings are one shared state. Loading a line replaces that
 * state, and built_settings_line, read_all_settings and current_record read from it, so a snapshot
 * must be taken before the next load. Results go back to the caller as text, except the
 * differences and the question in run_set_device, which are written at once.
 */
#include "device_commands.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "atomic_output.h"
#include "diff.h"
#include "json_output.h"
#include "line/line_format.h"
#include "line_input.h"
#include "record_image.h"
#include "serial/link.h"
#include "serial/serial_port.h"
#include "settings_view.h"
#include "text_output.h"
#include "tool_error.h"
#include "value_parsing.h"

#ifdef _WIN32
#include <io.h>
// The Windows and POSIX calls differ only in name here, so run_set_device can use one spelling for
// both.
#define KAVRO_ISATTY _isatty
#define KAVRO_FILENO _fileno
#else
#include <unistd.h>
#define KAVRO_ISATTY isatty
#define KAVRO_FILENO fileno
#endif

namespace kavro_sp {

namespace {

using serial::LineWait;
using serial::SerialPort;
using serial::Trace;

// An open port with what every command needs beside it.
struct Link {
  // Owned by the Link, which can therefore be moved but not copied.
  std::unique_ptr<SerialPort> port;
  Trace trace;
  LineWait wait;
};

// A null pointer cannot become a std::string, so an unset variable reads the same as an empty one.
std::string environment_port() {
  const char* value = std::getenv("KAVRO_PORT");
  return value != nullptr ? value : "";
}

Link open_link(const LinkRequest& request) {
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too.
  if (!(request.timeout_seconds > 0) || request.timeout_seconds > 86400) {
    throw ToolError(ErrorKind::Usage, "--timeout must be more than 0 and at most 86400 seconds");
  }
  if (!serial::is_supported_baud(request.baud)) {
    throw ToolError(ErrorKind::Usage, "--baud " + std::to_string(request.baud) + " is not a supported rate");
  }
  LineWait wait;
  // Fractions of a second survive: 2.5 becomes 2500 ms. The limit above keeps the product at
  // 86400000 at most, far inside long long.
  wait.timeout = std::chrono::milliseconds(static_cast<long long>(std::llround(request.timeout_seconds * 1000)));
  wait.request = serial::unescape_request(request.request);
  wait.verbose = request.verbose ? &std::cerr : nullptr;
  // Only look at the ports present when the user named none.
  std::vector<serial::PortInfo> present;
  if (request.port.empty() && environment_port().empty()) present = serial::list_serial_ports();
  const std::string path = serial::choose_port(request.port, environment_port(), present);
  serial::PortOptions options;
  options.baud = request.baud;
  options.dtr = request.dtr;
  options.rts = request.rts;
  // The port is opened last, so a refused timeout or rate is reported before any port is touched.
  return Link{serial::open_serial_port(path, options), Trace(request.trace ? &std::cerr : nullptr), wait};
}

// Has the library take the device's line, then builds the line back.
std::string library_line_of(const std::string& device_line, const std::string& port) {
  // The load is also a lasting effect: the device's settings stay in the library, and send_line
  // and run_set_device call this for that alone and drop the returned text.
  load_settings_line(device_line, "the line from port " + port);
  return built_settings_line();
}

// A line shorter than kLineDigitsEnd comes back whole, as substr stops at the end of the text.
std::string without_line_end(const std::string& line) { return line.substr(0, kavro::kLineDigitsEnd); }

// Sends `line` (the library's, CR LF included) and, with `verify`, waits
// for the device's line and compares settings, not bytes (the case of the
// digits may differ). Returns what to print.
std::string send_line(Link& link, const std::string& line, bool verify) {
  serial::send(*link.port, line, link.trace);
  std::string text = "sent the settings line to " + link.port->name() + "\n";
  if (!verify) return text;
  // A copy, so that own_line applies to this one exchange and link.wait stays as open_link made
  // it.
  LineWait wait = link.wait;
  wait.own_line = without_line_end(line);
  const std::string answer = serial::read_device_line(*link.port, wait, link.trace);
  load_settings_line(line, "the line sent");
  // Taken before the answer is loaded, because that load replaces the settings just read.
  const Snapshot sent = read_all_settings();
  library_line_of(answer, link.port->name());
  const std::vector<Difference> differ = differences(sent, read_all_settings());
  if (!differ.empty()) {
    std::string keys;
    for (const Difference& difference : differ)
      keys += (keys.empty() ? "" : ", ") + std::string(difference.setting->key);
    // The line has already gone out by now; the exception reports the mismatch and does not undo
    // the write.
    throw ToolError("verify failed: the device on " + link.port->name() + " answered with other settings (" + keys +
                    ")");
  }
  return text + "verified: the device on " + link.port->name() + " answered with the settings sent\n";
}

}  // namespace

std::string run_ports(bool json) { return ports_text(serial::list_serial_ports(), json); }

std::string ports_text(const std::vector<serial::PortInfo>& ports, bool json) {
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const serial::PortInfo& port : ports) {
      nlohmann::ordered_json entry;
      entry["path"] = port.path;
      entry["usb"] = port.usb;
      // Writes null for an empty string, so each entry carries the same keys whatever the port
      // reports.
      auto optional = [&entry](const char* key, const std::string& value) {
        entry[key] = value.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value);
      };
      optional("stable_path", port.stable_path);
      optional("vendor_id", port.vendor_id);
      optional("product_id", port.product_id);
      optional("manufacturer", port.manufacturer);
      optional("product", port.product);
      optional("serial_number", port.serial_number);
      optional("description", port.description);
      list.push_back(entry);
    }
    // Output is ASCII with two spaces of indent. The replace handler puts a substitute for bytes
    // that are not valid UTF-8, where the default handler would throw.
    return list.dump(2, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
  }
  if (ports.empty()) return "no serial ports found\n";
  std::string text;
  for (const serial::PortInfo& port : ports) {
    text += port.path;
    if (port.usb) text += "  USB " + port.vendor_id + ":" + port.product_id;
    // Walks pointers to the three fields, so no string is copied; empty ones leave no gap in the
    // line.
    for (const std::string* part : {&port.manufacturer, &port.product, &port.description}) {
      if (!part->empty()) text += "  " + escape_bytes(*part);
    }
    if (!port.serial_number.empty()) text += "  serial " + escape_bytes(port.serial_number);
    text += "\n";
    if (!port.stable_path.empty()) text += "  " + port.stable_path + "\n";
  }
  return text;
}

std::string run_read(const LinkRequest& request) {
  Link link = open_link(request);
  const std::string line = serial::read_device_line(*link.port, link.wait, link.trace);
  return library_line_of(line, link.port->name());
}

std::string run_write(const DeviceRequest& request) {
  // Nothing goes to the device, and no port is opened, for a line the
  // library refuses.
  load_settings_from(request.file, LinePick::First);
  // What goes out is the line the library builds, not the text of the file.
  const std::string line = built_settings_line();
  Link link = open_link(request.link);
  return send_line(link, line, request.verify);
}

std::string run_show_device(const LinkRequest& request, bool json, bool show_secrets) {
  const std::string line = run_read(request);
  load_settings_line(line, "the device's line");
  // As show prints a file's line.
  const Snapshot snapshot = read_all_settings();
  const RecordImage image = current_record();
  return json ? show_json(image, snapshot, show_secrets)
              : show_text(snapshot, show_secrets, exactness_notes(image, snapshot)) + reserved_text(image);
}

std::string run_set_device(const DeviceRequest& request, const std::vector<std::string>& changes) {
  std::vector<Change> parsed;
  // All assignments are parsed before the port is opened, so a malformed last one stops the
  // command before any exchange.
  for (const std::string& assignment : changes) parsed.push_back(parse_change(assignment));
  const bool on_terminal = KAVRO_ISATTY(KAVRO_FILENO(stdin)) != 0;
  if (!request.yes && !on_terminal) {
    throw ToolError(ErrorKind::Usage, "set --port writes to the device: give --yes when no terminal can ask");
  }
  Link link = open_link(request.link);
  library_line_of(serial::read_device_line(*link.port, link.wait, link.trace), link.port->name());
  const Snapshot old_settings = read_all_settings();
  // Changes the library's settings only; the device sees nothing until send_line.
  for (const Change& change : parsed) write_setting(*change.setting, change.value);
  const std::string new_line = built_settings_line();
  const std::vector<Difference> found = differences(old_settings, read_all_settings());
  // Judged by settings, not by text, so a change to the value already held sends nothing.
  if (found.empty()) return "the device on " + link.port->name() + " holds these settings already; nothing sent\n";
  write_standard_output(diff_text(found, false), false);
  if (!request.yes) {
    std::cout << "Write these changes to the device on " << link.port->name() << "? [y/N] " << std::flush;
    std::string answer;
    // At end of input the answer stays empty, which counts as no.
    std::getline(std::cin, answer);
    if (answer != "y" && answer != "Y" && answer != "yes") return "nothing sent\n";
  }
  // Verification is always on here, whatever request.verify says.
  return send_line(link, new_line, true);
}

}  // namespace kavro_sp
