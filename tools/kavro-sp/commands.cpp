#include "commands.h"

#include "diff.h"
#include "json_output.h"
#include "record_bytes.h"
#include "secret_input.h"
#include "settings_view.h"
#include "text_output.h"
#include "tool_error.h"
#include "value_parsing.h"

namespace kavro_sp {

namespace {

struct LoadedRecord {
  Snapshot settings;
  RecordBytes bytes;
};

LoadedRecord record_of(const std::string& file, LinePick pick) {
  load_settings_from(file, pick);
  return {read_all_settings(), loaded_record_bytes()};
}

}  // namespace

std::string run_show(const ShowRequest& request) {
  const LoadedRecord record = record_of(request.file, request.pick);
  if (request.json) return show_json(record.settings, record.bytes, request.show_secrets);
  return show_text(record.settings, request.show_secrets) + reserved_text(record.bytes);
}

ChangeResult run_change(const ChangeRequest& request) {
  // Every value is checked before the input is even read, so a mistyped
  // change costs nothing and touches nothing.
  std::vector<Change> changes;
  for (const std::string& assignment : request.changes) changes.push_back(parse_change(assignment));
  if (request.wifi_password_from_stdin && !request.from_zeroed_record && request.file == "-") {
    throw ToolError(ErrorKind::Usage, "standard input can carry the Wi-Fi password or the settings line, not both");
  }
  if (request.wifi_password_from_stdin) changes.push_back(read_wifi_password());

  ChangeResult result;
  if (request.from_zeroed_record) {
    load_zeroed_record();
  } else {
    result.input = load_settings_from(request.file, request.pick);
  }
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
  const std::vector<HiddenDifference> hidden =
      hidden_differences(old_record.bytes, old_record.settings, new_record.bytes, new_record.settings);
  return {diff_text(found, request.show_secrets) + hidden_diff_text(hidden, request.show_secrets),
          !found.empty() || !hidden.empty()};
}

std::string run_keys() { return keys_text(); }

}  // namespace kavro_sp
