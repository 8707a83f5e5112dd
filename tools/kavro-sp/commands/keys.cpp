// keys: every key with its kind, range, offset and width in the record.

#include "atomic_output.h"
#include "command.h"
#include "command_line.h"
#include "host/json_output.h"
#include "host/text_output.h"

namespace kavro_sp {

namespace {

// Prints the whole key reference as text or JSON; it loads no settings line and opens no port,
// since the list describes the record's layout and not its contents.
class Keys : public Command {
 public:
  CLI::App& add_to(CLI::App& app) override {
    CommandOptions command =
        add_command(app, "keys", "List every key with its kind, range, offset and width in the record.");
    command.add_flag("--json", json_, "write the list as JSON");
    command.footer(command_footer({}, {"kavro-sp keys", "kavro-sp keys --json > keys.json"}, kReadHelp));
    return command.app();
  }

  int run() override {
    // Both forms end up as one string, so the choice of --json changes nothing in how the output
    // is written.
    write_standard_output(json_ ? kavro_host::keys_json() : kavro_host::keys_text(), false);
    return 0;
  }

 private:
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> keys_command() { return std::make_unique<Keys>(); }

}  // namespace kavro_sp
