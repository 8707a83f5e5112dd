// The keys document, written member by member in the layout of the other
// JSON documents (two blanks per level) rather than through the JSON
// library: the page's module reads it as its description of every setting,
// and json_text.h says why the library's writer stays out of the module.
#include <string>
#include <string_view>

#include "host/json_format.h"
#include "host/json_output.h"
#include "host/json_text.h"
#include "host/text_output.h"
#include "host/value_reading.h"

namespace kavro_host {

namespace {

// Appends `"name": value` (`value` already JSON) as the next member of the
// object `json` ends in, one member a line at `indent` blanks.
void add_member(std::string& json, std::size_t indent, std::string_view name, std::string_view value) {
  json += json.back() == '{' ? "\n" : ",\n";
  json.append(indent, ' ');
  json += json_quoted(name);
  json += ": ";
  json += value;
}

// Closes that object, its brace two blanks left of its members.
void close_object(std::string& json, std::size_t indent) {
  json += '\n';
  json.append(indent - 2, ' ');
  json += '}';
}

}  // namespace

std::string keys_json() {
  std::string keys = "[";
  for (const Setting& setting : all_settings()) {
    keys += keys.size() == 1 ? "\n    " : ",\n    ";
    keys += '{';
    add_member(keys, 6, "key", json_quoted(setting.key));
    add_member(keys, 6, "kind", json_quoted(kind_text(setting)));
    add_member(keys, 6, "kind_name", json_quoted(kind_name(setting.kind)));
    add_member(keys, 6, "group", json_quoted(group_name(setting.group)));
    add_member(keys, 6, "offset", std::to_string(setting.offset));
    add_member(keys, 6, "width", std::to_string(setting.width));
    if (setting.kind == SettingKind::Text) {
      add_member(keys, 6, "longest_bytes", std::to_string(longest_text(setting)));
    } else {
      const ValueRange range = range_of(setting.kind);
      add_member(keys, 6, "lowest", std::to_string(range.lowest));
      add_member(keys, 6, "highest", std::to_string(range.highest));
    }
    add_member(keys, 6, "secret", setting.secret ? "true" : "false");
    add_member(keys, 6, "description", json_quoted(setting.description));
    close_object(keys, 6);
  }
  keys += "\n  ]";
  std::string document = "{";
  add_member(document, 2, kFormatMember, json_quoted(kKeysFormat));
  add_member(document, 2, kFormatVersionMember, std::to_string(kFormatVersion));
  add_member(document, 2, "keys", keys);
  close_object(document, 2);
  return document + '\n';
}

}  // namespace kavro_host
