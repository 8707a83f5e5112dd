// The record byte for byte where no key shows it: the reserved bytes, the
// bytes behind a text's terminator and a number's exact bits still travel
// to the device, so show names the reserved bytes and diff every byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/record_image.h"
#include "host/settings_catalog.h"
#include "settings/settings_record.h"

namespace kavro_host {

std::string reserved_hex(const RecordImage& record);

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
std::vector<HiddenDifference> hidden_differences(const RecordImage& old_record, const Snapshot& old_settings,
                                                 const RecordImage& new_record, const Snapshot& new_settings);

}  // namespace kavro_host
