#include "commands.h"

#include <set>

#include "diff.h"
#include "json_input.h"
#include "json_output.h"
#include "line_input.h"
#include "record_bytes.h"
#include "record_image.h"
#include "secret_input.h"
#include "settings_view.h"
#include "text_output.h"
#include "tool_error.h"
#include "value_parsing.h"

namespace kavro_sp {

namespace {

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

struct LoadedRecord {
  Snapshot settings;
  RecordImage image;
};

LoadedRecord record_of(const std::string& file, LinePick pick) {
  load_settings_from(file, pick);
  return {read_all_settings(), current_record()};
}

}  // namespace

std::string run_show(const ShowRequest& request) {
  const LoadedRecord record = record_of(request.file, request.pick);
  if (request.json) return show_json(record.image, record.settings, request.show_secrets);
  return show_text(record.settings, request.show_secrets, exactness_notes(record.image, record.settings)) +
         reserved_text(record.image);
}

ChangeResult run_change(const ChangeRequest& request) {
  // Every value is checked before the input is even read, so a mistyped
  // change costs nothing and touches nothing.
  // Every problem is collected and reported together, so one run shows all
  // that must be fixed.
  std::vector<std::string> problems, change_problems;
  std::vector<Change> changes;
  std::set<std::string_view> changed_keys;
  for (const std::string& assignment : request.changes) {
    try {
      changes.push_back(parse_change(assignment));
      if (!changed_keys.insert(changes.back().setting->key).second) {
        change_problems.push_back(std::string(changes.back().setting->key) + " is given twice; give each key once");
      }
    } catch (const ToolError& error) {
      if (error.kind() == ErrorKind::Usage) throw;
      change_problems.push_back(error.what());
    }
  }
  const bool from_file = !request.settings_file.empty();
  if (from_file && request.settings_file == "-" && !request.from_zeroed_record && request.file == "-") {
    throw ToolError(ErrorKind::Usage, "standard input can be only one of the line and the settings file");
  }
  if (request.wifi_password_from_stdin && !request.from_zeroed_record && request.file == "-") {
    throw ToolError(ErrorKind::Usage, "standard input can carry the Wi-Fi password or the settings line, not both");
  }
  if (request.wifi_password_from_stdin && from_file && request.settings_file == "-") {
    throw ToolError(ErrorKind::Usage, "standard input can carry the Wi-Fi password or the settings file, not both");
  }
  if (request.wifi_password_from_stdin) changes.push_back(read_wifi_password());
  SettingsFile settings_file;
  const std::string settings_name = from_file ? input_name(request.settings_file) : "";
  if (from_file)
    settings_file = parse_settings_file(read_settings_file(request.settings_file), settings_name, problems);

  ChangeResult result;
  if (request.from_zeroed_record) {
    load_zeroed_record();
  } else {
    result.input = load_settings_from(request.file, request.pick);
  }
  if (from_file) apply_settings_file(settings_file, settings_name, problems);
  // In the order they apply: the file's first, then the changes on top.
  problems.insert(problems.end(), change_problems.begin(), change_problems.end());
  if (!problems.empty()) throw ToolError(joined_lines(problems));
  for (const Change& change : changes) write_setting(*change.setting, change.value);
  result.line = built_settings_line();
  return result;
}

DiffResult run_diff(const DiffRequest& request) {
  if (request.old_file == "-" && request.new_file == "-") {
    throw ToolError(ErrorKind::Usage, "standard input can be only one of the two lines");
  }
  const LoadedRecord old_record = record_of(request.old_file, request.pick);
  const LoadedRecord new_record = record_of(request.new_file, request.pick);
  const std::vector<Difference> found = differences(old_record.settings, new_record.settings);
  // Every byte counts: what no setting's value shows differs too.
  const std::vector<HiddenDifference> hidden =
      hidden_differences(old_record.image, old_record.settings, new_record.image, new_record.settings);
  const bool differ = !found.empty() || !hidden.empty();
  if (request.quiet) return {"", differ};
  if (request.json) return {diff_json(found, hidden, request.show_secrets), differ};
  return {diff_text(found, request.show_secrets) + hidden_diff_text(hidden, request.show_secrets), differ};
}

std::string run_keys(bool json) { return json ? keys_json() : keys_text(); }

}  // namespace kavro_sp
