// The command line: which command, with which files, changes and options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "device_commands.h"
#include "get_command.h"

namespace kavro_sp {

enum class CommandName { Show, Set, New, Diff, Keys, Get, Ports, Read, Write };

struct Arguments {
  CommandName command = CommandName::Show;
  ShowRequest show;
  ChangeRequest change;
  std::string output = "-";  // set, new and read: "-" for standard output
  bool force = false;        // set and new: replace a read-only OUT
  DiffRequest diff;
  GetRequest get;
  bool keys_json = false;
  DeviceRequest device;  // ports, read, write; show and set with --port
};

struct ParsedArguments {
  std::optional<Arguments> arguments;  // empty when parsing already ended the run
  int exit_code = 0;                   // for that case: 0 after --help or --version, 2 for a usage error
};

// Parses the command line. Help and version go to standard output; a usage
// error goes to standard error as one message and a hint.
ParsedArguments parse_arguments(int argc, const char* const* argv);

}  // namespace kavro_sp
