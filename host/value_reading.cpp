/*
 * Turns what a user typed into a checked Change, or throws an Error saying why not. parse_change
 * splits a KEY=VALUE word, finds the setting and undoes the escapes of a text; read_raw_value
 * starts from a known setting and takes the value as it is. Both then go through checked_text or
 * checked_number, which put the value's name before the sentence endings from text_problem and
 * number_problem. Nothing is stored here: the caller writes the Change, so it can check several
 * before making the first.
 */
#include "host/value_reading.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "host/host_error.h"
#include "host/suggestion.h"
#include "host/text_escapes.h"

namespace kavro_host {

// Both bounds are inclusive. Text gets {0, 0}, which is no limit on its length; longest_text gives
// that.
ValueRange range_of(SettingKind kind) {
  switch (kind) {
    case SettingKind::Unsigned8:
      return {0, 255};
    case SettingKind::Signed8:
      return {-128, 127};
    // A 16-bit pattern may be meant signed (a trim) or unsigned (a port), so
    // both readings are accepted; they reach the same 16 bits.
    case SettingKind::Bits16:
      return {-32768, 65535};
    // Thousandths travel signed: -1 is a scale of -0.001, 65535 is not one.
    case SettingKind::Thousandths:
      return {-32768, 32767};
    case SettingKind::Bits32:
      // Only the unsigned reading is taken here, unlike the 16-bit patterns: -1 is refused.
      return {0, 4294967295};
    case SettingKind::Text:
      break;
  }
  return {0, 0};
}

std::string range_text(const Setting& setting) {
  const ValueRange range = range_of(setting.kind);
  return std::to_string(range.lowest) + ".." + std::to_string(range.highest) +
         (setting.kind == SettingKind::Thousandths ? " thousandths" : "");
}

// SetStringValue empties the field when a text is as long as the width, so one byte too many has
// to be refused beforehand. The width must be at least 1.
std::size_t longest_text(const Setting& setting) { return setting.width - 1; }

// Takes off the sign, then the 0x, and reads the rest as an unsigned magnitude, so "-0x10" is -16.
// The value is 0 unless the status is Ok.
ParsedNumber parse_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" is too short for this test; it is read as decimal, stops at the x and is not a
  // number.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars would take a second sign; the digits must start at once.
  if (text.empty() || text.front() == '-' || text.front() == '+') return {NumberStatus::NotANumber, 0};
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // Tested before the overflow, because from_chars passes over the remaining digits even when they
  // are too many: twenty nines are TooLarge, twenty nines and an x are NotANumber.
  if (end != text.data() + text.size()) return {NumberStatus::NotANumber, 0};
  if (error == std::errc::result_out_of_range) return {NumberStatus::TooLarge, 0};
  if (error != std::errc{}) return {NumberStatus::NotANumber, 0};
  constexpr std::uint64_t kLargestMagnitude = std::uint64_t{1} << 63;
  // The magnitude 2^63 fits only with a minus sign. It is returned as the lowest value directly,
  // since negating it as std::int64_t would overflow.
  if (magnitude > kLargestMagnitude || (!negative && magnitude == kLargestMagnitude)) {
    return {NumberStatus::TooLarge, 0};
  }
  if (negative)
    return {NumberStatus::Ok, magnitude == kLargestMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                             : -static_cast<std::int64_t>(magnitude)};
  return {NumberStatus::Ok, static_cast<std::int64_t>(magnitude)};
}

// "0.25" becomes 250 and is named in the answer. "0.0005" gives half a thousandth and "40.5" gives
// 40500, above 32767, so both get the general sentence.
std::string thousandths_hint(std::string_view given) {
  const std::string text(given);
  char* end = nullptr;
  const double scale = std::strtod(text.c_str(), &end);
  const double thousandths = scale * 1000.0;
  const ValueRange range = range_of(SettingKind::Thousandths);
  // The whole text must be used up, and the finite and range tests keep "inf", "nan" and huge
  // scales away from the cast to an integer below.
  const bool decimal_scale = !text.empty() && end == text.c_str() + text.size() && std::isfinite(thousandths) &&
                             thousandths == std::round(thousandths) &&
                             thousandths >= static_cast<double>(range.lowest) &&
                             thousandths <= static_cast<double>(range.highest);
  if (decimal_scale) {
    return "fftscale is in thousandths: write " + std::to_string(static_cast<std::int64_t>(thousandths)) +
           " for a scale of " + escape_text(given);
  }
  return "fftscale is in thousandths (250 for a scale of 0.25)";
}

bool is_assignment(std::string_view argument) { return argument.find('=') != std::string_view::npos; }

std::string unknown_key_problem(std::string_view key) {
  return "unknown key \"" + escape_text(key, true) + "\"" + did_you_mean_key(key);
}

// The zero byte has to be caught here because the library takes NUL-terminated texts and would
// drop what follows it. An empty text passes.
std::optional<std::string> text_problem(const Setting& setting, std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return "holds a zero byte (\\x00), which would end the text there";
  if (bytes.size() > longest_text(setting)) {
    return "is " + std::to_string(bytes.size()) + " bytes long, but " + std::string(setting.key) + " holds at most " +
           std::to_string(longest_text(setting)) + " bytes";
  }
  return std::nullopt;
}

std::optional<std::string> number_problem(const Setting& setting, std::int64_t number) {
  const ValueRange range = range_of(setting.kind);
  if (number < range.lowest || number > range.highest) return "is out of range (" + range_text(setting) + ")";
  return std::nullopt;
}

namespace {

// The Change keeps the address of the setting, so the setting must outlive it.
Change checked_text(const Setting& setting, std::string bytes) {
  if (const std::optional<std::string> problem = text_problem(setting, bytes)) {
    throw Error("the value for " + std::string(setting.key) + " " + *problem);
  }
  return {&setting, std::move(bytes)};
}

Change checked_number(const Setting& setting, std::string_view digits) {
  const std::string subject = "the value for " + std::string(setting.key);
  const ParsedNumber number = parse_number(digits);
  if (number.status == NumberStatus::NotANumber && setting.kind == SettingKind::Thousandths) {
    throw Error(subject + " is not a whole number; " + thousandths_hint(digits));
  }
  if (number.status == NumberStatus::NotANumber) {
    throw Error(subject + " is not a number (decimal, or hexadecimal after 0x)");
  }
  // Must come before number_problem: the value that goes with TooLarge is 0, which lies in every
  // numeric range and would be accepted.
  if (number.status == NumberStatus::TooLarge) throw Error(subject + " is out of range (" + range_text(setting) + ")");
  if (const std::optional<std::string> problem = number_problem(setting, number.value)) {
    throw Error(subject + " " + *problem);
  }
  return {&setting, number.value};
}

}  // namespace

Change parse_change(std::string_view assignment) {
  // The first '=' splits the word, so a text may contain more of them: in "KEY=a=b" the value is
  // "a=b".
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos) throw Error("a change must have the form KEY=VALUE");
  const std::string_view key = assignment.substr(0, equals);
  const std::string_view value = assignment.substr(equals + 1);
  const Setting* setting = find_setting(key);
  if (setting == nullptr) throw Error(unknown_key_problem(key), Hint::KeyList);
  if (setting->kind != SettingKind::Text) return checked_number(*setting, value);
  UnescapedText text = unescape_text(value);
  if (!text.bytes) throw Error("the value for " + std::string(key) + ": " + text.problem);
  // Length and zero bytes are checked after the escapes are undone: \x41 counts as one byte, and
  // \x00 is refused as a zero byte.
  return checked_text(*setting, std::move(*text.bytes));
}

// A backslash has no special meaning here: \x41 is stored as four characters, where parse_change
// would make it one byte.
Change read_raw_value(const Setting& setting, std::string_view value) {
  if (setting.kind == SettingKind::Text) return checked_text(setting, std::string(value));
  return checked_number(setting, value);
}

}  // namespace kavro_host
