// kavro-sp: the command-line host of KAVRO_USBinterface. This file only
// finds the command the user named; each command lives in commands/, every
// rule behind them in the host library.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>

#include "KAVRO_USBinterface.h"
#include "command.h"
#include "command_line.h"
#include "host/suggestion.h"
#include "kavro_sp_version.h"
#include "library_version.h"
#include "messages.h"
#include "tool_error.h"
#include "utf8_arguments.h"

namespace kavro_sp {

namespace {

// Each line is a paragraph, wrapped to the terminal when help is printed.
constexpr const char* kToolDescription =
    "kavro-sp reads, changes and compares the settings line of a KAVRO field measuring device (\"SP#\", 544 "
    "hexadecimal digits, CR LF), through the KAVRO_USBinterface library, and carries it to and from the device "
    "over its USB serial link.\n"
    "\n"
    "A FILE may be a device log: the settings line is the line holding \"SP#\" and its digits, at its start or "
    "behind blanks or a timestamp; line ends CR LF, LF or CR; UTF-8 (a byte-order mark is skipped) or UTF-16 with "
    "a byte-order mark (decoded). Broken lines are skipped with a word; of several different settings lines the "
    "first is taken (--last: the newest). A file is read to its end; a pipe, terminal or port only until the line "
    "arrives (to its end with --last). FILE \"-\", or none, is standard input.\n"
    "\n"
    "Texts: valid UTF-8 is shown as it is; any other byte, and every control character, as \\xNN, a backslash "
    "as \\\\. set, --from and get use the same form, so every byte value comes back.\n";

// Each works from the top of the source tree, one after the other.
constexpr const char* kToolExamples[] = {
    "kavro-sp show examples/device-settings.sp",
    "kavro-sp set examples/device-settings.sp timezone=-5 -o new.sp",
    "kavro-sp diff examples/device-settings.sp new.sp",
    "kavro-sp get new.sp timezone wifi_name",
    "kavro-sp new pm_name=FM-0001 ubloxbaudrate=0x2580 -o fresh.sp",
    "kavro-sp ports",
    "kavro-sp read --port /dev/ttyUSB0 -o saved.sp",
    "kavro-sp set --port /dev/ttyUSB0 timezone=1",
    "kavro-sp help set",
};

constexpr const char* kToolExitStatus =
    "Exit status: 0 on success, 1 on an error, 2 on a wrong command line; diff: 1 when the lines differ, 2 on an "
    "error; set --port and restore: 3 when the write to the device was declined at the question.";

constexpr const char* kToolMore = "\"kavro-sp help COMMAND\" gives a command's options, examples and exit status.";

// The tool's version and that of the library it has loaded; a library that
// does not tell is named by the version the tool was built with.
std::string version_text() {
  std::string library = loaded_library_version();
  if (library.empty())
    library = std::string(KAVRO_USBINTERFACE_VERSION) + " (built with; the loaded library does not say)";
  return std::string("kavro-sp ") + KAVRO_SP_VERSION + "\nKAVRO_USBinterface " + library;
}

void collect_remaining(const CLI::App& app, std::vector<std::string>& words) {
  for (const std::string& word : app.remaining()) words.push_back(word);
  for (const CLI::App* sub : app.get_subcommands({})) collect_remaining(*sub, words);
}

// A message that repeats no word of the command line that may hold a value;
// otherwise one that names the argument by its position. Built this way,
// not by masking values in the text: a short value would be found inside
// other words, and a mask shows where the value stood.
std::string without_values(const std::string& message, const CLI::App& app, const CommandLineWords& words) {
  bool repeats_a_value = false;
  for (int i = 1; i < words.argc && !repeats_a_value; ++i) {
    repeats_a_value = !may_repeat(words.argv[i]) && message.find(words.argv[i]) != std::string::npos;
  }
  if (!repeats_a_value) return message;
  std::vector<std::string> unexpected;
  collect_remaining(app, unexpected);
  for (const std::string& word : unexpected) {
    const std::size_t position = position_of(word, words);
    if (position == 0) continue;
    return "argument " + std::to_string(position) + " is not expected there" +
           (may_repeat(word) ? " (" + word + ")" : "");
  }
  return "the command line is not valid";
}

// The command the user named, as the parser holds it.
CLI::App* named_command(CLI::App& app, const std::optional<std::string>& name) {
  if (!name) return nullptr;
  for (CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == *name) return command;
  }
  return nullptr;
}

// The long names of a command's options ("--port"), for a suggestion.
std::vector<std::string> option_names(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

// What to say of a command line the parser refused, in words that name the
// option at fault and the next step, never a value given to it.
std::string parse_problem(const CLI::ParseError& error, CLI::App& app, const std::optional<std::string>& name,
                          const CommandLineWords& words) {
  CLI::App* command = named_command(app, name);
  const bool repeats_a_value = without_values(error.what(), app, words) != error.what();
  if (command != nullptr && repeats_a_value &&
      (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr ||
       dynamic_cast<const CLI::ValidationError*>(&error) != nullptr)) {
    // "--baud: Value abc could not be converted": the option, by its
    // name, and the form its value takes.
    const std::string message = error.what();
    for (const CLI::Option* option : command->get_options()) {
      for (const std::string& long_name : option->get_lnames()) {
        const std::string option_name = "--" + long_name;
        if (message.find(option_name) == std::string::npos) continue;
        const std::string form = option->get_type_name();
        const bool number = form == "N" || form == "SECONDS" || form == "MS";
        return "the value given to " + option_name + " is not " +
               (number         ? "a number"
                : form.empty() ? "valid"
                               : "of the form " + form);
      }
    }
  }
  if (command != nullptr && dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // A mistyped option is named, with the one it most probably meant.
    std::vector<std::string> unexpected;
    collect_remaining(app, unexpected);
    const std::vector<std::string> names = option_names(*command);
    const std::vector<std::string_view> candidates(names.begin(), names.end());
    for (const std::string& word : unexpected) {
      const std::string option = word.substr(0, word.find('='));
      if (!may_repeat(option) || option.rfind("--", 0) != 0) continue;
      return "unknown option \"" + option + "\"" + kavro_host::did_you_mean(option, candidates);
    }
  }
  return without_values(error.what(), app, words);
}

// Nothing but options: only the tool's own two mean anything there.
int run_without_command(const std::vector<std::string_view>& names, const CommandLineWords& words) {
  std::optional<std::string> stray;
  for (int i = 1; i < words.argc; ++i) {
    const std::string word = words.argv[i];
    if (word == "--help" || word == "-h" || word == "--version") return -1;
    if (word != "--" && !stray) stray = word;
  }
  std::string list;
  for (const std::string_view name : names) list += (list.empty() ? "" : ", ") + std::string(name);
  std::cerr << "kavro-sp: "
            << (stray ? (may_repeat(*stray) ? "unknown option \"" + *stray + "\""
                                            : "argument " + std::to_string(position_of(*stray, words))) +
                            " before the command is not expected; "
                      : std::string())
            << "a command is required (" << list << ")\n"
            << help_hint(std::nullopt);
  return 2;
}

int run(int argc, const char* const* argv) {
  CommandLineWords words{argc, argv, ""};
  CLI::App app{kToolDescription, "kavro-sp"};
  lay_out_help(app, help_width());
  app.set_version_flag("--version", version_text());
  app.require_subcommand(1);
  // CLI11 takes "/name" for an option on Windows by default; there it is as
  // likely a path from the root of the drive (or, under Wine, a Unix path).
  app.allow_windows_style_options(false);

  const std::vector<std::unique_ptr<Command>> commands = make_commands(words);
  std::vector<std::pair<CLI::App*, Command*>> parsers;
  std::vector<std::string_view> names;
  for (const std::unique_ptr<Command>& command : commands) {
    CLI::App& parser = command->add_to(app);
    parsers.emplace_back(&parser, command.get());
    names.push_back(parser.get_name());
  }
  // Only now: CLI11 copies the footer into every command added after it, and
  // "help ports" would show the tool's examples as its own.
  app.footer(command_footer({kToolMore}, {std::begin(kToolExamples), std::end(kToolExamples)}, kToolExitStatus));
  words.tool_help = app.help();

  const std::optional<std::string> command_name = command_word(words);
  if (!command_name) {
    if (const int status = run_without_command(names, words); status >= 0) return status;
  }
  if (command_name && std::find(names.begin(), names.end(), *command_name) == names.end()) {
    std::cerr << unknown_command_text(*command_name, names, words);
    return 2;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(error);  // --help or --version, on standard output
      return 0;
    }
    std::cerr << "kavro-sp: " << parse_problem(error, app, command_name, words) << "\n" << help_hint(command_name);
    return 2;
  }

  const auto parsed =
      std::find_if(parsers.begin(), parsers.end(), [](const auto& entry) { return entry.first->parsed(); });
  if (parsed == parsers.end()) return 2;
  Command& command = *parsed->second;
  try {
    return command.run();
  } catch (const ToolError& error) {
    tell_error(error);
    if (error.kind() == ErrorKind::Usage) {
      std::cerr << help_hint(command_name);
      return 2;
    }
    return command.failure_status();
  } catch (const kavro_host::Error& error) {
    // Messages are made to name keys and arguments, never values, so they
    // are printed as they are.
    tell_error(error);
    return command.failure_status();
  } catch (const std::exception& error) {
    tell(error.what());
    return command.failure_status();
  }
}

}  // namespace

std::vector<std::unique_ptr<Command>> make_commands(const CommandLineWords& words) {
  std::vector<std::unique_ptr<Command>> commands;
  commands.push_back(show_command(words));
  commands.push_back(set_command());
  commands.push_back(new_command(words));
  commands.push_back(get_command(words));
  commands.push_back(diff_command(words));
  commands.push_back(keys_command());
  commands.push_back(schema_command());
  commands.push_back(help_command(words));
  commands.push_back(ports_command());
  commands.push_back(read_command());
  commands.push_back(write_command());
  commands.push_back(backups_command());
  commands.push_back(restore_command());
  return commands;
}

}  // namespace kavro_sp

int main(int raw_argc, char** raw_argv) {
  // What the commands do not catch (memory running out while the command
  // line is read, say) ends the run with a message and status 1, never
  // with an abort and a core.
  try {
    const kavro_sp::Utf8Arguments utf8(raw_argc, raw_argv);
    return kavro_sp::run(utf8.count(), utf8.values());
  } catch (const std::exception& error) {
    std::fputs("kavro-sp: ", stderr);
    std::fputs(error.what(), stderr);
    std::fputs("\n", stderr);
    return 1;
  }
}
