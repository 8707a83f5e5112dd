// schema: the JSON Schema of the settings file show --json writes.

#include "atomic_output.h"
#include "command.h"
#include "command_line.h"
#include "host/json_format.h"
#include "host/settings_schema.h"

namespace kavro_sp {

namespace {

// Prints the JSON Schema that describes the settings file. It binds no options and keeps no
// members, so run depends on nothing from the command line.
class Schema : public Command {
 public:
  CLI::App& add_to(CLI::App& app) override {
    CommandOptions command = add_command(
        app, "schema", "Print the JSON Schema (draft 2020-12) of the settings file that show --json writes.");
    // The schema's file name is taken from the host library's constant and not typed into the
    // text, so this help cannot drift away from it.
    command.footer(command_footer(
        {"Every key with its kind, range, place in the record and description, the masked secret, the record "
         "bytes and the format's version. show --json names the schema as \"$schema\": \"" +
             std::string(kavro_host::kSettingsSchemaName) +
             "\", the file installed in share/kavro-sp/, so an editor that finds it beside the file checks and "
             "completes the file as it is typed.",
         "A schema cannot count a text's bytes after its escapes, tell 2027.0 from 2027, or see a key given twice: "
         "set --from and new --from still refuse those."},
        {"kavro-sp schema > settings.schema.json"}, kReadHelp));
    return command.app();
  }

  int run() override {
    // No settings line is loaded first: the schema describes the format, not the values of a
    // particular record.
    write_standard_output(kavro_host::settings_schema_json(), false);
    return 0;
  }
};

}  // namespace

std::unique_ptr<Command> schema_command() { return std::make_unique<Schema>(); }

}  // namespace kavro_sp
