// The record as bytes. The settings reach most of the record, but not all
// of it exactly: the reserved bytes are reached by no key, a text's bytes
// behind its terminator (or a text that fills its field) cannot be set by
// a key, and fftscale crosses as thousandths, which do not reach every
// float a device may have stored. These are read and written here, through
// the library's raw record and its line parser, so that a settings file
// can carry a device's record exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/settings_catalog.h"
#include "settings/settings_record.h"

namespace kavro_host {

using RecordImage = std::array<std::uint8_t, kavro::kRecordSize>;

// A named stretch of the record: a setting's field, or the reserved bytes.
struct RecordField {
  std::string_view name;
  std::size_t offset;
  std::size_t width;
  const Setting* setting;  // null for the reserved bytes
};

// The reserved bytes: what the tool calls them, and where they lie.
inline constexpr std::string_view kReservedFieldName = "reserved";
inline constexpr std::size_t kReservedOffset = offsetof(kavro::SettingsRecord, reserved);
inline constexpr std::size_t kReservedWidth = sizeof(kavro::SettingsRecord::reserved);

// The reserved bytes, then every setting's field in all_settings() order.
const std::vector<RecordField>& record_fields();
const RecordField* find_record_field(std::string_view name);

// The 272 bytes the library holds now.
RecordImage current_record();

// Has the library take `image` as its whole record.
void load_record(const RecordImage& image);

// The fields of `image`, whose settings read as `snapshot`, that writing
// those settings over the zeroed record would not reproduce byte for byte.
// The reserved bytes are among them whenever they are not all zero.
// Leaves the library holding `image` again.
std::vector<const RecordField*> fields_settings_do_not_carry(const RecordImage& image, const Snapshot& snapshot);

// What show adds to the settings whose value does not say what the record
// holds: fftscale, when the float stored there is no whole number of
// thousandths (a device wrote it, or it lies beyond 16 bits of them), so
// the thousandths the library reads are not the whole story. One entry per
// setting of `snapshot`, empty for none. Leaves the library holding `image`.
std::vector<std::string> exactness_notes(const RecordImage& image, const Snapshot& snapshot);

// Bytes as upper-case hexadecimal digits, as in the settings line.
std::string hex_digits(const std::uint8_t* bytes, std::size_t count);

// The value of one hexadecimal digit of either case; -1 for any other character.
int hex_digit_value(char c);

}  // namespace kavro_host
