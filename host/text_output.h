// What a host shows people: the settings grouped and aligned, the list
// of keys, the differences between two lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/diff.h"
#include "host/record_bytes.h"
#include "host/settings_catalog.h"

namespace kavro_host {

// What a secret is shown as unless the user asks for it.
inline constexpr std::string_view kSecretMask = "********";

// How `keys` names a setting's kind ("unsigned 8-bit", "text, secret").
std::string kind_text(const Setting& setting);

// A scale given in thousandths, exactly: 250 is "0.25", -1 is "-0.001".
std::string thousandths_as_scale(std::int64_t thousandths);

// A value as show prints it: fftscale with its unit, a 16-bit pattern
// above 32767 also as the signed number it may stand for, a text escaped
// and, if secret and not to be shown, masked (an empty one stays empty).
std::string value_text(const Setting& setting, const SettingValue& value, bool show_secrets);

// `notes`, when given, holds one entry per setting (empty for none), shown
// behind the value.
std::string show_text(const Snapshot& snapshot, bool show_secrets, const std::vector<std::string>& notes = {});
// The bytes no key reaches, as the last group of show.
std::string reserved_text(const RecordImage& record);
std::string keys_text();
std::string diff_text(const std::vector<Difference>& differences, bool show_secrets);
// "reserved: 00000000 -> DEADBEEF", "pm_name behind its terminator: ...";
// a secret's bytes are masked as its text is.
std::string hidden_diff_text(const std::vector<HiddenDifference>& differences, bool show_secrets);

}  // namespace kavro_host
