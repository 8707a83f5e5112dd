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
    "A FILE may be a device log: the settings line is the line holding \"SP#\" and its digits, at\n"
    "its start or behind blanks or a timestamp; line ends CR LF, LF or CR; UTF-8 (a byte-order mark\n"
    "is skipped) or UTF-16 with a byte-order mark (decoded). Broken lines are skipped with a word;\n"
    "of several different settings lines the first is taken (--last: the newest). A file is read\n"
    "to its end; a pipe, terminal or port only until the line arrives (to its end with --last).\n"
    "FILE \"-\", or none, is standard input.";

constexpr const char* kToolFooter =
    "Examples:\n"
    "  kavro-sp show examples/device-settings.sp\n"
    "  kavro-sp show --json device-log.txt\n"
    "  kavro-sp set examples/device-settings.sp timezone=-5 wifi_name=SiteNet-7 -o new.sp\n"
    "  pass show site/wifi | kavro-sp set old.sp --wifi-password-stdin -o new.sp\n"
    "  kavro-sp new pm_name=FM-0001 ubloxbaudrate=0x2580\n"
    "  kavro-sp diff old.sp new.sp\n"
    "  kavro-sp keys\n"
    "Exit status: 0 on success, 1 on an error (diff: 1 when the lines differ, 2 on an error),\n"
    "2 on a wrong command line.\n";

constexpr const char* kValuesHelp =
    "Numbers are decimal or hexadecimal after 0x; \"kavro-sp keys\" lists every key with its range.\n"
    "Texts are stored byte for byte. Nothing is written unless every change is valid.\n"
    "wifi_password=... on the command line is seen by every user in the process list and kept in\n"
    "the shell's history: --wifi-password-stdin reads it from the first line of standard input\n"
    "instead, or asks for it without echo when standard input is a terminal.\n"
    "OUT: a regular file is replaced atomically and keeps its mode, owner and group; a symbolic\n"
    "link's target is replaced; a device, FIFO, terminal or /dev/stdout is written in place. A\n"
    "read-only OUT is refused unless --force; OUT is refused when it is the input FILE and that\n"
    "holds other lines, which would be lost.\n";

constexpr const char* kOutputHelp = "write the line to OUT instead of standard output (see below)";
constexpr const char* kForceHelp = "replace OUT even when it is read-only";
constexpr const char* kPasswordHelp =
    "read wifi_password from the first line of standard input (asked for without echo on a terminal)";
constexpr const char* kLastHelp = "of several different settings lines in a log, take the newest";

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

// A word of the command line that may be repeated in a message: an option's
// name. Any other word may be, or hold, a value (a password typed where a
// file or a change was expected).
bool may_repeat(std::string_view word) {
  if (word.size() < 2 || word.front() != '-') return false;
  return word.find_first_not_of("-abcdefghijklmnopqrstuvwxyz0123456789") == std::string_view::npos;
}

std::size_t position_of(std::string_view word, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (word == argv[i]) return static_cast<std::size_t>(i);
  }
  return 0;
}

void collect_remaining(const CLI::App& app, std::vector<std::string>& words) {
  for (const std::string& word : app.remaining()) words.push_back(word);
  for (const CLI::App* sub : app.get_subcommands({})) collect_remaining(*sub, words);
}

// The parser's message when it repeats no word that may hold a value;
// otherwise one that names the argument by its position.
std::string usage_message(const CLI::ParseError& error, const CLI::App& app, int argc, const char* const* argv) {
  const std::string message = error.what();
  bool repeats_a_value = false;
  for (int i = 1; i < argc && !repeats_a_value; ++i) {
    repeats_a_value = !may_repeat(argv[i]) && message.find(argv[i]) != std::string::npos;
  }
  if (!repeats_a_value) return message;
  std::vector<std::string> unexpected;
  collect_remaining(app, unexpected);
  for (const std::string& word : unexpected) {
    const std::size_t position = position_of(word, argc, argv);
    if (position == 0) continue;
    return "argument " + std::to_string(position) + " is not expected there" +
           (may_repeat(word) ? " (" + word + ")" : "");
  }
  return "the command line is not valid";
}

// show and diff take files only; a KEY=VALUE there is a change given to the
// wrong command, and its value must not reach a "cannot open" message.
void refuse_assignment_as_file(const std::string& file, bool parsed, int argc, const char* const* argv) {
  if (!parsed || !is_assignment(file) || file.find_first_of("/\\") != std::string::npos) return;
  throw ToolError(ErrorKind::Usage,
                  "argument " + std::to_string(position_of(file, argc, argv)) +
                      " is of the form KEY=VALUE, where a FILE is expected (a file whose name holds '=' is "
                      "named with its folder, as ./NAME)");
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
  bool last_line = false;

  CLI::App* show = app.add_subcommand("show", "Print every setting of a settings line, grouped and aligned.");
  show->add_option("FILE", arguments.show.file, "the settings line or a device log (default: standard input)");
  show->add_flag("--json", arguments.show.json,
                 "one JSON object instead: numbers as numbers, texts as strings with every byte outside "
                 "printable ASCII escaped as \\u00XX");
  show->add_flag("--show-secrets", arguments.show.show_secrets, "show wifi_password instead of ********");
  show->add_flag("--last", last_line, kLastHelp);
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
  set->add_option("-o,--output", arguments.output, kOutputHelp)->type_name("OUT");
  set->add_flag("--force", arguments.force, kForceHelp);
  set->add_flag("--wifi-password-stdin", arguments.change.wifi_password_from_stdin, kPasswordHelp);
  set->add_flag("--last", last_line, kLastHelp);
  set->footer(kValuesHelp);

  std::vector<std::string> new_words;
  CLI::App* make_new = app.add_subcommand("new", "Write the settings line of the zeroed record with these changes.");
  make_new->add_option("KEY=VALUE", new_words, "the changes")->type_name("");
  make_new->add_option("-o,--output", arguments.output, kOutputHelp)->type_name("OUT");
  make_new->add_flag("--force", arguments.force, kForceHelp);
  make_new->add_flag("--wifi-password-stdin", arguments.change.wifi_password_from_stdin, kPasswordHelp);
  make_new->footer(kValuesHelp);

  CLI::App* diff = app.add_subcommand("diff",
                                      "Print the settings in which two lines differ, as \"key: old -> new\".\n"
                                      "Exit status 0 when none differ, 1 when some do, 2 on an error, as diff has it.");
  diff->add_option("A", arguments.diff.old_file, "the old line or device log (\"-\": standard input)")->required();
  diff->add_option("B", arguments.diff.new_file, "the new line or device log (\"-\": standard input)")->required();
  diff->add_flag("--show-secrets", arguments.diff.show_secrets, "show wifi_password instead of ********");
  diff->add_flag("--last", last_line, kLastHelp);
  diff->footer(
      "Every byte of the record counts: differences no key shows are named too, as\n"
      "\"reserved: 00000000 -> DEADBEEF\" or \"pm_name behind its terminator: ...\".\n");

  CLI::App* keys = app.add_subcommand("keys", "List every key with its kind, range, offset and width in the record.");

  try {
    app.parse(argc, argv);
    const LinePick pick = last_line ? LinePick::Last : LinePick::First;
    arguments.show.pick = arguments.change.pick = arguments.diff.pick = pick;
    refuse_assignment_as_file(arguments.show.file, show->parsed(), argc, argv);
    refuse_assignment_as_file(arguments.diff.old_file, diff->parsed(), argc, argv);
    refuse_assignment_as_file(arguments.diff.new_file, diff->parsed(), argc, argv);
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
    std::cerr << "kavro-sp: " << usage_message(error, app, argc, argv) << "\n"
              << "Run \"kavro-sp --help\" for more information.\n";
    return {std::nullopt, 2};
  } catch (const ToolError& error) {
    std::cerr << "kavro-sp: " << error.what() << "\n";
    return {std::nullopt, 2};
  }
  return {arguments, 0};
}

}  // namespace kavro_sp
