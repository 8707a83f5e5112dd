/*
 * Merges the library's three field tables into one sorted list and moves values across its C
 * interface in the form each kind needs. A read passes a callback that drops the answer into a
 * static slot; read_setting() resets that slot before the call and picks it up afterwards, so two
 * reads must not run at the same time. The list is built once, and snapshots as well as pointers
 * into it rely on its order staying fixed.
 */
#include "host/settings_catalog.h"

#include <algorithm>
#include <cstring>

#include "KAVRO_USBinterface.h"

namespace kavro_host {

namespace {

SettingKind kind_of(kavro::NumericKind kind) {
  switch (kind) {
    case kavro::NumericKind::Unsigned8:
      return SettingKind::Unsigned8;
    case kavro::NumericKind::Signed8:
      return SettingKind::Signed8;
    case kavro::NumericKind::Bits16:
      return SettingKind::Bits16;
    case kavro::NumericKind::FloatThousandths:
      return SettingKind::Thousandths;
  }
  return SettingKind::Bits16;
}

std::size_t group_rank(kavro::FieldGroup group) {
  for (std::size_t rank = 0; rank < std::size(kavro::kFieldGroups); ++rank) {
    if (kavro::kFieldGroups[rank].group == group) return rank;
  }
  // A group absent from the table ranks behind the last one, so its settings sort to the end.
  return std::size(kavro::kFieldGroups);
}

std::vector<Setting> collect_settings() {
  std::vector<Setting> settings;
  for (const kavro::NumericField& field : kavro::kInt16Fields) {
    settings.push_back(
        {field.key, kind_of(field.kind), field.group, field.offset, field.width, false, field.description});
  }
  for (const kavro::Int32Field& field : kavro::kInt32Fields) {
    settings.push_back(
        {field.key, SettingKind::Bits32, field.group, field.offset, field.width, false, field.description});
  }
  for (const kavro::TextField& field : kavro::kTextFields) {
    settings.push_back(
        {field.key, SettingKind::Text, field.group, field.offset, field.width, field.secret, field.description});
  }
  std::stable_sort(settings.begin(), settings.end(), [](const Setting& a, const Setting& b) {
    const std::size_t rank_a = group_rank(a.group), rank_b = group_rank(b.group);
    // The offset decides only inside a group: offset 40 of the first group still comes before
    // offset 8 of the second.
    return rank_a != rank_b ? rank_a < rank_b : a.offset < b.offset;
  });
  return settings;
}

// The callbacks run before the export returns, so one slot per kind is all
// the state a read needs.
std::uint16_t int16_answer;
std::int32_t int32_answer;
std::string text_answer;

void KAVRO_CALL take_int16(std::uint16_t value) { int16_answer = value; }
void KAVRO_CALL take_int32(std::int32_t value) { int32_answer = value; }
// The text is copied into the slot, so it does not depend on the library's pointer after the
// callback; null counts as empty.
void KAVRO_CALL take_text(const char* text) { text_answer = text != nullptr ? text : ""; }

}  // namespace

const std::vector<Setting>& all_settings() {
  static const std::vector<Setting> settings = collect_settings();
  return settings;
}

const Setting* find_setting(std::string_view key) {
  for (const Setting& setting : all_settings()) {
    if (setting.key == key) return &setting;
  }
  return nullptr;
}

std::string_view group_name(kavro::FieldGroup group) {
  for (const kavro::FieldGroupName& entry : kavro::kFieldGroups) {
    if (entry.group == group) return entry.name;
  }
  return "other";
}

std::string_view kind_name(SettingKind kind) {
  switch (kind) {
    case SettingKind::Unsigned8:
      return "unsigned8";
    case SettingKind::Signed8:
      return "signed8";
    case SettingKind::Bits16:
      return "bits16";
    case SettingKind::Thousandths:
      return "thousandths";
    case SettingKind::Bits32:
      return "bits32";
    case SettingKind::Text:
      return "text";
  }
  return "";
}

SettingValue read_setting(const Setting& setting) {
  const std::string key(setting.key);
  switch (setting.kind) {
    case SettingKind::Unsigned8:
    case SettingKind::Bits16:
      // Resetting the slot makes an unanswered call read as 0 and not as the setting read before
      // it.
      int16_answer = 0;
      GetInt16Value(key.c_str(), take_int16);
      return std::int64_t{int16_answer};
    case SettingKind::Signed8:
    case SettingKind::Thousandths:
      // Both cross as the 16-bit pattern of a signed number.
      int16_answer = 0;
      GetInt16Value(key.c_str(), take_int16);
      // The pattern 0xFFC4 arrives as 65476 and becomes -60 here.
      return std::int64_t{static_cast<std::int16_t>(int16_answer)};
    case SettingKind::Bits32:
      int32_answer = 0;
      GetInt32Value(key.c_str(), take_int32);
      // Going through the unsigned type keeps large values positive: -294967296 becomes
      // 4000000000.
      return std::int64_t{static_cast<std::uint32_t>(int32_answer)};
    case SettingKind::Text:
      text_answer.clear();
      GetStringValue(key.c_str(), take_text);
      return text_answer;
  }
  return std::int64_t{0};
}

Snapshot read_all_settings() {
  Snapshot snapshot;
  for (const Setting& setting : all_settings()) snapshot.push_back(read_setting(setting));
  return snapshot;
}

// The value must hold the alternative that fits the kind, a string for Text and a number for the
// rest; otherwise std::get throws std::bad_variant_access.
void write_setting(const Setting& setting, const SettingValue& value) {
  const std::string key(setting.key);
  if (setting.kind == SettingKind::Text) {
    // Crosses as a C string, so a zero byte inside the text would end it there.
    SetStringValue(key.c_str(), std::get<std::string>(value).c_str());
  } else if (setting.kind == SettingKind::Bits32) {
    SetInt32Value(key.c_str(), static_cast<std::int32_t>(static_cast<std::uint32_t>(std::get<std::int64_t>(value))));
  } else {
    // Only the low 16 bits cross, so -60 and 65476 both hand over 0xFFC4; this is how signed and
    // unsigned kinds share one export.
    SetInt16Value(key.c_str(), static_cast<std::int16_t>(static_cast<std::uint16_t>(std::get<std::int64_t>(value))));
  }
}

}  // namespace kavro_host
