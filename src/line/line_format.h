// The settings line the device and the host exchange: "SP#", the 272 record
// bytes as two hexadecimal digits each (high digit first, record order), and
// CR LF. The device sends it, the host carries it, the library parses and
// builds it.
#pragma once

#include <cstddef>
#include <string_view>

#include "settings/settings_record.h"

namespace kavro {

inline constexpr std::string_view kLinePrefix = "SP#";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::size_t kLineDigits = 2 * kRecordSize;                      // 544
inline constexpr std::size_t kLineDigitsEnd = kLinePrefix.size() + kLineDigits;  // 547
inline constexpr std::size_t kLineLength = kLineDigitsEnd + kLineEnd.size();     // 549
inline constexpr std::size_t kStoreTextSize = 1000;  // the host's buffer contract; the line needs 550

static_assert(kLineLength == 549);
static_assert(kLineLength + 1 <= kStoreTextSize);

}  // namespace kavro
