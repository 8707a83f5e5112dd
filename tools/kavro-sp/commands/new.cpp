// new: the settings line of the zeroed record with the changes asked for.

#include "change_path.h"
#include "command.h"
#include "command_line.h"
#include "host/line_loading.h"

namespace kavro_sp {

namespace {

// Builds a settings line from nothing but the zeroed record and the changes given. The changes are
// gathered and prepared first, then the zeroed record is loaded, and apply_changes works on that
// loaded record, so the load must stand between the two.
class New : public Command {
 public:
  CLI::App& add_to(CLI::App& app) override {
    command_ = add_command(app, "new", "Write the settings line of the zeroed record with these changes.");
    command_.add_option("KEY=VALUE", words_given_, "the changes").type_name("");
    add_change_options(command_, options_, "write the line to OUT instead of standard output (see below)");
    command_.footer(command_footer({set_values_help()},
                                   {"kavro-sp new pm_name=FM-0001 ubloxbaudrate=0x2580 -o fresh.sp",
                                    "kavro-sp new --from settings.json -o copy.sp"},
                                   kReadHelp));
    return command_.app();
  }

  int run() override {
    // Index 0 makes every positional word a change, since new has no FILE to skip.
    options_.assignments = assignments_of(words_given_, 0, "new");
    // False because no settings line is taken from standard input here.
    const PreparedChanges prepared = prepare_changes(options_, false);
    kavro_host::load_zeroed_record();
    // An empty LoadedInput says that the line comes from no file.
    deliver_line(apply_changes(prepared), options_, LoadedInput{});
    return 0;
  }

 private:
  CommandOptions command_;
  std::vector<std::string> words_given_;
  ChangeOptions options_;
};

}  // namespace

std::unique_ptr<Command> new_command(const CommandLineWords&) { return std::make_unique<New>(); }

}  // namespace kavro_sp
