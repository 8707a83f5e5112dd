/*
 * Turns the command line into a filled request, or into an exit status when there is nothing left
 * to run. Parsing binds CLI11 options straight to the fields of one request object; free words are
 * first gathered in lists and then sorted into a file, changes or keys. A missing or unknown
 * command is caught before CLI11 parses, so that the tool can word those messages itself. Errors
 * from the library and from the tool's own checks end in the same place, with a message, a hint
 * and status 2. Because a word may be a password, messages name doubtful arguments by position
 * instead of repeating them.
 */
#include "arguments.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

#include "KAVRO_USBinterface.h"
#include "device_arguments.h"
#include "kavro_sp_version.h"
#include "library_version.h"
#include "settings_view.h"
#include "suggestion.h"
#include "text_output.h"
#include "tool_error.h"
#include "value_parsing.h"

namespace kavro_sp {

namespace {

constexpr const char* kToolDescription =
    "kavro-sp reads, changes and compares the settings line of a KAVRO field measuring device\n"
    "(\"SP#\", 544 hexadecimal digits, CR LF), through the KAVRO_USBinterface library, and carries it\n"
    "to and from the device over its USB serial link.\n"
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
    "  kavro-sp show --json --show-secrets line.sp > settings.json\n"
    "  kavro-sp set line.sp --from settings.json timezone=2 -o new.sp\n"
    "  kavro-sp get line.sp wifi_name mqtt_port\n"
    "  kavro-sp diff old.sp new.sp\n"
    "  kavro-sp keys\n"
    "  kavro-sp help set\n"
    "  kavro-sp read --port /dev/ttyUSB0 -o saved.sp\n"
    "  kavro-sp write --port COM3 --verify new.sp\n"
    "Texts: valid UTF-8 is shown as it is; any other byte, and every control character, as \\xNN,\n"
    "a backslash as \\\\. set, --from and get use the same form, so every byte value comes back.\n"
    "Exit status: 0 on success, 1 on an error (diff: 1 when the lines differ, 2 on an error),\n"
    "2 on a wrong command line.\n";

// Footer of both set and new, so a sentence added here must hold for a command that takes a FILE
// and for one that starts from the zeroed record.
constexpr const char* kValuesHelp =
    "Numbers are decimal or hexadecimal after 0x; \"kavro-sp keys\" lists every key with its range.\n"
    "fftscale is in thousandths: 250 for a scale of 0.25.\n"
    "Texts are UTF-8 or any bytes: \\xNN is the byte NN, \\\\ a backslash, \\\" a quote; lengths are in\n"
    "bytes. Changing a text clears the bytes behind its terminator.\n"
    "--from SETTINGS.json (as show --json writes it; \"-\" for standard input) is applied first, as\n"
    "a patch: keys it leaves out keep their values, {\"masked\": true} keeps the line's secret, its\n"
    "record_bytes (the reserved bytes, and any field its setting does not carry exactly, such as\n"
    "the bytes behind a text's terminator) are written as they are; KEY=VALUE words apply on top.\n"
    "Each key may be given once. Nothing is written unless every change is valid; all problems\n"
    "are reported together.\n"
    "wifi_password=... on the command line is seen by every user in the process list and kept in\n"
    "the shell's history: --wifi-password-stdin reads it from the first line of standard input\n"
    "instead, or asks for it without echo when standard input is a terminal.\n"
    "OUT: a regular file is replaced atomically and keeps its mode, owner and group; a symbolic\n"
    "link's target is replaced; a device, FIFO, terminal or /dev/stdout is written in place. A\n"
    "read-only OUT is refused unless --force; OUT is refused when it is the input FILE and that\n"
    "holds other lines, which would be lost.\n"
    "Exit status: 0 on success, 1 on an error, 2 on a wrong command line.\n";

constexpr const char* kOutputHelp = "write the line to OUT instead of standard output (see below)";
constexpr const char* kForceHelp = "replace OUT even when it is read-only";
constexpr const char* kPasswordHelp =
    "read wifi_password from the first line of standard input (asked for without echo on a terminal)";
constexpr const char* kLastHelp = "of several different settings lines in a log, take the newest";

// Shared end of several footers. diff has its own text instead, because its status 1 means a
// difference and its errors give 2.
constexpr const char* kReadHelp = "Exit status: 0 on success, 1 on an error, 2 on a wrong command line.\n";

// The tool's version and that of the library it has loaded; a library that
// does not tell is named by the version the tool was built with.
std::string version_text() {
  std::string library = loaded_library_version();
  // An empty answer means the loaded library did not tell its version. The build-time version
  // stands in, and the text says so, since the two can differ when the library is loaded at run
  // time.
  if (library.empty())
    library = std::string(KAVRO_USBINTERFACE_VERSION) + " (built with; the loaded library does not say)";
  return std::string("kavro-sp ") + KAVRO_SP_VERSION + "\nKAVRO_USBinterface " + library;
}

// Takes words[first..] as KEY=VALUE changes. A word without '=' is not
// repeated in the message: it may be a password typed after
// "wifi_password" with a blank instead of '='.
void collect_changes(const std::vector<std::string>& words, std::size_t first, const char* command,
                     ChangeRequest& request) {
  // Positions count from 1 among the free words alone, without options. For the words "a.sp",
  // "x=1", "secret" after set, first is 1, and the word at index 2 is reported as argument 3 after
  // "set".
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
  // Zero means that no file was named: request.file then keeps its default and every word must be
  // a change. With a file in front, checking starts at index 1, so the file itself is not refused
  // for lacking an '='.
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
  // A lone "-" is too short to pass and counts as a word that may not be repeated, although it
  // names standard input.
  if (word.size() < 2 || word.front() != '-') return false;
  // Lower-case letters, digits and dashes are let through, so "--port" may be shown but
  // "--port=COM3" may not: the '=' and the capitals mark it as carrying a value.
  return word.find_first_not_of("-abcdefghijklmnopqrstuvwxyz0123456789") == std::string_view::npos;
}

// Index of the first argument equal to the word, or 0 when there is none; 0 is free for that
// because argv[0] is the program. A word given twice yields the place of its first use. The match
// is of whole arguments, so a part that CLI11 split off from a longer one is not found.
std::size_t position_of(std::string_view word, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (word == argv[i]) return static_cast<std::size_t>(i);
  }
  return 0;
}

// Leftover words are kept by the app or subcommand that met them, so the whole tree is walked,
// parents first. The empty filter passed to get_subcommands selects every subcommand, whereas the
// call without an argument would give just the parsed ones.
void collect_remaining(const CLI::App& app, std::vector<std::string>& words) {
  for (const std::string& word : app.remaining()) words.push_back(word);
  for (const CLI::App* sub : app.get_subcommands({})) collect_remaining(*sub, words);
}

// A message that repeats no word of the command line that may hold a value;
// otherwise one that names the argument by its position. Built this way,
// not by masking values in the text: a short value would be found inside
// other words, and a mask shows where the value stood.
std::string without_values(const std::string& message, const CLI::App& app, int argc, const char* const* argv) {
  // The test is for any occurrence inside the message, so it errs towards hiding: a short argument
  // that happens to be part of an ordinary word also counts, and so does an empty argument, which
  // is found in every text.
  bool repeats_a_value = false;
  for (int i = 1; i < argc && !repeats_a_value; ++i) {
    repeats_a_value = !may_repeat(argv[i]) && message.find(argv[i]) != std::string::npos;
  }
  if (!repeats_a_value) return message;
  std::vector<std::string> unexpected;
  collect_remaining(app, unexpected);
  // For "show a.log b.log" the library complains about b.log; that word is left over and stands at
  // index 3, so the user reads that argument 3 is not expected there. A word that cannot be
  // located is passed over, as position 0 would tell nothing.
  for (const std::string& word : unexpected) {
    const std::size_t position = position_of(word, argc, argv);
    if (position == 0) continue;
    return "argument " + std::to_string(position) + " is not expected there" +
           (may_repeat(word) ? " (" + word + ")" : "");
  }
  // Reached when the message holds a possible value but no leftover word can be located, for
  // example when an option was given a value of the wrong type.
  return "the command line is not valid";
}

// A mistyped command is named when it looks like one; a word that could be
// a value (a change typed without its command: wifi_password=...) is named
// by its position.
std::string command_named(const std::string& word, int argc, const char* const* argv) {
  // Underscore, '=' and capitals are left out of the set, so "shwo" is quoted back while
  // "wifi_password=abc" as the first argument becomes "(argument 1)".
  const bool command_like =
      !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
  if (command_like) return "\"" + word + "\"";
  return "(argument " + std::to_string(position_of(word, argc, argv)) + ")";
}

// show, get and diff take files; a KEY=VALUE there is a change given to the
// wrong command, and its value must not reach a "cannot open" message.
void refuse_assignment_as_file(const std::string& file, bool parsed, int argc, const char* const* argv) {
  // The parsed flag confines the check to the subcommand in use. A slash or backslash marks the
  // word as a path, which is the way to open a file whose name holds '=': "./a=b.sp" passes where
  // "a=b.sp" may be refused.
  if (!parsed || !is_assignment(file) || file.find_first_of("/\\") != std::string::npos) return;
  throw ToolError(ErrorKind::Usage,
                  "argument " + std::to_string(position_of(file, argc, argv)) +
                      " is of the form KEY=VALUE, where a FILE is expected (a file whose name holds '=' is "
                      "named with its folder, as ./NAME)");
}

}  // namespace

// The command word of the command line: its first word that is not an
// option, unless "--" came first.
std::optional<std::string> command_word(int argc, const char* const* argv) {
  // The word is returned unchecked; parse_arguments compares it with the known names. Options
  // before it are skipped by their leading dash alone, so "--help show" yields "show". An empty
  // argument counts as a word, not as an option.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return std::nullopt;
    if (word.empty() || word.front() != '-') return word;
  }
  return std::nullopt;
}

// With "set" the hint points to "kavro-sp set --help"; without a command it points to the tool's
// own help.
std::string help_hint(const std::optional<std::string>& command) {
  return "Run \"kavro-sp " + (command ? *command + " " : std::string()) + "--help\" for more information.\n";
}

// Returns the request with status 0 when there is a command to run. An empty request means that
// everything has been said already, and the caller has just to exit with the status: 0 after help
// or version, 2 after a wrong command line.
ParsedArguments parse_arguments(int argc, const char* const* argv) {
  CLI::App app{kToolDescription, "kavro-sp"};
  app.footer(kToolFooter);
  app.set_version_flag("--version", version_text());
  // Exactly one subcommand per call. That is what lets several subcommands bind their options to
  // the same variables below without overwriting one another.
  app.require_subcommand(1);
  // CLI11 takes "/name" for an option on Windows by default; there it is as
  // likely a path from the root of the drive (or, under Wine, a Unix path).
  app.allow_windows_style_options(false);

  // The options hold references to this object and to the locals below, so these must stay in
  // place until parsing and the checks after it are done.
  Arguments arguments;
  // Shared by the subcommands with --last and turned into a LinePick after parsing.
  bool last_line = false;

  CLI::App* show = app.add_subcommand("show", "Print every setting of a settings line, grouped and aligned.");
  show->add_option("FILE", arguments.show.file, "the settings line or a device log (default: standard input)");
  show->add_flag("--json", arguments.show.json,
                 "write a settings file instead: JSON naming its format and version, every setting in the "
                 "form set takes, and the record bytes the settings do not carry (set --from and new --from "
                 "read it back exactly)");
  show->add_flag("--show-secrets", arguments.show.show_secrets,
                 "show wifi_password instead of ******** (in JSON: {\"masked\": true})");
  show->add_flag("--last", last_line, kLastHelp);
  show->footer(std::string("fftscale is shown in thousandths, the form set takes: 250 is a scale of 0.25; when the\n"
                           "record holds a float no whole number of thousandths gives, show names it too.\n"
                           "wifi_password is masked unless --show-secrets is given; an empty one stays empty.\n") +
               kReadHelp);

  // The optional file and the changes arrive in one list, because a positional option cannot tell
  // them apart; split_file_and_changes does so after parsing. The empty type name keeps CLI11 from
  // adding its own type label to the help.
  std::vector<std::string> set_words;
  CLI::App* set =
      app.add_subcommand("set", "Change settings and write the new settings line (549 characters, CR LF included).");
  set->add_option("FILE KEY=VALUE", set_words,
                  "the settings line or a device log (default: standard input), "
                  "then the changes")
      ->type_name("");
  set->add_option("--from", arguments.change.settings_file, "apply this settings file first (see below)")
      ->type_name("SETTINGS.json");
  set->add_option("-o,--output", arguments.output, kOutputHelp)->type_name("OUT");
  set->add_flag("--force", arguments.force, kForceHelp);
  set->add_flag("--wifi-password-stdin", arguments.change.wifi_password_from_stdin, kPasswordHelp);
  set->add_flag("--last", last_line, kLastHelp);
  set->footer(kValuesHelp);

  std::vector<std::string> new_words;
  CLI::App* make_new = app.add_subcommand("new", "Write the settings line of the zeroed record with these changes.");
  make_new->add_option("KEY=VALUE", new_words, "the changes")->type_name("");
  // Same target as the --from of set; both commands fill arguments.change and differ in where the
  // record starts.
  make_new->add_option("--from", arguments.change.settings_file, "apply this settings file first (see below)")
      ->type_name("SETTINGS.json");
  make_new->add_option("-o,--output", arguments.output, kOutputHelp)->type_name("OUT");
  make_new->add_flag("--force", arguments.force, kForceHelp);
  make_new->add_flag("--wifi-password-stdin", arguments.change.wifi_password_from_stdin, kPasswordHelp);
  make_new->footer(kValuesHelp);

  std::vector<std::string> get_words;
  // A local and not a field of arguments.get, because that whole object is replaced after parsing
  // by what get_request_of returns, and a flag bound inside it would be lost.
  bool get_show_secrets = false;
  CLI::App* get = app.add_subcommand("get", "Print the values of KEYs, each alone on its line, in the form set takes.");
  get->add_option("FILE KEY", get_words,
                  "the settings line or a device log (default: standard input; the first word is a file "
                  "unless it is a key, so write ./NAME for a file named like one), then the keys")
      ->type_name("")
      ->required();
  get->add_flag("--show-secrets", get_show_secrets, "print wifi_password; without it, asking for it is an error");
  get->add_flag("--last", last_line, kLastHelp);
  get->footer(std::string("Texts come in the form set takes (\\xNN for a byte that is not UTF-8, \\\\ for a "
                          "backslash), fftscale in thousandths.\n") +
              kReadHelp);

  CLI::App* diff = app.add_subcommand("diff", "Print the settings in which two lines differ, as \"key: old -> new\".");
  diff->add_option("A", arguments.diff.old_file, "the old line or device log (\"-\": standard input)")->required();
  diff->add_option("B", arguments.diff.new_file, "the new line or device log (\"-\": standard input)")->required();
  diff->add_flag("--json", arguments.diff.json, "write the differences as JSON, secrets as {\"masked\": true}");
  diff->add_flag("-q,--quiet", arguments.diff.quiet, "print nothing; only the exit status tells");
  diff->add_flag("--show-secrets", arguments.diff.show_secrets, "show wifi_password instead of ********");
  diff->add_flag("--last", last_line, kLastHelp);
  diff->footer(
      "Every byte of the record counts: differences no key shows are named too, as\n"
      "\"reserved: 00000000 -> DEADBEEF\" or \"pm_name behind its terminator: ...\".\n"
      "Exit status: 0 when the records are the same, 1 when they differ, 2 on an error, as diff has it.\n");

  CLI::App* keys = app.add_subcommand("keys", "List every key with its kind, range, offset and width in the record.");
  keys->add_flag("--json", arguments.keys_json, "write the list as JSON");
  keys->footer(kReadHelp);

  std::string help_topic;
  bool help_all = false;
  CLI::App* help = app.add_subcommand("help", "Print the help of kavro-sp or of one COMMAND.");
  help->add_option("COMMAND", help_topic, "the command to explain");
  help->add_flag("--all", help_all, "print the whole manual: this help, every command's and the key reference");
  help->footer(kReadHelp);

  // All port options and device commands write into the one arguments.device, which the check of
  // --port against FILE reads afterwards.
  add_port_options(*show, arguments.device, false);
  add_port_options(*set, arguments.device, true);
  const DeviceCommands device = add_device_commands(app, arguments.device, arguments.output);

  // CLI11 answers help() with the help of the command parsed, so the tool's
  // own is taken before parsing.
  const std::string tool_help = app.help();
  const std::optional<std::string> command = command_word(argc, argv);
  // These views point into names owned by the subcommands, so the list is valid while app lives.
  // It has to be built after the last subcommand is added, the device commands included, or a
  // valid command would be refused as unknown.
  std::vector<std::string_view> command_names;
  for (const CLI::App* subcommand : app.get_subcommands({})) command_names.push_back(subcommand->get_name());
  if (!command) {
    // Nothing but options: only the tool's own two mean anything here.
    std::optional<std::string> stray;
    // A request for help or version wins over a stray option here: the code falls through to
    // app.parse, which answers it or reports the other option itself.
    bool asks_for_help_or_version = false;
    for (int i = 1; i < argc; ++i) {
      const std::string word = argv[i];
      if (word == "--help" || word == "-h" || word == "--version") {
        asks_for_help_or_version = true;
      } else if (word != "--" && !stray) {
        // The first stray word is kept for the message. "--" is not one, so "kavro-sp --" is told
        // merely that a command is required.
        stray = word;
      }
    }
    if (!asks_for_help_or_version) {
      std::string names;
      for (const std::string_view name : command_names) names += (names.empty() ? "" : ", ") + std::string(name);
      std::cerr << "kavro-sp: "
                << (stray ? (may_repeat(*stray) ? "unknown option \"" + *stray + "\""
                                                : "argument " + std::to_string(position_of(*stray, argc, argv))) +
                                " before the command is not expected; "
                          : std::string())
                << "a command is required (" << names << ")\n"
                << help_hint(std::nullopt);
      return {std::nullopt, 2};
    }
  }
  // Checked before parsing, so that a mistyped command gets a suggestion and a message that does
  // not repeat a word looking like a value.
  if (command && std::find(command_names.begin(), command_names.end(), *command) == command_names.end()) {
    const std::optional<std::string_view> close = close_word(*command, command_names);
    std::cerr << "kavro-sp: unknown command " << command_named(*command, argc, argv)
              << (close ? " (did you mean \"" + std::string(*close) + "\"?)" : std::string()) << "\n"
              << help_hint(std::nullopt);
    return {std::nullopt, 2};
  }

  try {
    app.parse(argc, argv);
    const LinePick pick = last_line ? LinePick::Last : LinePick::First;
    // arguments.get is missing here on purpose of order: it is assigned as a whole in its own
    // branch, which sets its pick afterwards.
    arguments.show.pick = arguments.change.pick = arguments.diff.pick = pick;
    // set and new have no such check, since a KEY=VALUE in first place is a change there. The
    // check comes before any file is opened.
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
    } else if (get->parsed()) {
      arguments.command = CommandName::Get;
      arguments.get = get_request_of(get_words, get_show_secrets);
      // Must follow the assignment above, which would otherwise overwrite it.
      arguments.get.pick = pick;
      refuse_assignment_as_file(arguments.get.file, true, argc, argv);
    } else if (diff->parsed()) {
      arguments.command = CommandName::Diff;
    } else if (keys->parsed()) {
      arguments.command = CommandName::Keys;
    } else if (help->parsed()) {
      if (help_all) {
        // The manual page is made from this text (help2man): a heading per
        // command, then the key reference.
        std::cout << tool_help;
        // Goes through every subcommand, parsed or not. Passing the tool's name to help makes the
        // usage line read as typed, with "kavro-sp" before the command.
        for (const CLI::App* subcommand : app.get_subcommands({})) {
          std::cout << "\nCommand " << subcommand->get_name() << ":\n" << subcommand->help(app.get_name());
        }
        std::cout << "\nKey reference:\n" << keys_text();
        return {std::nullopt, 0};
      }
      if (help_topic.empty()) {
        std::cout << tool_help;
        return {std::nullopt, 0};
      }
      // Looked up in the list first, because get_subcommand throws for an unknown name, and that
      // exception is not a ParseError, so the handlers below would not catch it.
      const CLI::App* topic = std::find(command_names.begin(), command_names.end(), help_topic) != command_names.end()
                                  ? app.get_subcommand(help_topic)
                                  : nullptr;
      if (topic == nullptr) {
        const std::optional<std::string_view> close = close_word(help_topic, command_names);
        std::cerr << "kavro-sp: unknown command " << command_named(help_topic, argc, argv)
                  << (close ? " (did you mean \"" + std::string(*close) + "\"?)" : std::string()) << "\n"
                  << help_hint(std::nullopt);
        return {std::nullopt, 2};
      }
      std::cout << topic->help(app.get_name());
      return {std::nullopt, 0};
    } else if (device.ports->parsed()) {
      arguments.command = CommandName::Ports;
    } else if (device.read->parsed()) {
      arguments.command = CommandName::Read;
    } else if (device.write->parsed()) {
      arguments.command = CommandName::Write;
    }
    // The FILE of show has an option of its own and can be counted. The file of set came in one
    // list with the changes, so the name split off above is compared with "-", the name for
    // standard input; the check must therefore stay behind the branches.
    if (arguments.device.port_given && (show->count("FILE") > 0 || arguments.change.file != "-")) {
      throw ToolError(ErrorKind::Usage, "--port stands in place of FILE: give one of the two");
    }
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help and --version by throwing as well, with the exit code of success, so
    // this case has to be told apart before anything is printed as an error.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(error);  // --help or --version, on standard output
      return {std::nullopt, 0};
    }
    // The library's messages may quote arguments, so they pass through without_values first. The
    // hint names the command found before parsing, which is known even though parsing failed.
    std::cerr << "kavro-sp: " << without_values(error.what(), app, argc, argv) << "\n" << help_hint(command);
    return {std::nullopt, 2};
  } catch (const ToolError& error) {
    // Printed unfiltered, so a ToolError thrown inside this block has to keep values out of its
    // own text, as those raised here do by giving positions.
    std::cerr << "kavro-sp: " << error.what() << "\n" << help_hint(command);
    return {std::nullopt, 2};
  }
  return {arguments, 0};
}

}  // namespace kavro_sp
