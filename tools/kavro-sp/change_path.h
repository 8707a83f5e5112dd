// The one way set and new change settings, whatever the line's source and
// destination (a file, standard input, the zeroed record, the device): the
// changes are read and checked first, a settings file applies before the
// KEY=VALUE words, each key may be given once, every problem is reported
// together, and nothing is written unless every change is valid.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_options.h"
#include "host/host_error.h"
#include "host/json_input.h"
#include "host/value_reading.h"
#include "input_source.h"

namespace kavro_sp {

struct ChangeOptions {
  std::vector<std::string> assignments;  // KEY=VALUE, applied after the settings file
  std::string settings_file;             // --from: a settings file applied first, "" for none
  bool wifi_password_from_stdin = false;
  std::string output = "-";  // -o: "-" for standard output
  bool output_given = false;
  bool force = false;  // replace a read-only OUT
  // --only, --except: the groups of settings the settings file applies.
  std::string only_groups;
  std::string except_groups;
};

// How set and new read their values and write OUT, for their help.
std::string set_values_help();

// Adds --from, --only, --except, -o, --force and --wifi-password-stdin;
// `output_help` is the help of -o.
void add_change_options(CommandOptions& command, ChangeOptions& options, const std::string& output_help);

// The changes read and checked before any line is: the words, the settings
// file and the password. Problems with them are kept, to be reported with
// those the record shows.
struct PreparedChanges {
  std::vector<kavro_host::Change> changes;
  std::optional<kavro_host::SettingsFile> settings_file;
  std::string settings_file_name;
  kavro_host::Problems file_problems;    // the settings file's, in its order
  kavro_host::Problems change_problems;  // the words', in theirs
};

// `line_from_stdin`: standard input carries the settings line, so it can
// carry neither the settings file nor the password (a usage ToolError).
// The settings file is limited to the groups --only or --except name; an
// unknown group is a usage ToolError.
PreparedChanges prepare_changes(const ChangeOptions& options, bool line_from_stdin);

// Applies the changes over the record the library holds: the settings file
// first, then the changes. Throws an Error with every problem, file's first;
// the record is unusable then. Returns the new settings line.
std::string apply_changes(const PreparedChanges& prepared);

// Writes `line` to OUT ("-": standard output) by the rules of
// atomic_output.h; `input` is where the line came from, for the rule that
// OUT must not destroy it.
void deliver_line(const std::string& line, const ChangeOptions& options, const LoadedInput& input);

}  // namespace kavro_sp
