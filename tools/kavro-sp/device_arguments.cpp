/*
 * Declares the ports, read and write subcommands, and the options shared by commands that talk to
 * a device, on a CLI11 app. Options are bound by reference to the caller's request and output
 * string, so their values arrive only when the app parses, and both objects must outlive that
 * parse. Nothing here opens a port or a file. The link options go through one helper, so the
 * commands that use it take the same names and help.
 */
#include "device_arguments.h"

#include <CLI/CLI.hpp>

#include "serial/serial_port.h"

namespace kavro_sp {

namespace {

constexpr const char* kPortHelp =
    "the device's serial port (/dev/ttyUSB0, /dev/serial/by-id/..., COM3); default: KAVRO_PORT, "
    "else the one USB serial port present";

constexpr const char* kTraceHelp =
    "write the raw bytes of both directions to standard error; the settings line carries the Wi-Fi "
    "password in hexadecimal, so a trace shows it to anyone who can read the hex";

constexpr const char* kRequestHelp =
    "send TEXT first, for devices that send their line on request; \\r, \\n, \\xHH and \\\\ stand for "
    "their bytes";

// Builds the list for the help text from serial::kBaudRates, so the help follows that table when
// it changes. The separator goes before each rate but the first: 1200 and 9600 would give "1200,
// 9600".
std::string baud_rates() {
  std::string text;
  for (const unsigned rate : serial::kBaudRates) text += (text.empty() ? "" : ", ") + std::to_string(rate);
  return text;
}

// Writes `level` only when the option is given, so otherwise it keeps the value it had. The lambda
// holds a reference to `level` and the bare pointer `name`, so both must live until parsing is
// over; the callers here pass string literals.
void add_level_option(CLI::App& command, const char* name, bool& level, const char* help) {
  command
      .add_option_function<std::string>(
          name,
          [&level, name](const std::string& value) {
            // The match is exact: "ON" or "1" is refused like any other word, before `level` is
            // touched.
            if (value != "on" && value != "off") throw CLI::ValidationError(name, "must be on or off");
            level = value == "on";
          },
          help)
      ->type_name("on|off");
}

// Sets no defaults: an option that is not given leaves its field of `link` alone. A default named
// in the help text has to agree with what the field held before, or with what later code puts
// there.
void add_link_options(CLI::App& command, LinkRequest& link, bool reads) {
  command.add_option("--baud", link.baud, "the line's rate in baud: " + baud_rates() + " (default 115200)")
      ->type_name("N");
  if (reads) {
    command
        .add_option("--timeout", link.timeout_seconds,
                    "wait at most this long for the device's line, all in all (default 10)")
        ->type_name("SECONDS");
  }
  command.add_option("--request", link.request, kRequestHelp)->type_name("TEXT");
  add_level_option(command, "--dtr", link.dtr, "DTR after opening (default on: many devices send nothing without it)");
  add_level_option(command, "--rts", link.rts, "RTS after opening (default on)");
  command.add_flag("--trace", link.trace, kTraceHelp);
  command.add_flag("--verbose", link.verbose, "name every line skipped while waiting for the settings line");
}

}  // namespace

// read and write bind the same request.link, so the subcommand that was parsed tells whose options
// it holds. The returned pointers belong to `app` and are valid no longer than it.
DeviceCommands add_device_commands(CLI::App& app, DeviceRequest& request, std::string& output) {
  DeviceCommands commands{};
  commands.ports = app.add_subcommand(
      "ports",
      "List the serial ports present: path, USB vendor:product id, manufacturer, product, serial number, "
      "and on Linux the stable /dev/serial/by-id/ name.");
  commands.ports->add_flag("--json", request.json, "one JSON array instead, a member per port");

  commands.read = app.add_subcommand(
      "read",
      "Wait for the device's settings line and print it as the library builds it (549 characters, CR LF "
      "included). Junk and lines that are not a valid settings line are skipped.");
  commands.read->add_option("--port", request.link.port, kPortHelp)->type_name("PORT");
  add_link_options(*commands.read, request.link, true);
  commands.read
      ->add_option("-o,--output", output,
                   "write the line to OUT instead of standard output; OUT is replaced atomically")
      ->type_name("OUT");

  commands.write = app.add_subcommand(
      "write",
      "Send a settings line to the device: the library checks it first, and nothing is sent for a line it "
      "refuses.");
  // FILE is not marked as required, so a command line without it still parses and leaves
  // request.file as it was.
  commands.write->add_option("FILE", request.file, "the settings line or a device log (default: standard input)");
  commands.write->add_option("--port", request.link.port, kPortHelp)->type_name("PORT");
  commands.write->add_flag("--verify", request.verify,
                           "then read the device's line back (on --request, if given) and compare its settings; "
                           "the line echoed back by a port is not taken as the device's answer");
  // write takes --timeout as well, because --verify waits for a line from the device.
  add_link_options(*commands.write, request.link, true);
  commands.write->footer(
      "With --verify, a port or device that echoes hands the line sent straight back, and that copy cannot\n"
      "be told from the device's answer, so the device must send its line once more: on --request, or\n"
      "when it sends its line by itself.\n");
  return commands;
}

void add_port_options(CLI::App& command, DeviceRequest& request, bool asks_before_writing) {
  // The help needs a std::string first, since two C strings cannot be joined with +. The callback
  // records that --port was given, which an empty or preset port field could not show by itself.
  command.add_option("--port", request.link.port, std::string(kPortHelp) + "; in place of FILE")
      ->type_name("PORT")
      ->each([&request](const std::string&) { request.port_given = true; });
  add_link_options(command, request.link, true);
  if (asks_before_writing) {
    command.add_flag("--yes", request.yes,
                     "with --port: write without asking (the differences are printed all the same)");
  }
}

}  // namespace kavro_sp
