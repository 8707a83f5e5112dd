/*
 * Splits the words of a get command into an input and keys, then prints the values of those keys
 * from one settings line. get_request_of does the splitting; run_get judges the keys, loads the
 * line and reads the settings one by one. The keys are judged before the input is read, so a key
 * found wrong ends the run without waiting on standard input.
 */
#include "get_command.h"

#include <set>

#include "line_input.h"
#include "settings_view.h"
#include "suggestion.h"
#include "text_escapes.h"
#include "tool_error.h"

namespace kavro_sp {

GetRequest get_request_of(const std::vector<std::string>& words, bool show_secrets) {
  GetRequest request;
  request.show_secrets = show_secrets;
  std::size_t first_key = 0;
  // A lone word stays a key even when unknown, so run_get can report it and suggest a close one.
  // With two or more words, a first word that is no key becomes the file.
  if (words.size() > 1 && find_setting(words.front()) == nullptr) {
    request.file = words.front();
    first_key = 1;
  }
  request.keys.assign(words.begin() + static_cast<std::ptrdiff_t>(first_key), words.end());
  if (request.keys.empty()) throw ToolError(ErrorKind::Usage, "get needs at least one KEY");
  return request;
}

std::string run_get(const GetRequest& request) {
  std::vector<const Setting*> settings;
  std::vector<std::string> problems;
  std::set<std::string> seen;
  for (const std::string& key : request.keys) {
    const Setting* setting = find_setting(key);
    if (setting == nullptr) {
      const std::optional<std::string_view> close = close_key(key);
      problems.push_back("unknown key \"" + escape_text(key, true) + "\" (" +
                         (close ? "did you mean \"" + std::string(*close) + "\"? " : std::string()) +
                         "\"kavro-sp keys\" lists them all)");
    } else if (!seen.insert(key).second) {
      // Unknown keys do not enter the set, so one given twice is reported as unknown both times.
      problems.push_back(key + " is asked for twice");
    } else if (setting->secret && !request.show_secrets) {
      // A mask would be read by a script as the value; refusing cannot be.
      problems.push_back(key + " is secret: add --show-secrets to print it");
    } else {
      // Values come out in the order their keys were given.
      settings.push_back(setting);
    }
  }
  if (!problems.empty()) {
    std::string message;
    for (const std::string& problem : problems) message += (message.empty() ? "" : "\n") + problem;
    throw ToolError(message);
  }

  load_settings_line(read_input(request.file), input_name(request.file));
  std::string text;
  for (const Setting* setting : settings) {
    const SettingValue value = read_setting(*setting);
    text += setting->kind == SettingKind::Text ? escape_text(std::get<std::string>(value))
                                               : std::to_string(std::get<std::int64_t>(value));
    text += '\n';
  }
  return text;
}

}  // namespace kavro_sp
