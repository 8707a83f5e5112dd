/*
 * Builds, as strings, what a host prints: the listing of settings, the list of keys and the
 * differences between two records. The listings walk all_settings() in its order and measure their
 * columns from it on each call, so show_text and reserved_text line up without sharing state.
 * Texts pass through escape_text, and secrets are masked here, at the last step, so callers hand
 * in the real values together with show_secrets.
 */
#include "host/text_output.h"

#include <algorithm>
#include <cstdio>

#include "host/text_escapes.h"
#include "host/value_reading.h"

namespace kavro_host {

namespace {

std::size_t longest_key() {
  std::size_t longest = 0;
  for (const Setting& setting : all_settings()) longest = std::max(longest, setting.key.size());
  return longest;
}

// Never cuts: a text of the full width or more comes back without a blank behind it. That is why
// the measured columns are the longest entry plus 2.
std::string padded(std::string_view text, std::size_t width) {
  std::string result(text);
  if (result.size() < width) result.append(width - result.size(), ' ');
  return result;
}

// The value must hold a string once the setting is secret, or std::get throws; both callers test
// for the Text kind first. An empty secret is not masked, so a reader can tell that none is
// stored.
bool masked(const Setting& setting, const SettingValue& value, bool show_secrets) {
  return setting.secret && !show_secrets && !std::get<std::string>(value).empty();
}

// The range column of the key list: a text's in bytes.
std::string key_range_text(const Setting& setting) {
  if (setting.kind == SettingKind::Text) return "0.." + std::to_string(longest_text(setting)) + " bytes";
  const ValueRange range = range_of(setting.kind);
  return std::to_string(range.lowest) + ".." + std::to_string(range.highest);
}

// A value in a diff line: texts in quotes, so an empty one is seen; the mask
// stays unquoted, so it is never mistaken for a password of eight stars.
std::string diff_value_text(const Setting& setting, const SettingValue& value, bool show_secrets) {
  if (setting.kind != SettingKind::Text) return value_text(setting, value, show_secrets);
  if (masked(setting, value, show_secrets)) return std::string(kSecretMask);
  // The closing quote is unmistakable because escape_text is told to escape inner ones: a"b comes
  // out as "a\"b".
  std::string quoted(1, '"');
  quoted += escape_text(std::get<std::string>(value), true);
  return quoted + '"';
}

}  // namespace

std::string kind_text(const Setting& setting) {
  switch (setting.kind) {
    case SettingKind::Unsigned8:
      return "unsigned 8-bit";
    case SettingKind::Signed8:
      return "signed 8-bit";
    case SettingKind::Bits16:
      return "16-bit";
    case SettingKind::Thousandths:
      return "float, in thousandths";
    case SettingKind::Bits32:
      return "32-bit";
    case SettingKind::Text:
      return setting.secret ? "text, secret" : "text";
  }
  return "";
}

// Works in whole numbers, so nothing is rounded. For -1050 the magnitude is 1050: 1050 / 1000
// gives "1", the fraction "050" loses its last zero, and the result is "-1.05".
std::string thousandths_as_scale(std::int64_t thousandths) {
  const bool negative = thousandths < 0;
  // Negated as unsigned, since the lowest 64-bit value has no positive counterpart in std::int64_t
  // and negating it there would overflow.
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(thousandths) : static_cast<std::uint64_t>(thousandths);
  // Appended, not joined to a literal with operator+: GCC 12 at -O3 warns
  // of an overlap in that form that cannot happen.
  std::string text(negative ? "-" : "");
  text += std::to_string(magnitude / 1000);
  // Adding 1000 keeps the leading zeros: a remainder of 50 becomes "1050", then "050". A remainder
  // of 0 gives "000", which the loop below strips to nothing, so 2000 is "2".
  std::string fraction = std::to_string(1000 + magnitude % 1000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

std::string value_text(const Setting& setting, const SettingValue& value, bool show_secrets) {
  if (setting.kind == SettingKind::Text) {
    if (masked(setting, value, show_secrets)) return std::string(kSecretMask);
    return escape_text(std::get<std::string>(value));
  }
  const std::int64_t number = std::get<std::int64_t>(value);
  std::string text = std::to_string(number);
  // One form only, the one set takes; the unit says how to read it.
  if (setting.kind == SettingKind::Thousandths) text += " (thousandths)";
  // 65535 is followed by "(signed: -1)"; up to 32767 both readings agree and nothing is added.
  if (setting.kind == SettingKind::Bits16 && number > 32767) {
    text += " (signed: " + std::to_string(number - 65536) + ")";
  }
  return text;
}

// Entry i of the snapshot must belong to entry i of all_settings(), and there must be one for each
// setting; notes may be shorter.
std::string show_text(const Snapshot& snapshot, bool show_secrets, const std::vector<std::string>& notes) {
  const std::vector<Setting>& settings = all_settings();
  const std::size_t column = longest_key() + 2;
  std::string text;
  for (std::size_t i = 0; i < settings.size(); ++i) {
    // A heading is written whenever the group changes from the setting before, so a group's
    // settings must be neighbours in the catalogue or its heading appears twice.
    if (i == 0 || settings[i].group != settings[i - 1].group) {
      if (i != 0) text += '\n';
      text += std::string(group_name(settings[i].group)) + '\n';
    }
    std::string value = value_text(settings[i], snapshot[i], show_secrets);
    if (i < notes.size() && !notes[i].empty()) value += " " + notes[i];
    // No trailing blanks behind a key whose text is empty.
    text += "  " + (value.empty() ? std::string(settings[i].key) : padded(settings[i].key, column) + value) + '\n';
  }
  return text;
}

std::string reserved_text(const RecordImage& record) {
  return "\nnot reached by any key\n  " + padded(kReservedFieldName, longest_key() + 2) + reserved_hex(record) + '\n';
}

// Goes over the catalogue twice: once to measure the kind and range columns, then to write the
// rows.
std::string keys_text() {
  const std::size_t key_column = longest_key() + 2;
  std::size_t kind_column = 0, range_column = 0;
  for (const Setting& setting : all_settings()) {
    kind_column = std::max(kind_column, kind_text(setting).size() + 2);
    range_column = std::max(range_column, key_range_text(setting).size() + 2);
  }
  std::string text = padded("key", key_column) + padded("kind", kind_column) + padded("range", range_column) +
                     "offset  width  group\n";
  // The fixed widths 8 and 7 are those of "offset  " and "width  " in the heading; change them
  // together.
  for (const Setting& setting : all_settings()) {
    text += padded(setting.key, key_column) + padded(kind_text(setting), kind_column) +
            padded(key_range_text(setting), range_column) + padded(std::to_string(setting.offset), 8) +
            padded(std::to_string(setting.width), 7) + std::string(group_name(setting.group)) + '\n';
  }
  return text;
}

std::string diff_text(const std::vector<Difference>& differences, bool show_secrets) {
  std::string text;
  for (const Difference& difference : differences) {
    text += std::string(difference.setting->key) + ": " +
            diff_value_text(*difference.setting, difference.old_value, show_secrets) + " -> " +
            diff_value_text(*difference.setting, difference.new_value, show_secrets) + '\n';
  }
  return text;
}

// The setting may be null here, for bytes that belong to no key, so it is tested before use.
// Unlike masked(), this hides a secret's bytes even behind an empty text: the line then tells that
// they differ, not how.
std::string hidden_diff_text(const std::vector<HiddenDifference>& differences, bool show_secrets) {
  std::string text;
  for (const HiddenDifference& difference : differences) {
    const bool mask = difference.setting != nullptr && difference.setting->secret && !show_secrets;
    text += difference.where + ": " + (mask ? std::string(kSecretMask) : difference.old_hex) + " -> " +
            (mask ? std::string(kSecretMask) : difference.new_hex) + '\n';
  }
  return text;
}

}  // namespace kavro_host
