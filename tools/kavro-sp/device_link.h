// What the commands that talk to the device share: the port and the link's
// options, choosing and opening the port, reading the device's line, and
// sending a line with its check.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "command_options.h"
#include "host/baud_rates.h"
#include "host/diff.h"
#include "host/record_bytes.h"
#include "port_choice.h"
#include "serial/link.h"
#include "serial/serial_port.h"

namespace kavro_sp {

// The link as the command line asks for it; what it leaves out comes from
// the environment (KAVRO_PORT, KAVRO_BAUD, KAVRO_REQUEST), then defaults.
struct LinkRequest {
  std::string port;  // --port; empty: KAVRO_PORT, else the one USB serial port
  bool port_given = false;
  unsigned baud = kavro_host::kDefaultBaudRate;
  bool baud_given = false;
  double timeout_seconds = 10;
  std::string request;  // as typed, with its escapes; empty: none
  bool request_given = false;
  bool dtr = true;
  bool rts = true;
  bool trace = false;
  bool verbose = false;
  // --wait: "" when not given, "true" for a bare --wait, else its SECONDS.
  std::string wait;
};

// Adds --port to `command`; `in_place_of_file`: show and set, which take
// --port or a FILE.
void add_port_option(CommandOptions& command, LinkRequest& link, bool in_place_of_file);

// The help of --port.
std::string port_help(bool in_place_of_file);

// When a command sends the request text: before it waits for the device's
// line (read, show, set), or around its own line, to have the device send
// the line it holds before the write and the one it holds after it (write).
enum class RequestSent { BeforeReading, AroundTheLine };

// Adds the link's options (--baud, --timeout, --request, --dtr, --rts,
// --trace, --verbose, --wait).
void add_link_options(CommandOptions& command, LinkRequest& link, RequestSent request = RequestSent::BeforeReading);

// The wait --wait asks for, its deadline counted from now. Throws a usage
// ToolError for a wait that is no number of seconds.
PortWait port_wait(const LinkRequest& request);

// The link's options checked, with what the command line left out taken
// from the environment. Throws a usage ToolError.
LinkRequest checked_link_request(const LinkRequest& request);

// An open port with what every command needs beside it.
struct Link {
  std::unique_ptr<kavro_serial::SerialPort> port;
  kavro_serial::Trace trace;
  kavro_serial::LineWait wait;
};

// Checks the link's options (a usage ToolError), chooses the port and
// opens it.
Link open_link(const LinkRequest& request);

// Opens the port `named` names (a path or a selector) with the link's
// options, already checked; waits for it by `wait`.
Link open_link_to(const LinkRequest& checked, const std::string& named, const PortWait& wait);

// The port to use: `requested` (--port), else `from_environment`
// (KAVRO_PORT), else the one USB serial port among `present`. With none or
// several it throws a ToolError that lists them. Nothing is ever sent to a
// port to find out what is on it.
std::string choose_port(const std::string& requested, const std::string& from_environment,
                        const std::vector<kavro_serial::PortInfo>& present);

// Waits for the device's settings line and has the library take it; returns
// the line as the library builds it, CR LF included.
std::string read_device_settings(Link& link);

// Sends `line` (the library's, CR LF included) and says so on standard
// output; with `verify`, waits for the device's line and compares settings,
// not bytes (the case of the digits may differ), and says what it found: a
// mismatch names each setting with both values, the secret masked. Leaves
// the library holding the line sent.
void send_line(Link& link, const std::string& line, bool verify);

// send_line's parts, saying nothing when they succeed, each by `deadline`,
// which a line and its check share. Sends `line`, or throws an Error saying
// how much of it left and what to do:
void send_settings_line(Link& link, const std::string& line, kavro_serial::Clock::time_point deadline);
// Waits for the device's answer to `line` and throws an Error naming each
// setting that differs.
void check_answer(Link& link, const std::string& line, kavro_serial::Clock::time_point deadline);

// What a write of `after` over `before` changes: the settings, and the
// bytes no setting shows. Leaves the library holding `after`.
struct DeviceChange {
  std::vector<kavro_host::Difference> settings;
  std::vector<kavro_host::HiddenDifference> hidden;
};
DeviceChange device_change(const std::string& before, const std::string& after);

// The differences between two lines, every byte counted, as diff prints
// them. Leaves the library holding `after`.
std::string differences_text(const std::string& before, const std::string& after);

// How a command writes to the device.
struct DeviceWrite {
  bool ask = true;     // show the differences and ask first (set --port, restore without --yes)
  bool backup = true;  // save the device's line first (not with --no-backup)
  bool verify = true;  // read the device's line back and compare
  bool show_differences = true;
  bool skip_when_same = true;  // nothing to send when the device holds the line already
};

// The exit status of a write declined at the question: neither a success
// nor an error, so that a script can tell it from both.
inline constexpr int kDeclinedStatus = 3;

// Writes `line` to the device whose line was `before` (both CR LF
// included): the differences (every byte counted; on standard error when
// asking, where the user sees them whatever standard output is), the
// question, the backup of `before`, the line, the check. Returns the exit
// status: 0, or kDeclinedStatus. When `line` is `before` nothing is sent.
int write_to_device(Link& link, const std::string& before, const std::string& line, const DeviceWrite& how);

// Adds --no-backup to a command that writes to the device.
void add_no_backup_flag(CommandOptions& command, bool& no_backup);

// What ports prints: a line or two per port, or a JSON array.
std::string ports_text(const std::vector<kavro_serial::PortInfo>& ports, bool json);

}  // namespace kavro_sp
