#include "host/json_input.h"

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "host/host_error.h"
#include "host/json_format.h"
#include "host/record_image.h"
#include "host/suggestion.h"
#include "host/text_escapes.h"
#include "host/value_reading.h"

namespace kavro_host {

namespace {

// Ordered, so that problems come in the order of the file.
using Json = nlohmann::ordered_json;

std::string in_quotes(std::string_view text) { return "\"" + escape_text(text, true) + "\""; }

// The file's problems, each naming the file and, where there is one, the
// member.
class FileProblems {
 public:
  FileProblems(const std::string& name, Problems& problems) : name_(name), problems_(problems) {}
  void add(const std::string& what, Hint hint = Hint::None) { problems_.add(name_ + ": " + what, hint); }
  void add(std::string_view member, const std::string& what, Hint hint = Hint::None) {
    add(in_quotes(member) + ": " + what, hint);
  }

 private:
  const std::string& name_;
  Problems& problems_;
};

// Parses `text`, noting every member name that appears twice in one object:
// JSON readers disagree on which of two values wins, so the file is refused.
std::optional<Json> parse_json(std::string_view text, FileProblems& problems) {
  std::vector<std::set<std::string>> open_objects;
  std::vector<std::string> duplicates;
  const Json::parser_callback_t note_duplicates = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == Json::parse_event_t::object_end && !open_objects.empty()) {
      open_objects.pop_back();
    } else if (event == Json::parse_event_t::key && !open_objects.empty()) {
      const std::string key = parsed.get<std::string>();
      if (!open_objects.back().insert(key).second) duplicates.push_back(key);
    }
    return true;
  };
  try {
    Json document = Json::parse(text.begin(), text.end(), note_duplicates);
    for (const std::string& key : duplicates) problems.add(key, "given twice; each key may appear once");
    if (!duplicates.empty()) return std::nullopt;
    return document;
  } catch (const Json::parse_error& error) {
    // The library's message after its "[json.exception.parse_error.101] "
    // prefix says where and what.
    std::string what = error.what();
    const std::size_t end_of_id = what.find("] ");
    if (end_of_id != std::string::npos) what.erase(0, end_of_id + 2);
    // The parser quotes what it read last, which may be part of a password;
    // the line and column say where to look.
    if (const std::size_t quoted_input = what.find("; last read:"); quoted_input != std::string::npos) {
      what.erase(quoted_input);
    }
    problems.add("not valid JSON: " + what);
    return std::nullopt;
  } catch (const Json::out_of_range&) {
    // A number beyond any double (1e400): the parser's message quotes it,
    // and it may stand where a password belongs.
    problems.add("not valid JSON: a number too large for any setting");
    return std::nullopt;
  }
}

bool check_format(const Json& document, FileProblems& problems) {
  const std::string format_member(kFormatMember), version_member(kFormatVersionMember);
  if (!document.is_object() || !document.contains(format_member) || !document[format_member].is_string()) {
    problems.add("not a settings file (it needs \"" + format_member + "\": \"" + std::string(kSettingsFormat) + "\")");
    return false;
  }
  const std::string format = document[format_member].get<std::string>();
  if (format != kSettingsFormat) {
    problems.add("a " + in_quotes(format) + " file, not a " + in_quotes(kSettingsFormat) + " file");
    return false;
  }
  const auto version = document.find(version_member);
  if (version == document.end() || !version->is_number_integer()) {
    problems.add("\"" + version_member + "\" is missing or not a whole number");
    return false;
  }
  const std::int64_t number = version->get<std::int64_t>();
  if (number > kFormatVersion) {
    problems.add("format version " + std::to_string(number) + " is newer than this reader knows (up to " +
                 std::to_string(kFormatVersion) + "); a newer release reads it");
    return false;
  }
  if (number < 1) {
    problems.add("format version " + std::to_string(number) + " does not exist (versions start at 1)");
    return false;
  }
  return true;
}

void read_value(const Setting& setting, const Json& value, SettingsFile& file, FileProblems& problems) {
  if (setting.kind == SettingKind::Text) {
    if (setting.secret && value.is_object() && value.size() == 1 && value.contains(std::string(kMaskedMember)) &&
        value[std::string(kMaskedMember)] == true) {
      return;  // masked: the record keeps its secret
    }
    if (!value.is_string()) {
      problems.add(setting.key, std::string("must be a JSON string") +
                                    (setting.secret ? " or {\"masked\": true} to keep the line's" : ""));
      return;
    }
    const UnescapedText text = unescape_text(value.get<std::string>());
    if (!text.bytes) {
      problems.add(setting.key, text.problem);
      return;
    }
    file.values.push_back({&setting, *text.bytes});
    return;
  }
  const std::string expected = "must be a whole JSON number in " + range_text(setting);
  if (value.is_number_float()) {
    problems.add(setting.key,
                 "is not a whole number; " +
                     (setting.kind == SettingKind::Thousandths ? thousandths_hint(value.dump()) : expected));
    return;
  }
  if (!value.is_number_integer()) {
    problems.add(setting.key, expected);
    return;
  }
  const bool too_large =
      value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::int64_t number = too_large ? 0 : value.get<std::int64_t>();
  const std::optional<std::string> problem =
      too_large ? "is out of range (" + range_text(setting) + ")" : number_problem(setting, number);
  if (problem) {
    problems.add(setting.key, value.dump() + " " + *problem);
    return;
  }
  file.values.push_back({&setting, number});
}

void read_record_bytes(const RecordField& field, const Json& value, SettingsFile& file, FileProblems& problems) {
  const std::string what = "must be a string of " + std::to_string(2 * field.width) +
                           " hexadecimal digits (the field's " + std::to_string(field.width) + " bytes)";
  if (!value.is_string()) {
    problems.add(std::string(kRecordBytesMember) + "." + std::string(field.name), what);
    return;
  }
  const std::string digits = value.get<std::string>();
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < digits.size() && digits.size() == 2 * field.width; i += 2) {
    const int high = hex_digit_value(digits[i]), low = hex_digit_value(digits[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  if (bytes.size() != field.width) {
    problems.add(std::string(kRecordBytesMember) + "." + std::string(field.name), what);
    return;
  }
  file.record_bytes.push_back({&field, std::move(bytes)});
}

}  // namespace

SettingsFile parse_settings_file(std::string_view text, const std::string& name, Problems& found) {
  FileProblems problems(name, found);
  SettingsFile file;
  const std::optional<Json> document = parse_json(text, problems);
  if (!document || !check_format(*document, problems)) return file;

  const std::vector<std::string_view> members = {kFormatMember, kFormatVersionMember, kSettingsMember,
                                                 kRecordBytesMember};
  for (const auto& [member, value] : document->items()) {
    if (std::find(members.begin(), members.end(), member) == members.end()) {
      problems.add(member, "unknown member" + did_you_mean(member, members));
    }
  }
  if (const auto settings = document->find(std::string(kSettingsMember)); settings != document->end()) {
    if (!settings->is_object()) {
      problems.add(kSettingsMember, "must be a JSON object of KEY: VALUE");
    } else {
      for (const auto& [key, value] : settings->items()) {
        const Setting* setting = find_setting(key);
        if (setting == nullptr) {
          problems.add(key, "unknown key" + did_you_mean_key(key), Hint::KeyList);
        } else {
          read_value(*setting, value, file, problems);
        }
      }
    }
  }
  if (const auto bytes = document->find(std::string(kRecordBytesMember)); bytes != document->end()) {
    if (!bytes->is_object()) {
      problems.add(kRecordBytesMember, "must be a JSON object of FIELD: HEX DIGITS");
    } else {
      std::vector<std::string_view> names;
      for (const RecordField& field : record_fields()) names.push_back(field.name);
      for (const auto& [key, value] : bytes->items()) {
        const RecordField* field = find_record_field(key);
        if (field == nullptr) {
          problems.add(std::string(kRecordBytesMember) + "." + key, "no such field" + did_you_mean(key, names));
        } else {
          read_record_bytes(*field, value, file, problems);
        }
      }
    }
  }
  return file;
}

void apply_settings_file(const SettingsFile& file, const std::string& name, Problems& found) {
  FileProblems problems(name, found);
  if (!file.record_bytes.empty()) {
    RecordImage image = current_record();
    for (const SettingsFile::Bytes& bytes : file.record_bytes) {
      std::memcpy(image.data() + bytes.field->offset, bytes.bytes.data(), bytes.bytes.size());
    }
    load_record(image);
  }
  for (const SettingsFile::Value& value : file.values) {
    const Setting& setting = *value.setting;
    const SettingValue current = read_setting(setting);
    if (setting.kind == SettingKind::Text) {
      const std::string& bytes = std::get<std::string>(value.value);
      if (bytes == std::get<std::string>(current)) continue;
      if (const std::optional<std::string> problem = text_problem(setting, bytes)) {
        problems.add(setting.key, *problem);
        continue;
      }
    } else {
      // A 16-bit pattern reads back unsigned; -1 and 65535 are the same.
      const std::int64_t number = std::get<std::int64_t>(value.value);
      const std::int64_t as_read = setting.kind == SettingKind::Bits16 ? (number & 0xFFFF) : number;
      if (as_read == std::get<std::int64_t>(current)) continue;
    }
    write_setting(setting, value.value);
  }
}

}  // namespace kavro_host
