// kavro-sp: the command-line host of KAVRO_USBinterface.
#include <iostream>

#include "arguments.h"
#include "atomic_output.h"
#include "commands.h"
#include "device_commands.h"
#include "secret_input.h"
#include "tool_error.h"
#include "utf8_arguments.h"

namespace {

using kavro_sp::CommandName;

// diff answers 1 for "the lines differ", so its errors need another status,
// 2, as diff's own.
int status_for(const kavro_sp::ToolError& error, CommandName command) {
  if (error.kind() == kavro_sp::ErrorKind::Usage || command == CommandName::Diff) return 2;
  return 1;
}

void deliver_line(const kavro_sp::ChangeResult& result, const kavro_sp::Arguments& arguments) {
  if (arguments.output == "-") {
    kavro_sp::write_standard_output(result.line, true);
    return;
  }
  kavro_sp::OutputOptions options;
  options.force = arguments.force;
  options.input = result.input.identity;
  options.input_name = result.input.name;
  options.input_other_lines = result.input.other_lines;
  kavro_sp::write_output_file(arguments.output, result.line, options);
}

int run(const kavro_sp::Arguments& arguments) {
  switch (arguments.command) {
    case CommandName::Show:
      kavro_sp::write_standard_output(
          arguments.device.port_given
              ? kavro_sp::run_show_device(arguments.device.link, arguments.show.json, arguments.show.show_secrets)
              : kavro_sp::run_show(arguments.show),
          false);
      return 0;
    case CommandName::Set:
      if (arguments.device.port_given) {
        std::vector<std::string> changes = arguments.change.changes;
        if (arguments.change.wifi_password_from_stdin) {
          // The device's changes are checked as words; this one never is
          // shown, as no value is.
          const kavro_sp::Change password = kavro_sp::read_wifi_password();
          changes.push_back(std::string(password.setting->key) + "=" + std::get<std::string>(password.value));
        }
        kavro_sp::write_standard_output(kavro_sp::run_set_device(arguments.device, changes), false);
        return 0;
      }
      [[fallthrough]];
    case CommandName::New:
      deliver_line(kavro_sp::run_change(arguments.change), arguments);
      return 0;
    case CommandName::Diff: {
      const kavro_sp::DiffResult result = kavro_sp::run_diff(arguments.diff);
      kavro_sp::write_standard_output(result.text, false);
      return result.differ ? 1 : 0;
    }
    case CommandName::Keys:
      kavro_sp::write_standard_output(kavro_sp::run_keys(arguments.keys_json), false);
      return 0;
    case CommandName::Get:
      kavro_sp::write_standard_output(kavro_sp::run_get(arguments.get), false);
      return 0;
    case CommandName::Ports:
      kavro_sp::write_standard_output(kavro_sp::run_ports(arguments.device.json), false);
      return 0;
    case CommandName::Read:
      // A line read from the device comes from no file: OUT is written by
      // the same rules as set's.
      deliver_line({kavro_sp::run_read(arguments.device.link), {}}, arguments);
      return 0;
    case CommandName::Write:
      kavro_sp::write_standard_output(kavro_sp::run_write(arguments.device), false);
      return 0;
  }
  return 2;
}

}  // namespace

int main(int raw_argc, char** raw_argv) {
  const kavro_sp::Utf8Arguments utf8(raw_argc, raw_argv);
  const int argc = utf8.count();
  const char* const* argv = utf8.values();
  const kavro_sp::ParsedArguments parsed = kavro_sp::parse_arguments(argc, argv);
  if (!parsed.arguments) return parsed.exit_code;
  try {
    return run(*parsed.arguments);
  } catch (const kavro_sp::ToolError& error) {
    // Messages are made to name keys and arguments, never values, so they
    // are printed as they are. A message of several problems gets the
    // tool's name on each line.
    std::string message = error.what();
    for (std::size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at + 1)) {
      message.insert(at + 1, "kavro-sp: ");
    }
    std::cerr << "kavro-sp: " << message << "\n";
    return status_for(error, parsed.arguments->command);
  } catch (const std::exception& error) {
    std::cerr << "kavro-sp: " << error.what() << "\n";
    return status_for(kavro_sp::ToolError(error.what()), parsed.arguments->command);
  }
}
