/*
 * Carries out show, change, diff and keys, handing the result back to the caller instead of
 * printing it. A settings line is loaded into one record that the reading, writing and building
 * functions share without it being passed along, so a load must come before any read and a second
 * load takes the place of the first.
 */
#include "commands.h"

#include <set>

#include "diff.h"
#include "json_input.h"
#include "json_output.h"
#include "line_input.h"
#include "record_image.h"
#include "settings_view.h"
#include "text_output.h"
#include "tool_error.h"
#include "value_parsing.h"

namespace kavro_sp {

namespace {

std::string joined_lines(const std::vector<std::string>& lines) {
  // The separator goes before a line once there is text, so "a" and "b" give "a", a line end and
  // "b", with none at the end.
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

Snapshot settings_of(const std::string& file) {
  load_settings_line(read_input(file), input_name(file));
  return read_all_settings();
}

}  // namespace

std::string run_show(const ShowRequest& request) {
  const Snapshot snapshot = settings_of(request.file);
  // Must follow settings_of, which loads the record that this takes the image of.
  const RecordImage image = current_record();
  return request.json ? show_json(image, snapshot, request.show_secrets)
                      : show_text(snapshot, request.show_secrets, exactness_notes(image, snapshot));
}

std::string run_change(const ChangeRequest& request) {
  // Every value is checked before the input is even read, so a mistyped
  // change costs nothing and touches nothing.
  // Every problem is collected and reported together, so one run shows all
  // that must be fixed.
  std::vector<std::string> problems, change_problems;
  std::vector<Change> changes;
  // Holds views of the settings' own keys, not of the assignment's text.
  std::set<std::string_view> changed_keys;
  for (const std::string& assignment : request.changes) {
    try {
      changes.push_back(parse_change(assignment));
      // The insert fails for a key already seen: KEY=1 KEY=2 reports KEY once. The second change
      // stays in the list, but the problem stops the run before any change is written.
      if (!changed_keys.insert(changes.back().setting->key).second) {
        change_problems.push_back(std::string(changes.back().setting->key) + " is given twice; give each key once");
      }
    } catch (const ToolError& error) {
      // A usage error ends the run at once, even when other problems have been collected; the rest
      // wait for the joint report.
      if (error.kind() == ErrorKind::Usage) throw;
      change_problems.push_back(error.what());
    }
  }
  const bool from_file = !request.settings_file.empty();
  // Starting from the zeroed record leaves request.file unread, so its default "-" does not
  // compete with a settings file on standard input.
  if (from_file && request.settings_file == "-" && !request.from_zeroed_record && request.file == "-") {
    throw ToolError(ErrorKind::Usage, "standard input can be only one of the line and the settings file");
  }
  SettingsFile settings_file;
  const std::string settings_name = from_file ? input_name(request.settings_file) : "";
  if (from_file)
    settings_file = parse_settings_file(read_settings_file(request.settings_file), settings_name, problems);

  if (request.from_zeroed_record) {
    load_zeroed_record();
  } else {
    load_settings_line(read_input(request.file), input_name(request.file));
  }
  // Needs the starting record in place, hence after the load, while the file's text was parsed
  // before it.
  if (from_file) apply_settings_file(settings_file, settings_name, problems);
  // In the order they apply: the file's first, then the changes on top.
  problems.insert(problems.end(), change_problems.begin(), change_problems.end());
  if (!problems.empty()) throw ToolError(joined_lines(problems));
  // Reached only without problems. Writing after the settings file lets a change win over the same
  // key in the file.
  for (const Change& change : changes) write_setting(*change.setting, change.value);
  return built_settings_line();
}

DiffResult run_diff(const DiffRequest& request) {
  if (request.old_file == "-" && request.new_file == "-") {
    throw ToolError(ErrorKind::Usage, "standard input can be only one of the two lines");
  }
  // The old settings are read out before the second load replaces the record.
  const Snapshot old_settings = settings_of(request.old_file);
  const Snapshot new_settings = settings_of(request.new_file);
  const std::vector<Difference> found = differences(old_settings, new_settings);
  if (request.quiet) return {"", !found.empty()};
  return {request.json ? diff_json(found, request.show_secrets) : diff_text(found, request.show_secrets),
          !found.empty()};
}

std::string run_keys(bool json) { return json ? keys_json() : keys_text(); }

}  // namespace kavro_sp
