#include "commands.h"

#include "diff.h"
#include "json_output.h"
#include "line_input.h"
#include "settings_view.h"
#include "text_output.h"
#include "tool_error.h"
#include "value_parsing.h"

namespace kavro_sp {

namespace {

Snapshot settings_of(const std::string& file) {
  load_settings_line(read_input(file), input_name(file));
  return read_all_settings();
}

}  // namespace

std::string run_show(const ShowRequest& request) {
  const Snapshot snapshot = settings_of(request.file);
  return request.json ? show_json(snapshot, request.show_secrets) : show_text(snapshot, request.show_secrets);
}

std::string run_change(const ChangeRequest& request) {
  // Every value is checked before the input is even read, so a mistyped
  // change costs nothing and touches nothing.
  std::vector<Change> changes;
  for (const std::string& assignment : request.changes) changes.push_back(parse_change(assignment));

  if (request.from_zeroed_record) {
    load_zeroed_record();
  } else {
    load_settings_line(read_input(request.file), input_name(request.file));
  }
  for (const Change& change : changes) write_setting(*change.setting, change.value);
  return built_settings_line();
}

DiffResult run_diff(const DiffRequest& request) {
  if (request.old_file == "-" && request.new_file == "-") {
    throw ToolError(ErrorKind::Usage, "standard input can be only one of the two lines");
  }
  const Snapshot old_settings = settings_of(request.old_file);
  const Snapshot new_settings = settings_of(request.new_file);
  const std::vector<Difference> found = differences(old_settings, new_settings);
  return {diff_text(found, request.show_secrets), !found.empty()};
}

std::string run_keys() { return keys_text(); }

}  // namespace kavro_sp
