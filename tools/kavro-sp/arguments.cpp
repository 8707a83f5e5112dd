#include "arguments.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "KAVRO_USBinterface.h"
#include "kavro_sp_version.h"
#include "library_version.h"
#include "settings_view.h"
#include "text_output.h"
#include "tool_error.h"
#include "value_parsing.h"

namespace kavro_sp {

namespace {

constexpr const char* kToolDescription =
    "kavro-sp reads, changes and compares the settings line of a KAVRO field measuring device\n"
    "(\"SP#\", 544 hexadecimal digits, CR LF), through the KAVRO_USBinterface library.\n"
    "A FILE may be a device log: the first line that begins with \"SP#\" is the settings line.\n"
    "FILE \"-\", or none, is standard input.";

constexpr const char* kToolFooter =
    "Examples:\n"
    "  kavro-sp show examples/device-settings.sp\n"
    "  kavro-sp show --json device-log.txt\n"
    "  kavro-sp set examples/device-settings.sp timezone=-5 wifi_name=SiteNet-7 -o new.sp\n"
    "  kavro-sp new pm_name=FM-0001 ubloxbaudrate=0x2580\n"
    "  kavro-sp diff old.sp new.sp\n"
    "  kavro-sp keys\n"
    "Exit status: 0 on success, 1 on an error (diff: 1 when the lines differ, 2 on an error),\n"
    "2 on a wrong command line.\n";

constexpr const char* kValuesHelp =
    "Numbers are decimal or hexadecimal after 0x; \"kavro-sp keys\" lists every key with its range.\n"
    "Texts are stored byte for byte. Nothing is written unless every change is valid.\n";

// The tool's version and that of the library it has loaded; a library that
// does not tell is named by the version the tool was built with.
std::string version_text() {
  std::string library = loaded_library_version();
  if (library.empty())
    library = std::string(KAVRO_USBINTERFACE_VERSION) + " (built with; the loaded library does not say)";
  return std::string("kavro-sp ") + KAVRO_SP_VERSION + "\nKAVRO_USBinterface " + library;
}

// Takes words[first..] as KEY=VALUE changes. A word without '=' is not
// repeated in the message: it may be a password typed after
// "wifi_password" with a blank instead of '='.
void collect_changes(const std::vector<std::string>& words, std::size_t first, const char* command,
                     ChangeRequest& request) {
  for (std::size_t i = first; i < words.size(); ++i) {
    if (!is_assignment(words[i])) {
      throw ToolError(ErrorKind::Usage,
                      "argument " + std::to_string(i + 1) + " after \"" + command + "\" is not of the form KEY=VALUE");
    }
    request.changes.push_back(words[i]);
  }
}

// set takes an optional FILE before its changes; a change always holds an
// '=', a file name here never does.
void split_file_and_changes(const std::vector<std::string>& words, ChangeRequest& request) {
  std::size_t first_change = 0;
  if (!words.empty() && !is_assignment(words.front())) {
    request.file = words.front();
    first_change = 1;
  }
  collect_changes(words, first_change, "set", request);
}

}  // namespace

ParsedArguments parse_arguments(int argc, const char* const* argv) {
  CLI::App app{kToolDescription, "kavro-sp"};
  app.footer(kToolFooter);
  app.set_version_flag("--version", version_text());
  app.require_subcommand(1);
  // CLI11 takes "/name" for an option on Windows by default; there it is as
  // likely a path from the root of the drive (or, under Wine, a Unix path).
  app.allow_windows_style_options(false);

  Arguments arguments;

  CLI::App* show = app.add_subcommand("show", "Print every setting of a settings line, grouped and aligned.");
  show->add_option("FILE", arguments.show.file, "the settings line or a device log (default: standard input)");
  show->add_flag("--json", arguments.show.json,
                 "one JSON object instead: numbers as numbers, texts as strings with every byte outside "
                 "printable ASCII escaped as \\u00XX");
  show->add_flag("--show-secrets", arguments.show.show_secrets, "show wifi_password instead of ********");
  show->footer(
      "fftscale is shown in thousandths, as the library hands it out, and as the scale it stands for.\n"
      "wifi_password is shown as ******** unless --show-secrets is given; an empty one stays empty.\n");

  std::vector<std::string> set_words;
  CLI::App* set =
      app.add_subcommand("set", "Change settings and write the new settings line (549 characters, CR LF included).");
  set->add_option("FILE KEY=VALUE", set_words,
                  "the settings line or a device log (default: standard input), "
                  "then the changes")
      ->type_name("");
  set->add_option("-o,--output", arguments.output,
                  "write the line to OUT instead of standard output; OUT is replaced atomically")
      ->type_name("OUT");
  set->footer(kValuesHelp);

  std::vector<std::string> new_words;
  CLI::App* make_new = app.add_subcommand("new", "Write the settings line of the zeroed record with these changes.");
  make_new->add_option("KEY=VALUE", new_words, "the changes")->type_name("");
  make_new
      ->add_option("-o,--output", arguments.output,
                   "write the line to OUT instead of standard output; OUT is replaced atomically")
      ->type_name("OUT");
  make_new->footer(kValuesHelp);

  CLI::App* diff = app.add_subcommand("diff",
                                      "Print the settings in which two lines differ, as \"key: old -> new\".\n"
                                      "Exit status 0 when none differ, 1 when some do, 2 on an error, as diff has it.");
  diff->add_option("A", arguments.diff.old_file, "the old line or device log (\"-\": standard input)")->required();
  diff->add_option("B", arguments.diff.new_file, "the new line or device log (\"-\": standard input)")->required();
  diff->add_flag("--show-secrets", arguments.diff.show_secrets, "show wifi_password instead of ********");

  CLI::App* keys = app.add_subcommand("keys", "List every key with its kind, range, offset and width in the record.");

  try {
    app.parse(argc, argv);
    if (show->parsed()) {
      arguments.command = CommandName::Show;
    } else if (set->parsed()) {
      arguments.command = CommandName::Set;
      split_file_and_changes(set_words, arguments.change);
    } else if (make_new->parsed()) {
      arguments.command = CommandName::New;
      arguments.change.from_zeroed_record = true;
      collect_changes(new_words, 0, "new", arguments.change);
    } else if (diff->parsed()) {
      arguments.command = CommandName::Diff;
    } else if (keys->parsed()) {
      arguments.command = CommandName::Keys;
    }
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(error);  // --help or --version, on standard output
      return {std::nullopt, 0};
    }
    std::cerr << "kavro-sp: " << without_secrets(error.what(), argc, argv) << "\n"
              << "Run \"kavro-sp --help\" for more information.\n";
    return {std::nullopt, 2};
  } catch (const ToolError& error) {
    std::cerr << "kavro-sp: " << without_secrets(error.what(), argc, argv) << "\n";
    return {std::nullopt, 2};
  }
  return {arguments, 0};
}

std::string without_secrets(std::string message, int argc, const char* const* argv) {
  auto mask_all = [&message](const std::string& secret) {
    if (secret.empty()) return;
    for (std::size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at)) {
      message.replace(at, secret.size(), kSecretMask);
      at += kSecretMask.size();
    }
  };
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    const Setting* setting = find_setting(word.substr(0, equals));
    if (setting != nullptr && setting->secret) {
      mask_all(word.substr(equals + 1));
      // CLI11 may have quoted or escaped it; escaped forms are masked too.
      mask_all(escape_bytes(word.substr(equals + 1)));
    }
  }
  return message;
}

}  // namespace kavro_sp
