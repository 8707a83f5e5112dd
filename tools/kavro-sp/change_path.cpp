/*
 * Turns the options of a settings change into a new settings line and delivers it. prepare_changes
 * reads and checks what the user gave without needing a record, and keeps the problems instead of
 * throwing them. apply_changes then needs a record already loaded in the library; it adds the
 * problems that record shows, throws them all together or builds the line. PreparedChanges carries
 * everything between the two and is not altered by applying it, so one preparation can serve many
 * records. deliver_line comes last and writes the line out.
 */
#include "change_path.h"

#include <set>

#include "atomic_output.h"
#include "host/line_loading.h"
#include "host/settings_groups.h"
#include "secret_input.h"
#include "tool_error.h"

namespace kavro_sp {

std::string set_values_help() {
  // Paragraphs, wrapped to the terminal when help is printed.
  std::string help =
      "Numbers are decimal or hexadecimal after 0x; \"kavro-sp keys\" lists every key with its range. "
      "fftscale is in thousandths: 250 for a scale of 0.25. Texts are UTF-8 or any bytes: \\xNN is the byte NN, "
      "\\\\ a backslash, \\\" a quote; lengths are in bytes. Changing a text clears the bytes behind its "
      "terminator. Each key may be given once. Nothing is written unless every change is valid; all problems are "
      "reported together.\n"
      "\n"
      "--from SETTINGS.json (as show --json writes it; \"-\" for standard input) is applied first, as a patch: "
      "keys it leaves out keep their values, {\"masked\": true} keeps the line's secret, its record_bytes (the "
      "reserved bytes, and any field its setting does not carry exactly, such as the bytes behind a text's "
      "terminator) are written as they are; KEY=VALUE words apply on top. --only GROUP[,GROUP] applies only those "
      "groups of the file, --except all but them; the groups are named as show heads them, in any case, and the "
      "reserved bytes belong to none: @GROUPS@.\n"
      "\n"
      "wifi_password=... on the command line is seen by every user in the process list and kept in the shell's "
      "history: --wifi-password-stdin reads it from the first line of standard input instead, or asks for it "
      "without echo when standard input is a terminal.\n"
      "\n"
      "OUT: a regular file is replaced atomically and keeps its mode, owner and group; a symbolic link's target "
      "is replaced; a device, FIFO, terminal or /dev/stdout is written in place. A read-only OUT is refused "
      "unless --force; OUT is refused when it is the input FILE and that holds other lines, which would be "
      "lost.";
  // The group names come from the library, so the help follows its list. The 8 is the length of
  // "@GROUPS@"; if the placeholder were dropped from the text, find would return npos and replace
  // would throw std::out_of_range.
  help.replace(help.find("@GROUPS@"), 8, kavro_host::group_names_text());
  return help;
}

void add_change_options(CommandOptions& command, ChangeOptions& options, const std::string& output_help) {
  command.add_option("--from", options.settings_file, "apply this settings file first (see below)")
      .type_name("SETTINGS.json");
  command
      .add_option("--only", options.only_groups,
                  "apply only these groups of the settings file, named as show heads them (MQTT,Wi-Fi)")
      .type_name("GROUP[,GROUP]");
  command.add_option("--except", options.except_groups, "apply all of the settings file but these groups")
      .type_name("GROUP[,GROUP]");
  // The callback records that -o was given at all, which the value cannot show: "-o -" leaves the
  // same text as the default. It holds `options` by reference, so that must outlive the parsing.
  command.add_option("-o,--output", options.output, output_help).type_name("OUT").each([&options](const std::string&) {
    options.output_given = true;
  });
  command.add_flag("--force", options.force, "replace OUT even when it is read-only");
  command.add_flag("--wifi-password-stdin", options.wifi_password_from_stdin,
                   "read wifi_password from the first line of standard input (asked for without echo on a terminal)");
}

namespace {

// Reads --only or --except into a limit; with neither, the default limit is returned. An empty
// text counts as not given. Using both, or one without --from, is a usage error, since the limit
// has nothing else to act on.
kavro_host::GroupLimit group_limit(const ChangeOptions& options) {
  kavro_host::GroupLimit limit;
  const bool only = !options.only_groups.empty(), except = !options.except_groups.empty();
  if (!only && !except) return limit;
  if (only && except) throw ToolError(ErrorKind::Usage, "give --only or --except, not both");
  const char* option = only ? "--only" : "--except";
  if (options.settings_file.empty()) {
    throw ToolError(ErrorKind::Usage, std::string(option) + " limits what --from applies: give --from SETTINGS.json");
  }
  kavro_host::Problems problems;
  limit.kind = only ? kavro_host::GroupLimit::Kind::Only : kavro_host::GroupLimit::Kind::Except;
  limit.groups = kavro_host::read_group_list(only ? options.only_groups : options.except_groups, problems);
  if (!problems.empty()) {
    // Each problem gets the option's name in front, as in "--only: ...", because the library's
    // text does not know which option the list came from.
    for (std::string& line : problems.lines) line.insert(0, std::string(option) + ": ");
    throw ToolError(ErrorKind::Usage, std::move(problems.lines));
  }
  return limit;
}

}  // namespace

PreparedChanges prepare_changes(const ChangeOptions& options, bool line_from_stdin) {
  const bool from_file = !options.settings_file.empty();
  // The line, the settings file and the password can each claim standard input. The pairs are
  // tested one by one, so each message names the two that clash, and before anything has been read
  // from it.
  if (from_file && options.settings_file == "-" && line_from_stdin) {
    throw ToolError(ErrorKind::Usage, "standard input can be only one of the line and the settings file");
  }
  if (options.wifi_password_from_stdin && line_from_stdin) {
    throw ToolError(ErrorKind::Usage, "standard input can carry the Wi-Fi password or the settings line, not both");
  }
  // Without this the password, read first below, would swallow the first line of the settings
  // file.
  if (options.wifi_password_from_stdin && from_file && options.settings_file == "-") {
    throw ToolError(ErrorKind::Usage, "standard input can carry the Wi-Fi password or the settings file, not both");
  }

  // Done before any input is read, so a mistyped group is reported before the user is asked for a
  // password.
  const kavro_host::GroupLimit limit = group_limit(options);

  // Every value is checked before the line is even read, so a mistyped
  // change costs nothing and touches nothing.
  PreparedChanges prepared;
  // The views refer to the keys of the settings themselves, not to the user's words, so they
  // remain valid after a parsed change is gone.
  std::set<std::string_view> changed_keys;
  const auto take = [&](const kavro_host::Change& change) {
    // insert reports false for a key already seen. The first value is kept and the second becomes
    // a problem, which makes apply_changes throw, so neither of the two is used.
    if (!changed_keys.insert(change.setting->key).second) {
      prepared.change_problems.add(std::string(change.setting->key) + " is given twice; give each key once");
      return;
    }
    prepared.changes.push_back(change);
  };
  for (const std::string& assignment : options.assignments) {
    try {
      // Each word has its own try, so a bad one does not hide the next. A word that fails to parse
      // never reaches `take`: fftscale=abc fftscale=250 reports the bad value only, not a key
      // given twice.
      take(kavro_host::parse_change(assignment));
    } catch (const kavro_host::Error& error) {
      for (const std::string& problem : error.problems()) prepared.change_problems.add(problem, error.hint());
    }
  }
  // Goes through `take` like the words, so a wifi_password=... word beside this option is refused
  // as given twice. It stands outside the try: a failure to read it ends the preparation.
  if (options.wifi_password_from_stdin) take(read_wifi_password());
  if (from_file) {
    prepared.settings_file_name = input_name(options.settings_file);
    prepared.settings_file = kavro_host::parse_settings_file(read_settings_file(options.settings_file),
                                                             prepared.settings_file_name, prepared.file_problems);
    // The file is parsed whole before it is limited, so problems the parser finds in groups that
    // are left out are still reported.
    kavro_host::limit_to_groups(*prepared.settings_file, limit);
  }
  return prepared;
}

std::string apply_changes(const PreparedChanges& prepared) {
  // A copy, because problems of this one record are added to it: a batch calls this once per
  // device with the same `prepared`, and one device's problems must not appear under the next.
  kavro_host::Problems problems = prepared.file_problems;
  if (prepared.settings_file) {
    kavro_host::apply_settings_file(*prepared.settings_file, prepared.settings_file_name, problems);
  }
  // In the order they apply: the file's first, then the changes on top.
  for (const std::string& line : prepared.change_problems.lines) problems.add(line);
  if (prepared.change_problems.hint != kavro_host::Hint::None) problems.hint = prepared.change_problems.hint;
  // Thrown before the words are written but after the file was applied, so the record may already
  // be partly changed and must be loaded anew before it is used again.
  if (!problems.empty()) throw kavro_host::Error(std::move(problems));
  // Written after the file's values, so a KEY=VALUE word wins over the same key in the file.
  for (const kavro_host::Change& change : prepared.changes) kavro_host::write_setting(*change.setting, change.value);
  return kavro_host::built_settings_line();
}

void deliver_line(const std::string& line, const ChangeOptions& options, const LoadedInput& input) {
  if (options.output == "-") {
    write_standard_output(line, true);
    return;
  }
  OutputOptions output;
  output.force = options.force;
  // What is known of the input goes along, so that write_output_file can tell whether OUT is that
  // same file and holds other lines that would be lost.
  output.input = input.identity;
  output.input_name = input.name;
  output.input_other_lines = input.other_lines;
  write_output_file(options.output, line, output);
}

}  // namespace kavro_sp
