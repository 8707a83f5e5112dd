// The settings as the tool shows them: every key of the library's field
// tables in one list, in the order a user reads them (by group, then by
// place in the record), read and written only through the library's exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/field_tables.h"

namespace kavro_host {

// How a setting crosses the boundary, as far as the tool cares: the four
// numeric kinds of the 16-bit accessors, the baud rates and the texts.
enum class SettingKind { Unsigned8, Signed8, Bits16, Thousandths, Bits32, Text };

struct Setting {
  std::string_view key;
  SettingKind kind;
  kavro::FieldGroup group;
  std::size_t offset;  // in the record
  std::size_t width;   // bytes in the record; a text's includes its NUL
  bool secret;
  std::string_view description;
};

// A number as the user reads and writes it (timezone and fftscale signed,
// 16-bit patterns and baud rates unsigned), or a text's bytes.
using SettingValue = std::variant<std::int64_t, std::string>;

// One value per entry of all_settings(), in the same order.
using Snapshot = std::vector<SettingValue>;

const std::vector<Setting>& all_settings();
const Setting* find_setting(std::string_view key);

std::string_view group_name(kavro::FieldGroup group);

// The kind as a program tells it apart: "unsigned8", "signed8", "bits16",
// "thousandths", "bits32" or "text".
std::string_view kind_name(SettingKind kind);

SettingValue read_setting(const Setting& setting);
Snapshot read_all_settings();

// Hands a value to the library. The value must already be in the setting's
// range (see value_parsing.h): the library narrows silently, the tool never
// lets it.
void write_setting(const Setting& setting, const SettingValue& value);

}  // namespace kavro_host
