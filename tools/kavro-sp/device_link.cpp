/*
 * Opens the serial link to a device, reads its settings line, and writes a new one with an
 * optional backup and check. Command line options fill a LinkRequest; open_link completes it from
 * the environment, checks it, chooses a port and returns the Link that read_device_settings and
 * write_to_device work on. Lines are compared by loading them into the settings library, which
 * holds one line's settings at a time, so snapshots are taken between loads. Failures leave as
 * exceptions, and those from sending and checking say whether the device may already have received
 * something.
 */
#include "device_link.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "atomic_output.h"
#include "device_backup.h"
#include "host/diff.h"
#include "host/json_text.h"
#include "host/line_loading.h"
#include "host/record_bytes.h"
#include "host/record_image.h"
#include "host/request_text.h"
#include "host/settings_catalog.h"
#include "host/text_escapes.h"
#include "host/text_output.h"
#include "host/value_reading.h"
#include "line/line_format.h"
#include "messages.h"
#include "port_choice.h"
#include "serial/port_selector.h"
#include "standard_input.h"
#include "tool_error.h"

namespace kavro_sp {

namespace {

using kavro_serial::PortInfo;

constexpr const char* kPortHelp =
    "the device's serial port (/dev/ttyUSB0, /dev/serial/by-id/..., COM3), or the device by its USB "
    "identity: usb:SERIAL (its serial number) or usb:VID:PID (when one port matches; the ports command "
    "shows each port's); default: KAVRO_PORT, which takes the same, else the one USB serial port present";

constexpr const char* kTraceHelp =
    "write the raw bytes of both directions to standard error; the settings line carries the Wi-Fi "
    "password in hexadecimal, so a trace shows it to anyone who can read the hex";

constexpr const char* kRequestHelp =
    "send TEXT first, for devices that send their line on request; \\r, \\n, \\xHH and \\\\ stand for "
    "their bytes";
// For commands that pass RequestSent::AroundTheLine to add_link_options; the others show
// kRequestHelp.
constexpr const char* kRequestAroundTheLineHelp =
    "send TEXT to have the device send its line: before the write (for the backup) and after it (with "
    "--verify); \\r, \\n, \\xHH and \\\\ stand for their bytes";

// Serves both the --baud help and the KAVRO_BAUD error, so the two follow the same table. Rates
// 9600 and 19200 would give "9600, 19200".
std::string baud_rates() {
  std::string text;
  for (const unsigned rate : kavro_host::kBaudRates) text += (text.empty() ? "" : ", ") + std::to_string(rate);
  return text;
}

// The callback keeps a reference to `level` and runs during parsing, after this function has
// returned, so the variable must outlive the parse.
void add_level_option(CommandOptions& command, const char* name, bool& level, const char* help) {
  command
      .add_option_function(
          name,
          [&level](const std::string& value) {
            // The match is exact: "On" or "1" is refused, and `level` keeps its earlier value.
            if (value != "on" && value != "off") throw OptionValueError("must be on or off");
            level = value == "on";
          },
          help)
      .type_name("on|off");
}

// Unset and empty variables both come back as "", and the callers treat both as not given. The
// null test is needed because a std::string cannot be built from a null pointer.
std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string environment_port() { return environment_value("KAVRO_PORT"); }

// Each entry begins with its own line break, so the list can be put straight after a message
// ending in a colon. No ports give an empty string.
std::string port_list(const std::vector<PortInfo>& ports) {
  std::string text;
  for (const PortInfo& port : ports) {
    text += "\n  " + port.path;
    if (port.usb) text += " (USB " + port.vendor_id + ":" + port.product_id + " " + port.product + ")";
  }
  return text;
}

}  // namespace

std::string port_help(bool in_place_of_file) {
  return std::string(kPortHelp) + (in_place_of_file ? "; in place of FILE" : "");
}

// `link` is captured by reference and filled during parsing, so it must still exist then.
// port_given records that the option was typed, which the value alone would not tell for an empty
// argument.
void add_port_option(CommandOptions& command, LinkRequest& link, bool in_place_of_file) {
  command.add_option("--port", link.port, port_help(in_place_of_file))
      .type_name("PORT")
      .each([&link](const std::string&) { link.port_given = true; });
}

// The *_given flags decide whether with_environment may replace a value. Comparing with the
// default would not do: someone who types --baud 115200 must get that rate even when KAVRO_BAUD
// names another.
void add_link_options(CommandOptions& command, LinkRequest& link, RequestSent request) {
  command
      .add_option("--baud", link.baud,
                  "the line's rate in baud: " + baud_rates() + " (default: KAVRO_BAUD, else 115200)")
      .type_name("N")
      .each([&link](const std::string&) { link.baud_given = true; });
  command
      .add_option("--timeout", link.timeout_seconds,
                  "wait at most this long for the device's line, all in all (default 10)")
      .type_name("SECONDS");
  command
      .add_option("--request", link.request,
                  std::string(request == RequestSent::AroundTheLine ? kRequestAroundTheLineHelp : kRequestHelp) +
                      " (default: KAVRO_REQUEST, else none)")
      .type_name("TEXT")
      .each([&link](const std::string&) { link.request_given = true; });
  add_level_option(command, "--dtr", link.dtr, "DTR after opening (default on: many devices send nothing without it)");
  add_level_option(command, "--rts", link.rts, "RTS after opening (default on)");
  command.add_flag("--trace", link.trace, kTraceHelp);
  command.add_flag("--verbose", link.verbose, "name every line skipped while waiting for the settings line");
  // Bound to text rather than a number because port_wait has three cases to tell apart: empty for
  // no flag, "true" for a bare flag, and otherwise the seconds as typed.
  command
      .add_flag("--wait", link.wait,
                "wait for the device to appear (being plugged in, rebooting), at most SECONDS in all (a bare "
                "--wait: 60); without it a device not present is an error")
      .type_name("[=SECONDS]");
}

// Turns the text of --wait into a length and a deadline. The deadline counts from this call, so
// the result should be made just before it is used; checked_link_request calls this only for its
// errors.
PortWait port_wait(const LinkRequest& request) {
  PortWait wait;
  if (request.wait.empty()) return wait;
  wait.seconds = kDefaultWaitSeconds;
  // CLI11 hands a flag given without a value over as "true".
  if (request.wait != "true") {
    const char* text = request.wait.c_str();
    char* end = nullptr;
    wait.seconds = std::strtod(text, &end);
    // The whole text must be a number: "120" leaves `end` on the terminator, while "12s" leaves it
    // on the s and is refused. The negated comparison also refuses "nan", and the upper limit
    // refuses "inf".
    if (end == text || *end != '\0' || !(wait.seconds > 0) || wait.seconds > kLongestWaitSeconds) {
      throw ToolError(ErrorKind::Usage, "--wait takes its SECONDS after '=' (--wait=120), more than 0 and at most " +
                                            std::to_string(static_cast<int>(kLongestWaitSeconds)));
    }
  }
  // The cast is explicit because seconds held as a double do not convert to the clock's own ticks
  // by themselves. 1.5 keeps its half second as far as the clock can express it.
  wait.deadline = kavro_serial::Clock::now() + std::chrono::duration_cast<kavro_serial::Clock::duration>(
                                                   std::chrono::duration<double>(wait.seconds));
  return wait;
}

// The command line wins over the environment, and both win over the search. A name from either is
// returned as given, without looking for it in `present`; the list matters only when both are
// empty.
std::string choose_port(const std::string& requested, const std::string& from_environment,
                        const std::vector<PortInfo>& present) {
  if (!requested.empty()) return requested;
  if (!from_environment.empty()) return from_environment;
  std::vector<PortInfo> usb;
  // Only USB ports count towards the choice: with two built-in ports and one USB port, the USB one
  // is taken. None or several is an error, since a guess could reach the wrong device.
  std::copy_if(present.begin(), present.end(), std::back_inserter(usb), [](const PortInfo& p) { return p.usb; });
  if (usb.size() == 1) return usb.front().path;
  if (usb.empty()) {
    throw ToolError("no USB serial port found; connect the device, or name a port with --port or KAVRO_PORT" +
                    (present.empty() ? std::string() : "; ports present:" + port_list(present)));
  }
  throw ToolError(std::to_string(usb.size()) +
                  " USB serial ports found; name one with --port or KAVRO_PORT:" + port_list(usb));
}

namespace {

// The link asked for, with what the command line left out taken from the
// environment.
LinkRequest with_environment(LinkRequest request) {
  // Works on its own copy, so the caller's request keeps what was typed.
  if (!request.baud_given) {
    if (const std::string baud = environment_value("KAVRO_BAUD"); !baud.empty()) {
      const kavro_host::ParsedNumber number = kavro_host::parse_number(baud);
      // The status is tested first, so the value is used only after a successful parse. The range
      // test precedes the cast to unsigned, which cannot represent a value such as -1.
      if (number.status != kavro_host::NumberStatus::Ok || number.value < 0 || number.value > 4000000 ||
          !kavro_host::is_supported_baud(static_cast<unsigned>(number.value))) {
        throw ToolError(ErrorKind::Usage, "KAVRO_BAUD is not a supported rate (" + baud_rates() + ")");
      }
      request.baud = static_cast<unsigned>(number.value);
    }
  }
  if (!request.request_given) request.request = environment_value("KAVRO_REQUEST");
  return request;
}

}  // namespace

// Opens no port, so a command can call this to have its options refused before it does anything
// else. The result has the environment's values filled in.
LinkRequest checked_link_request(const LinkRequest& asked) {
  LinkRequest request = with_environment(asked);
  // NaN fails the first comparison, and the negation turns that into a refusal.
  if (!(request.timeout_seconds > 0) || request.timeout_seconds > 86400) {
    throw ToolError(ErrorKind::Usage, "--timeout must be more than 0 and at most 86400 seconds");
  }
  if (!kavro_host::is_supported_baud(request.baud)) {
    throw ToolError(ErrorKind::Usage, "--baud " + std::to_string(request.baud) + " is not a supported rate");
  }
  try {
    // The unescaped bytes are dropped here; the call is made for its error, which is given the
    // name of the option or variable the text came from. open_link_to unescapes the text again for
    // use.
    kavro_host::unescape_request(request.request);
  } catch (const kavro_host::Error& error) {
    throw ToolError(ErrorKind::Usage,
                    std::string(request.request_given ? "--request: " : "KAVRO_REQUEST: ") + error.what());
  }
  // Called for its check of --wait alone; the deadline it computes is thrown away.
  port_wait(request);
  return request;
}

// Expects a request that checked_link_request has passed, and a port already chosen. The limits on
// timeout and rate are not tested again here.
Link open_link_to(const LinkRequest& request, const std::string& named, const PortWait& port_wait) {
  kavro_serial::LineWait wait;
  // Rounded to whole milliseconds: 2.5 s becomes 2500.
  wait.timeout = std::chrono::milliseconds(static_cast<long long>(std::llround(request.timeout_seconds * 1000)));
  wait.request = kavro_host::unescape_request(request.request);
  // Left empty without --verbose; wait_for_line tests for that before it suggests the option.
  if (request.verbose) wait.skipped = [](const std::string& sentence) { tell(sentence); };
  kavro_serial::PortOptions options;
  options.baud = request.baud;
  options.dtr = request.dtr;
  options.rts = request.rts;
  // Both branches need one type, so the lambda is wrapped in a Notice; the empty Notice stands for
  // no trace.
  kavro_serial::Trace trace(request.trace ? kavro_serial::Notice([](const std::string& sentence) { tell(sentence); })
                                          : kavro_serial::Notice());
  return Link{open_named_port(named, options, port_wait), std::move(trace), wait};
}

Link open_link(const LinkRequest& asked) {
  const LinkRequest request = checked_link_request(asked);
  // The time allowed by --wait starts here, before the ports are listed, so the listing counts
  // against it.
  const PortWait wait = port_wait(request);
  // Only look at the ports present when the user named none.
  std::vector<PortInfo> present;
  if (request.port.empty() && environment_port().empty()) present = present_ports();
  const std::string named = choose_port(request.port, environment_port(), present);
  try {
    return open_link_to(request, named, wait);
  } catch (const kavro_host::Error& error) {
    if (!request.port.empty()) throw;
    // A port nobody typed is named with where it came from.
    std::vector<std::string> problems = error.problems();
    problems.front() += " (the port named by KAVRO_PORT)";
    throw kavro_host::Error(problems, error.hint());
  }
}

namespace {

// The device's line, or what arrived instead with the option that helps.
// `after_sending`: the host's line has already gone to the device, which the
// message must not let anyone doubt.
std::string wait_for_line(Link& link, const kavro_serial::LineWait& wait, bool after_sending,
                          kavro_serial::Clock::time_point deadline) {
  // Said only to someone at a terminal, so redirected error output does not collect it.
  if (standard_error_is_terminal()) {
    tell("waiting up to " + kavro_host::thousandths_as_scale(wait.timeout.count()) + " s for a settings line on " +
         link.port->name() + "; Ctrl-C stops");
  }
  try {
    return kavro_serial::read_device_line(*link.port, wait, link.trace, deadline);
  } catch (const kavro_serial::SendError& error) {
    // This SendError concerns the request, not the settings line. After a write, the line is
    // already out, so the advice is to read the device back and not simply to try again.
    if (after_sending) {
      throw kavro_host::Error(
          {std::string("verify failed: the line was sent, but the request was not: ") + error.what(),
           "read the device's line with \"kavro-sp read\" to see whether it took the line"});
    }
    throw kavro_host::Error({std::string("the request was not sent: ") + error.what(),
                             "check that the device is on and running, then try again (--timeout gives it longer)"});
  } catch (const kavro_serial::NoLineError& error) {
    std::vector<std::string> problems;
    for (const std::string& problem : error.problems()) {
      problems.push_back(after_sending ? "verify failed: the line was sent, but " + problem : problem);
    }
    // With no request, a copy of the sent line may be the port's echo or the device's true answer,
    // and nothing tells them apart. Asking again gives the device a reason to answer a second
    // time.
    if (wait.request.empty() && error.own_copies() > 0) {
      problems.emplace_back(
          "a device that answers a line only once cannot be told from a port that echoes it: give --request, "
          "so that the device is asked for its line again");
    } else if (wait.request.empty() && error.bytes_seen() == 0) {
      problems.emplace_back("a device that sends its line only when asked needs --request");
    }
    // The hint appears only when lines were skipped and nothing named them; with --verbose on it
    // would be pointless.
    if (error.skipped_lines() > 0 && !wait.skipped) problems.emplace_back("--verbose names the skipped lines");
    throw kavro_host::Error(problems);
  }
}

}  // namespace

// Returns the line as the library builds it from the device's, and leaves those settings loaded.
// The deadline starts at this call.
std::string read_device_settings(Link& link) {
  const std::string line = wait_for_line(link, link.wait, false, kavro_serial::Clock::now() + link.wait.timeout);
  kavro_host::load_exact_line(line, "the line from port " + link.port->name());
  return kavro_host::built_settings_line();
}

void send_settings_line(Link& link, const std::string& line, kavro_serial::Clock::time_point deadline) {
  try {
    kavro_serial::send(*link.port, line, link.trace, deadline);
  } catch (const kavro_serial::SendError& error) {
    const std::string next = "check that the device is on and running, then try again (--timeout gives it longer)";
    // Three outcomes are kept apart by the bytes taken. Of 100 bytes, 0 taken means the device
    // still has its old settings, 40 means part of the line went out, and 100 means all were
    // handed over but their arrival is uncertain.
    if (error.taken() == 0) {
      throw kavro_host::Error({std::string("the settings line was not sent: ") + error.what(),
                               "nothing of it reached the device, whose settings are as they were; " + next});
    }
    throw kavro_host::Error(
        {std::string(error.taken() < error.total() ? "the settings line was not sent whole: "
                                                   : "the settings line may not have reached the device: ") +
             error.what(),
         "the device may hold a part of it; \"kavro-sp read\" shows the settings it holds; " + next});
  }
}

void send_line(Link& link, const std::string& line, bool verify) {
  // The line and its check are one exchange, with one deadline.
  const kavro_serial::Clock::time_point deadline = kavro_serial::Clock::now() + link.wait.timeout;
  // Sending uses up part of the time for the check: with a 10 s timeout, a send lasting 2 s leaves
  // 8 s for the answer. An exception here skips the "sent" message below.
  send_settings_line(link, line, deadline);
  // Said at once: whatever the check finds, the line has reached the device.
  write_standard_output("sent the settings line to " + link.port->name() + "\n", false);
  if (!verify) return;
  check_answer(link, line, deadline);
  write_standard_output("verified: the device on " + link.port->name() + " answered with the settings sent\n", false);
}

// Reads the device's answer to `line`, which must have been sent already, and compares settings.
// It returns quietly when they agree and throws when they differ.
void check_answer(Link& link, const std::string& line, kavro_serial::Clock::time_point deadline) {
  // A copy, so own_line does not linger in link.wait for later reads.
  kavro_serial::LineWait wait = link.wait;
  wait.own_line = line.substr(0, kavro::kLineDigitsEnd);
  const std::string answer = wait_for_line(link, wait, true, deadline);
  kavro_host::load_exact_line(answer, "the line from port " + link.port->name());
  // The answer is loaded and captured first, then the sent line, so that the sent line is the one
  // left in the library. The arguments of differences still run from sent to answered, as the
  // message says.
  const kavro_host::Snapshot answered = kavro_host::read_all_settings();
  kavro_host::load_exact_line(line, "the line sent");
  const std::vector<kavro_host::Difference> differ = kavro_host::differences(kavro_host::read_all_settings(), answered);
  if (!differ.empty()) {
    std::vector<std::string> problems = {"verify failed: the line was sent, but the device on " + link.port->name() +
                                         " answered with other settings (sent -> answered):"};
    std::string text = kavro_host::diff_text(differ, false);
    // Cuts the text into one problem per line: "a\nb\n" gives "  a" and "  b". Each pass erases
    // the line it took together with its break, which ends the loop.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
      problems.push_back("  " + text.substr(0, end));
      text.erase(0, end + 1);
    }
    problems.emplace_back("the device may not have taken the line: read it back with \"kavro-sp read\"");
    throw kavro_host::Error(problems);
  }
}

// Loads each line in turn and captures it before the next load overwrites it. `after` is what
// stays loaded in the library.
DeviceChange device_change(const std::string& before, const std::string& after) {
  DeviceChange change;
  kavro_host::load_exact_line(before, "the device's line");
  const kavro_host::Snapshot old_settings = kavro_host::read_all_settings();
  // Must come from the same load as old_settings, since hidden_differences is given the record and
  // the snapshot as a pair for each side.
  const kavro_host::RecordImage old_image = kavro_host::current_record();
  kavro_host::load_exact_line(after, "the line to write");
  const kavro_host::Snapshot new_settings = kavro_host::read_all_settings();
  const kavro_host::RecordImage new_image = kavro_host::current_record();
  change.settings = kavro_host::differences(old_settings, new_settings);
  change.hidden = kavro_host::hidden_differences(old_image, old_settings, new_image, new_settings);
  return change;
}

std::string differences_text(const std::string& before, const std::string& after) {
  const DeviceChange change = device_change(before, after);
  return kavro_host::diff_text(change.settings, false) + kavro_host::hidden_diff_text(change.hidden, false);
}

// Goes through comparison, question, backup and sending in that order. An empty `before` skips the
// comparison and the question. Returns 0 when the line was sent or was not needed, and
// kDeclinedStatus when the user said no; failures are thrown.
int write_to_device(Link& link, const std::string& before, const std::string& line, const DeviceWrite& how) {
  const std::string port = link.port->name();
  // Compares text, not settings, so both lines should be in the form the library builds. The same
  // digits in another case would count as a change and be sent.
  if (how.skip_when_same && !before.empty() && line == before) {
    write_standard_output("the device on " + port + " holds these settings already; nothing sent\n", false);
    return 0;
  }
  if (!before.empty() && how.show_differences) {
    const std::string differences = differences_text(before, line);
    // Looked at only when differences are shown, so the question never appears without the changes
    // it refers to.
    if (how.ask) {
      // The question and what it is about go where the user sees them,
      // whatever standard output is redirected to.
      std::fputs(differences.c_str(), stderr);
      if (!ask_yes_no("Write these changes to the device on " + port + "? [y/N] ")) {
        tell("nothing sent: the write was declined");
        // Leaves before the backup step, so a declined write saves no file and sends nothing.
        return kDeclinedStatus;
      }
    } else {
      write_standard_output(differences, false);
    }
  }
  if (how.backup) {
    // Saved before a byte goes out: a write whose way back cannot be kept
    // is not made.
    std::filesystem::path backup = save_backup(device_name(port, before), before, line);
    // make_preferred rewrites the separators in the local path to the platform's own, for display;
    // the file is already saved.
    write_standard_output("saved the device's line before this write to " + backup.make_preferred().string() + "\n",
                          false);
  }
  send_line(link, line, how.verify);
  return 0;
}

// The parser writes through the reference, so `no_backup` must last until parsing is done.
void add_no_backup_flag(CommandOptions& command, bool& no_backup) {
  command.add_flag("--no-backup", no_backup,
                   "write without saving the device's line first (see \"kavro-sp help backups\")");
}

std::string ports_text(const std::vector<PortInfo>& ports, bool json) {
  if (json) {
    // In ASCII alone: a port's USB strings come from the device and need
    // not be UTF-8, and a script's reader may take only ASCII.
    kavro_host::JsonLayout list;
    list.open_array();
    for (const PortInfo& port : ports) {
      list.open_object();
      // member is handed finished JSON text: strings are quoted first, while true, false and null
      // go in bare.
      list.member("path", kavro_host::json_ascii_quoted(port.path));
      // Needs the whole list as well as the port, because whether an identity singles out one port
      // depends on the others present.
      list.member("selector", kavro_host::json_ascii_quoted(kavro_serial::selector_for(port, ports)));
      list.member("usb", port.usb ? "true" : "false");
      // An absent value becomes null instead of a missing key, so each object has the same
      // members.
      const auto optional = [&list](const char* key, const std::string& value) {
        list.member(key, value.empty() ? "null" : kavro_host::json_ascii_quoted(value));
      };
      optional("stable_path", port.stable_path);
      optional("vendor_id", port.vendor_id);
      optional("product_id", port.product_id);
      optional("manufacturer", port.manufacturer);
      optional("product", port.product);
      optional("serial_number", port.serial_number);
      optional("description", port.description);
      list.close();
    }
    list.close();
    return list.text();
  }
  if (ports.empty()) return "no serial ports found\n";
  std::string text;
  for (const PortInfo& port : ports) {
    text += port.path;
    if (port.usb) text += "  USB " + port.vendor_id + ":" + port.product_id;
    // Empty parts are passed over, so no stray spaces appear. These strings are escaped because
    // they come from the device and could otherwise break the layout.
    for (const std::string* part : {&port.manufacturer, &port.product, &port.description}) {
      if (!part->empty()) text += "  " + kavro_host::escape_text(*part);
    }
    if (!port.serial_number.empty()) text += "  serial " + kavro_host::escape_text(port.serial_number);
    text += "\n";
    if (!port.stable_path.empty()) text += "  " + port.stable_path + "\n";
    // The name that outlasts a replug, where the path is not it.
    if (const std::string selector = kavro_serial::selector_for(port, ports); selector != port.path) {
      text += "  --port " + kavro_host::escape_text(selector) + "\n";
    }
  }
  return text;
}

}  // namespace kavro_sp
