/*
 * Turns a typed list of group names into groups, and strips from a settings file whatever a limit
 * excludes. The two steps are separate: the parser collects every problem it meets and still
 * returns the groups it recognised, so a caller has to look at the problems before using the
 * result. The filter then edits the file's values and record bytes in place, by the same group
 * test for both.
 */
#include "host/settings_groups.h"

#include <algorithm>
#include <string>

#include "host/suggestion.h"
#include "host/text_escapes.h"

namespace kavro_host {

namespace {

// Folds ASCII letters only and ignores the locale; other bytes pass unchanged.
char lower(char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// With an empty group list, Only keeps nothing and Except keeps everything.
bool kept(kavro::FieldGroup group, const GroupLimit& limit) {
  const bool named = std::find(limit.groups.begin(), limit.groups.end(), group) != limit.groups.end();
  switch (limit.kind) {
    case GroupLimit::Kind::None:
      return true;
    case GroupLimit::Kind::Only:
      return named;
    case GroupLimit::Kind::Except:
      return !named;
  }
  return true;
}

}  // namespace

std::string group_names_text() {
  std::string text;
  for (const kavro::FieldGroupName& entry : kavro::kFieldGroups) {
    text += (text.empty() ? "" : ", ") + std::string(entry.name);
  }
  return text;
}

std::vector<kavro::FieldGroup> read_group_list(std::string_view list, Problems& problems) {
  std::vector<kavro::FieldGroup> groups;
  std::vector<std::string_view> names;
  for (const kavro::FieldGroupName& entry : kavro::kFieldGroups) names.push_back(entry.name);
  // Each piece is handled before the test for a comma, so an empty list, "MQTT," and "MQTT,,Wi-Fi"
  // all report an empty name.
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view name = trimmed(list.substr(0, comma));
    const auto found =
        std::find_if(std::begin(kavro::kFieldGroups), std::end(kavro::kFieldGroups),
                     [name](const kavro::FieldGroupName& entry) { return same_ignoring_case(entry.name, name); });
    if (found != std::end(kavro::kFieldGroups)) {
      // A repeated name counts once: "mqtt,MQTT" gives one group.
      if (std::find(groups.begin(), groups.end(), found->group) == groups.end()) groups.push_back(found->group);
    } else if (name.empty()) {
      problems.add("an empty group name; the groups are: " + group_names_text());
    } else {
      const std::string close = did_you_mean(name, names);
      // The name is escaped because it is echoed as typed and may contain control characters.
      problems.add("unknown group \"" + escape_text(name, true) + "\"" +
                   (close.empty() ? "; the groups are: " + group_names_text() : close));
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return groups;
}

void limit_to_groups(SettingsFile& file, const GroupLimit& limit) {
  if (limit.kind == GroupLimit::Kind::None) return;
  file.values.erase(
      std::remove_if(file.values.begin(), file.values.end(),
                     [&limit](const SettingsFile::Value& value) { return !kept(value.setting->group, limit); }),
      file.values.end());
  file.record_bytes.erase(std::remove_if(file.record_bytes.begin(), file.record_bytes.end(),
                                         [&limit](const SettingsFile::Bytes& bytes) {
                                           // True removes the entry. The null test has to come
                                           // first, since the reserved bytes have no setting whose
                                           // group could be read.
                                           return bytes.field->setting == nullptr
                                                      ? limit.kind == GroupLimit::Kind::Only
                                                      : !kept(bytes.field->setting->group, limit);
                                         }),
                          file.record_bytes.end());
}

}  // namespace kavro_host
