#include "host/json_output.h"

#include <nlohmann/json.hpp>

#include "host/json_format.h"
#include "host/text_escapes.h"

namespace kavro_host {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kIndent = 2;

Json document_of(std::string_view format) {
  Json document = Json::object();
  document[std::string(kFormatMember)] = format;
  document[std::string(kFormatVersionMember)] = kFormatVersion;
  return document;
}

std::string dumped(const Json& document) {
  // Texts are already in their written form, which is valid UTF-8 with no
  // control character, so the file stays readable as it is.
  return document.dump(kIndent, ' ', false) + '\n';
}

Json masked_secret() { return Json{{std::string(kMaskedMember), true}}; }

bool is_masked(const Setting& setting, const SettingValue& value, bool show_secrets) {
  return setting.secret && !show_secrets && !std::get<std::string>(value).empty();
}

Json value_json(const Setting& setting, const SettingValue& value, bool show_secrets) {
  if (setting.kind != SettingKind::Text) return std::get<std::int64_t>(value);
  if (is_masked(setting, value, show_secrets)) return masked_secret();
  return escape_text(std::get<std::string>(value));
}

}  // namespace

std::string show_json(const RecordImage& image, const Snapshot& snapshot, bool show_secrets) {
  Json document = document_of(kSettingsFormat);
  Json settings = Json::object();
  const std::vector<Setting>& all = all_settings();
  for (std::size_t i = 0; i < all.size(); ++i)
    settings[std::string(all[i].key)] = value_json(all[i], snapshot[i], show_secrets);
  document[std::string(kSettingsMember)] = settings;

  Json record_bytes = Json::object();
  const RecordField& reserved = *find_record_field(kReservedFieldName);
  record_bytes[std::string(kReservedFieldName)] = hex_digits(image.data() + reserved.offset, reserved.width);
  for (const RecordField* field : fields_settings_do_not_carry(image, snapshot)) {
    if (field->setting == nullptr) continue;  // the reserved bytes, written above
    // A secret's bytes would give it away, even behind an empty text: they
    // may be what is left of an earlier password.
    if (field->setting->secret && !show_secrets) continue;
    record_bytes[std::string(field->name)] = hex_digits(image.data() + field->offset, field->width);
  }
  document[std::string(kRecordBytesMember)] = record_bytes;
  return dumped(document);
}

std::string diff_json(const std::vector<Difference>& differences, const std::vector<HiddenDifference>& hidden,
                      bool show_secrets) {
  Json document = document_of(kDiffFormat);
  Json list = Json::array();
  for (const Difference& difference : differences) {
    list.push_back({{"key", difference.setting->key},
                    {"old", value_json(*difference.setting, difference.old_value, show_secrets)},
                    {"new", value_json(*difference.setting, difference.new_value, show_secrets)}});
  }
  document["differences"] = list;
  if (!hidden.empty()) {
    Json bytes = Json::array();
    for (const HiddenDifference& difference : hidden) {
      const bool mask = difference.setting != nullptr && difference.setting->secret && !show_secrets;
      bytes.push_back({{"field", difference.where},
                       {"old", mask ? masked_secret() : Json(difference.old_hex)},
                       {"new", mask ? masked_secret() : Json(difference.new_hex)}});
    }
    document[std::string(kRecordBytesMember)] = bytes;
  }
  return dumped(document);
}

}  // namespace kavro_host
