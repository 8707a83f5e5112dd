// One command of kavro-sp, the way git lays out its builtin commands: each
// command's file owns its options, its help and its run, and main() only
// finds the command the user named. The rules every command relies on live
// in the host library; what is shared among commands of this tool (the
// change path, the device link, reading files) lives beside this file.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kavro_sp {

// The words of the command line, for messages that must name an argument
// by its position rather than repeat it: any word may be, or hold, a value.
struct CommandLineWords {
  int argc = 0;
  const char* const* argv = nullptr;
  // The tool's own help, taken before parsing: once a command is parsed,
  // the parser answers with that command's.
  std::string tool_help;
};

class Command {
 public:
  virtual ~Command() = default;

  // Adds the command with its options and help to `app`.
  virtual CLI::App& add_to(CLI::App& app) = 0;

  // After the command line is parsed: checks what the parser cannot (a
  // usage ToolError), does the work, and returns the exit status. A
  // failure is thrown, never printed here.
  virtual int run() = 0;

  // The exit status of a failure: 1, or 2 where 1 already means something
  // (diff: the lines differ).
  virtual int failure_status() const { return 1; }
};

// The commands in the order help lists them.
std::vector<std::unique_ptr<Command>> make_commands(const CommandLineWords& words);

std::unique_ptr<Command> show_command(const CommandLineWords& words);
std::unique_ptr<Command> set_command();
std::unique_ptr<Command> new_command(const CommandLineWords& words);
std::unique_ptr<Command> get_command(const CommandLineWords& words);
std::unique_ptr<Command> diff_command(const CommandLineWords& words);
std::unique_ptr<Command> keys_command();
std::unique_ptr<Command> schema_command();
std::unique_ptr<Command> help_command(const CommandLineWords& words);
std::unique_ptr<Command> ports_command();
std::unique_ptr<Command> read_command();
std::unique_ptr<Command> write_command();
std::unique_ptr<Command> backups_command();
std::unique_ptr<Command> restore_command();

}  // namespace kavro_sp
