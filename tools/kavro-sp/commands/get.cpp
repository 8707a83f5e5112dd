// get: single values for scripts, each alone on its line in the form set
// takes, so `kavro-sp set LINE "KEY=$(kavro-sp get LINE KEY)"` changes
// nothing.
#include <set>

#include "atomic_output.h"
#include "command.h"
#include "command_line.h"
#include "host/settings_catalog.h"
#include "host/text_escapes.h"
#include "host/value_reading.h"
#include "tool_error.h"

namespace kavro_sp {

namespace {

// Prints chosen settings of one line as bare values that a script can capture. Parsing fills the
// members that add_to binds, and run then works on them: get_request_of splits the words into a
// file and keys, the catalog resolves each key, and only a request without problems gets as far as
// loading the line. Loading leaves the settings where read_setting finds them, so it has to come
// before the printing loop. The output is built as one text, so a value that cannot be read leaves
// nothing half printed.
class Get : public Command {
 public:
  explicit Get(const CommandLineWords& words) : words_(words) {}

  CLI::App& add_to(CLI::App& app) override {
    command_ = add_command(app, "get", "Print the values of KEYs, each alone on its line, in the form set takes.");
    command_
        .add_option("FILE KEY", words_given_,
                    "the settings line or a device log (default: standard input; the first word is a file "
                    "unless it is a key, so write ./NAME for a file named like one), then the keys")
        .type_name("")
        .required();
    command_.add_flag("--show-secrets", show_secrets_, "print wifi_password; without it, asking for it is an error");
    add_last_flag(command_, pick_);
    command_.footer(command_footer(
        {"Texts come in the form set takes (\\xNN for a byte that is not UTF-8, \\\\ for a backslash), fftscale in "
         "thousandths."},
        {"kavro-sp get examples/device-settings.sp wifi_name mqtt_port",
         "kavro-sp get examples/device-settings.sp --show-secrets wifi_password"},
        kReadHelp));
    return command_.app();
  }

  int run() override {
    // The positional words arrive as one list because the optional file and the keys cannot be
    // told apart until the catalog is asked.
    const GetRequest request = get_request_of(words_given_, show_secrets_);
    refuse_assignment_as_file(request.file, words_);
    // Every key is checked first, and all that is wrong reported at once;
    // only then is the line read.
    std::vector<const kavro_host::Setting*> settings;
    kavro_host::Problems problems;
    std::set<std::string> seen;
    for (const std::string& key : request.keys) {
      const kavro_host::Setting* setting = kavro_host::find_setting(key);
      if (setting == nullptr) {
        problems.add(kavro_host::unknown_key_problem(key), kavro_host::Hint::KeyList);
      } else if (!seen.insert(key).second) {
        problems.add(key + " is asked for twice");
      } else if (setting->secret && !request.show_secrets) {
        // A mask would be read by a script as the value; refusing cannot be.
        problems.add(key + " is secret: add --show-secrets to print it");
      } else {
        // Kept in the order of the command line, which is the order of the printed lines.
        settings.push_back(setting);
      }
    }
    if (!problems.empty()) throw kavro_host::Error(std::move(problems));

    load_settings_from(request.file, pick_);
    std::string text;
    for (const kavro_host::Setting* setting : settings) {
      const kavro_host::SettingValue value = kavro_host::read_setting(*setting);
      // The kind decides which alternative the variant holds: a string for Text, a 64-bit integer
      // for every other kind. std::get throws on a mismatch, so a new kind with another
      // representation needs its own branch here.
      text += setting->kind == kavro_host::SettingKind::Text ? kavro_host::escape_text(std::get<std::string>(value))
                                                             : std::to_string(std::get<std::int64_t>(value));
      text += '\n';
    }
    write_standard_output(text, false);
    return 0;
  }

 private:
  const CommandLineWords& words_;
  CommandOptions command_;
  std::vector<std::string> words_given_;
  bool show_secrets_ = false;
  LinePick pick_ = LinePick::First;
};

}  // namespace

GetRequest get_request_of(const std::vector<std::string>& words, bool show_secrets) {
  GetRequest request;
  request.show_secrets = show_secrets;
  std::size_t first_key = 0;
  // A first word counts as a file only if more words follow and it is no key. "get year" therefore
  // reads standard input, "get a.sp year" reads a.sp, and "get a.sp" alone leaves a.sp as a key,
  // which run reports as unknown.
  if (words.size() > 1 && kavro_host::find_setting(words.front()) == nullptr) {
    request.file = words.front();
    first_key = 1;
  }
  request.keys.assign(words.begin() + static_cast<std::ptrdiff_t>(first_key), words.end());
  if (request.keys.empty()) throw ToolError(ErrorKind::Usage, "get needs at least one KEY");
  return request;
}

std::unique_ptr<Command> get_command(const CommandLineWords& words) { return std::make_unique<Get>(words); }

}  // namespace kavro_sp
