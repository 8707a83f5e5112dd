#include "host/record_bytes.h"

#include <algorithm>
#include <cstring>

namespace kavro_host {

namespace {

// A text field's length up to its terminator, or its width when it has
// none (a device may send a text that fills its field).
std::size_t text_length(const RecordImage& record, const Setting& setting) {
  const void* nul = std::memchr(record.data() + setting.offset, 0, setting.width);
  return nul != nullptr
             ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - record.data()) - setting.offset
             : setting.width;
}

}  // namespace

std::string reserved_hex(const RecordImage& record) {
  return hex_digits(record.data() + kReservedOffset, kReservedWidth);
}

std::vector<HiddenDifference> hidden_differences(const RecordImage& old_record, const Snapshot& old_settings,
                                                 const RecordImage& new_record, const Snapshot& new_settings) {
  std::vector<HiddenDifference> found;
  if (std::memcmp(old_record.data() + kReservedOffset, new_record.data() + kReservedOffset, kReservedWidth) != 0) {
    found.push_back({std::string(kReservedFieldName), nullptr, reserved_hex(old_record), reserved_hex(new_record)});
  }
  const std::vector<Setting>& settings = all_settings();
  for (std::size_t i = 0; i < settings.size(); ++i) {
    const Setting& setting = settings[i];
    if (setting.kind != SettingKind::Text) {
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
    const std::size_t behind = setting.offset + std::min(length + 1, setting.width);
    const std::size_t count = setting.offset + setting.width - behind;
    if (std::memcmp(old_record.data() + behind, new_record.data() + behind, count) == 0) continue;
    found.push_back({std::string(setting.key) + " behind its terminator", &setting,
                     hex_digits(old_record.data() + behind, count), hex_digits(new_record.data() + behind, count)});
  }
  return found;
}

}  // namespace kavro_host
