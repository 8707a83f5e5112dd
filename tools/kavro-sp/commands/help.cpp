// help: the help of kavro-sp or of one command; --all, the whole manual.
#include <algorithm>
#include <cstdio>

#include "atomic_output.h"
#include "command.h"
#include "command_line.h"
#include "host/text_output.h"

namespace kavro_sp {

namespace {

// Prints the tool's own help, the help of one command, or both for every command with the key
// reference after them. The top-level text comes ready-made in the command-line words, while the
// texts of the commands are produced on demand from the parser that add_to remembers. For that
// reason add_to has to run before run, and the parser has to live until run is done.
class Help : public Command {
 public:
  explicit Help(const CommandLineWords& words) : words_(words) {}

  CLI::App& add_to(CLI::App& app) override {
    app_ = &app;
    CommandOptions command = add_command(app, "help", "Print the help of kavro-sp or of one COMMAND.");
    command.add_option("COMMAND", topic_, "the command to explain").type_name("");
    command.add_flag("--all", all_, "print the whole manual: this help, every command's and the key reference");
    command.footer(command_footer({}, {"kavro-sp help set", "kavro-sp help --all > kavro-sp.txt"},
                                  "Exit status: 0 on success, 1 on an error, 2 on a wrong command line or a COMMAND "
                                  "kavro-sp does not have."));
    return command.app();
  }

  int run() override {
    const std::string& tool_help = words_.tool_help;
    const std::vector<std::string> commands = command_names(*app_);
    // --all is tested first, so a COMMAND given with it is neither looked up nor reported when
    // unknown.
    if (all_) {
      // The manual page is made from this text (help2man): a heading per
      // command, then the key reference.
      std::string text = tool_help;
      for (const std::string& name : commands) text += "\nCommand " + name + ":\n" + command_help(*app_, name);
      write_standard_output(text + "\nKey reference:\n" + kavro_host::keys_text(), false);
      return 0;
    }
    if (topic_.empty()) {
      write_standard_output(tool_help, false);
      return 0;
    }
    // The views point into the strings of commands, which must stay alive and unchanged while
    // names is in use.
    const std::vector<std::string_view> names(commands.begin(), commands.end());
    if (std::find(names.begin(), names.end(), topic_) == names.end()) {
      std::fputs(unknown_command_text(topic_, names, words_).c_str(), stderr);
      // An unknown topic is answered here and not thrown, with the status the help text promises
      // for a wrong command line.
      return 2;
    }
    write_standard_output(command_help(*app_, topic_), false);
    return 0;
  }

 private:
  const CommandLineWords& words_;
  CLI::App* app_ = nullptr;
  std::string topic_;
  bool all_ = false;
};

}  // namespace

std::unique_ptr<Command> help_command(const CommandLineWords& words) { return std::make_unique<Help>(words); }

}  // namespace kavro_sp
