// The settings file and the diff, written through json_text.h's layout, in
// the bytes the files have always had: set --from reads them back, tests
// and scripts compare them, and the page's export must give the same.
#include "host/json_output.h"

#include <string>

#include "host/json_format.h"
#include "host/json_text.h"
#include "host/text_escapes.h"

namespace kavro_host {

namespace {

void open_document(JsonLayout& json, std::string_view format, bool with_schema) {
  json.open_object();
  if (with_schema) json.member(kSchemaMember, json_quoted(kSettingsSchemaName));
  json.member(kFormatMember, json_quoted(format));
  json.member(kFormatVersionMember, std::to_string(kFormatVersion));
}

void masked_secret(JsonLayout& json) {
  json.open_object();
  json.member(kMaskedMember, "true");
  json.close();
}

bool is_masked(const Setting& setting, const SettingValue& value, bool show_secrets) {
  return setting.secret && !show_secrets && !std::get<std::string>(value).empty();
}

// A setting's value in the form set takes; texts are already in their
// written form, valid UTF-8 with no control character, so the file stays
// readable as it is.
void setting_value(JsonLayout& json, const Setting& setting, const SettingValue& value, bool show_secrets) {
  if (setting.kind != SettingKind::Text) {
    json.value(std::to_string(std::get<std::int64_t>(value)));
  } else if (is_masked(setting, value, show_secrets)) {
    masked_secret(json);
  } else {
    json.value(json_quoted(escape_text(std::get<std::string>(value))));
  }
}

}  // namespace

std::string show_json(const RecordImage& image, const Snapshot& snapshot, bool show_secrets) {
  JsonLayout json;
  open_document(json, kSettingsFormat, true);
  json.member(kSettingsMember);
  json.open_object();
  const std::vector<Setting>& all = all_settings();
  for (std::size_t i = 0; i < all.size(); ++i) {
    json.member(all[i].key);
    setting_value(json, all[i], snapshot[i], show_secrets);
  }
  json.close();

  json.member(kRecordBytesMember);
  json.open_object();
  const RecordField& reserved = *find_record_field(kReservedFieldName);
  json.member(kReservedFieldName, json_quoted(hex_digits(image.data() + reserved.offset, reserved.width)));
  for (const RecordField* field : fields_settings_do_not_carry(image, snapshot)) {
    if (field->setting == nullptr) continue;  // the reserved bytes, written above
    // A secret's bytes would give it away, even behind an empty text: they
    // may be what is left of an earlier password.
    if (field->setting->secret && !show_secrets) continue;
    json.member(field->name, json_quoted(hex_digits(image.data() + field->offset, field->width)));
  }
  json.close();
  json.close();
  return json.text();
}

std::string diff_json(const std::vector<Difference>& differences, const std::vector<HiddenDifference>& hidden,
                      bool show_secrets) {
  JsonLayout json;
  open_document(json, kDiffFormat, false);
  json.member("differences");
  json.open_array();
  for (const Difference& difference : differences) {
    json.open_object();
    json.member("key", json_quoted(difference.setting->key));
    json.member("old");
    setting_value(json, *difference.setting, difference.old_value, show_secrets);
    json.member("new");
    setting_value(json, *difference.setting, difference.new_value, show_secrets);
    json.close();
  }
  json.close();
  if (!hidden.empty()) {
    json.member(kRecordBytesMember);
    json.open_array();
    for (const HiddenDifference& difference : hidden) {
      const bool mask = difference.setting != nullptr && difference.setting->secret && !show_secrets;
      json.open_object();
      json.member("field", json_quoted(difference.where));
      for (const auto& [name, hex] : {std::pair{"old", &difference.old_hex}, std::pair{"new", &difference.new_hex}}) {
        json.member(name);
        if (mask) {
          masked_secret(json);
        } else {
          json.value(json_quoted(*hex));
        }
      }
      json.close();
    }
    json.close();
  }
  json.close();
  return json.text();
}

}  // namespace kavro_host
