// The record byte for byte, as the library writes it into the settings
// line: what no key shows (the reserved bytes, the bytes behind a text's
// terminator) still travels to the device, so the tool must see it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_record.h"
#include "settings_view.h"

namespace kavro_sp {

using RecordBytes = std::array<std::uint8_t, kavro::kRecordSize>;

inline constexpr std::size_t kReservedOffset = offsetof(kavro::SettingsRecord, reserved);
inline constexpr std::size_t kReservedWidth = sizeof(kavro::SettingsRecord::reserved);
inline constexpr std::string_view kReservedName = "reserved";

// The bytes of the record the library holds now, read from the line it
// builds ("store"). Throws a ToolError when it builds none.
RecordBytes loaded_record_bytes();

// Bytes as upper-case hexadecimal digits, two per byte, in record order.
std::string hex_digits(const std::uint8_t* bytes, std::size_t count);

std::string reserved_hex(const RecordBytes& record);

// A difference no setting's value shows: in the reserved bytes, behind the
// terminator of a text that is the same in both records, or in the bits of
// a number that shows the same (fftscale is shown in thousandths).
struct HiddenDifference {
  std::string where;       // "reserved", "KEY behind its terminator" or "KEY bits"
  const Setting* setting;  // the text's setting; nullptr for the reserved bytes
  std::string old_hex;
  std::string new_hex;
};

// `old_settings` and `new_settings` are the records' settings as read
// through the library (read_all_settings).
std::vector<HiddenDifference> hidden_differences(const RecordBytes& old_record, const Snapshot& old_settings,
                                                 const RecordBytes& new_record, const Snapshot& new_settings);

}  // namespace kavro_sp
