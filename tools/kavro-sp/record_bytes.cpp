/*
 * Turns the settings line the library builds back into record bytes, and compares two records for
 * what their settings' values do not show. The reserved bytes are compared first, then each
 * setting in the order of all_settings(). A setting whose value or text differs is passed over, so
 * the result adds to the visible differences instead of repeating them.
 */
#include "record_bytes.h"

#include <algorithm>
#include <cstring>

#include "line/line_format.h"
#include "line_input.h"
#include "tool_error.h"

namespace kavro_sp {

namespace {

// Takes digits of either case; -1 marks any other character and must be tested before two digits
// are combined.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A text field's length up to its terminator, or its width when it has
// none (a device may send a text that fills its field).
std::size_t text_length(const RecordBytes& record, const Setting& setting) {
  // The search is bounded by the field's width, so a text without a terminator does not run on
  // into the next field.
  const void* nul = std::memchr(record.data() + setting.offset, 0, setting.width);
  return nul != nullptr
             ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - record.data()) - setting.offset
             : setting.width;
}

}  // namespace

RecordBytes loaded_record_bytes() {
  const std::string line = built_settings_line();
  RecordBytes record{};
  for (std::size_t i = 0; i < record.size(); ++i) {
    // Byte i is the pair of digits at 2 * i behind the prefix, high half first: "4F" gives 4 * 16
    // + 15 = 79.
    const int high = digit_value(line[kavro::kLinePrefix.size() + 2 * i]);
    const int low = digit_value(line[kavro::kLinePrefix.size() + 2 * i + 1]);
    if (high < 0 || low < 0) throw ToolError("the library built a settings line that is not hexadecimal");
    record[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return record;
}

std::string hex_digits(const std::uint8_t* bytes, std::size_t count) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

std::string reserved_hex(const RecordBytes& record) {
  return hex_digits(record.data() + kReservedOffset, kReservedWidth);
}

std::vector<HiddenDifference> hidden_differences(const RecordBytes& old_record, const Snapshot& old_settings,
                                                 const RecordBytes& new_record, const Snapshot& new_settings) {
  std::vector<HiddenDifference> found;
  if (std::memcmp(old_record.data() + kReservedOffset, new_record.data() + kReservedOffset, kReservedWidth) != 0) {
    found.push_back({std::string(kReservedName), nullptr, reserved_hex(old_record), reserved_hex(new_record)});
  }
  const std::vector<Setting>& settings = all_settings();
  for (std::size_t i = 0; i < settings.size(); ++i) {
    const Setting& setting = settings[i];
    if (setting.kind != SettingKind::Text) {
      // Snapshots are matched to settings by index, so both must be in the order of
      // all_settings(). Unequal values are left out: that difference already shows.
      if (old_settings[i] == new_settings[i] &&
          std::memcmp(old_record.data() + setting.offset, new_record.data() + setting.offset, setting.width) != 0) {
        found.push_back({std::string(setting.key) + " bits", &setting,
                         hex_digits(old_record.data() + setting.offset, setting.width),
                         hex_digits(new_record.data() + setting.offset, setting.width)});
      }
      continue;
    }
    const std::size_t length = text_length(old_record, setting);
    // A changed text is a difference of its own; what lies behind two
    // different texts' terminators is part of that change.
    if (length != text_length(new_record, setting) ||
        std::memcmp(old_record.data() + setting.offset, new_record.data() + setting.offset, length) != 0) {
      continue;
    }
    // The terminator itself is skipped. In a field of width 32, a text of length 5 leaves 32 - 6 =
    // 26 bytes to compare; one that fills the field has no terminator, and min() keeps the count
    // at 0 instead of letting it wrap below zero.
    const std::size_t behind = setting.offset + std::min(length + 1, setting.width);
    const std::size_t count = setting.offset + setting.width - behind;
    if (std::memcmp(old_record.data() + behind, new_record.data() + behind, count) == 0) continue;
    found.push_back({std::string(setting.key) + " behind its terminator", &setting,
                     hex_digits(old_record.data() + behind, count), hex_digits(new_record.data() + behind, count)});
  }
  return found;
}

}  // namespace kavro_sp
