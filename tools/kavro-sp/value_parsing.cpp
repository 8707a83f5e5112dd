/*
 * Turns KEY=VALUE into a Change, or into a ToolError that says what is wrong. parse_change()
 * splits the text, looks up the setting and then goes one of two ways: a text is unescaped and
 * checked for zero bytes and length, a number passes through parse_number() and is compared with
 * range_of() its kind. Values outside the limits are refused, not clamped.
 */
#include "value_parsing.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "suggestion.h"
#include "text_escapes.h"
#include "text_output.h"
#include "tool_error.h"

namespace kavro_sp {

ValueRange range_of(SettingKind kind) {
  switch (kind) {
    case SettingKind::Unsigned8:
      return {0, 255};
    case SettingKind::Signed8:
      return {-128, 127};
    // A 16-bit pattern may be meant signed (a trim) or unsigned (a port), so
    // both readings are accepted; they reach the same 16 bits.
    case SettingKind::Bits16:
      // For example, -1 and 65535 both become the bits FFFF.
      return {-32768, 65535};
    // Thousandths travel signed: -1 is a scale of -0.001, 65535 is not one.
    case SettingKind::Thousandths:
      return {-32768, 32767};
    case SettingKind::Bits32:
      return {0, 4294967295};
    case SettingKind::Text:
      break;
  }
  // Reached for Text, which has no numeric range; parse_change() deals with texts before it asks
  // for one.
  return {0, 0};
}

std::size_t longest_text(const Setting& setting) { return setting.width - 1; }

ParsedNumber parse_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" is too short for this test, stays decimal and fails at the x as NotANumber. The
  // prefix has to go because from_chars does not accept it in base 16.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars would take a second sign; the digits must start at once.
  if (text.empty() || text.front() == '-' || text.front() == '+') return {NumberStatus::NotANumber, 0};
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // Tested before the overflow: from_chars moves `end` past all the digits even when the number
  // does not fit, so twenty nines and a letter are NotANumber, while the twenty nines alone are
  // TooLarge.
  if (end != text.data() + text.size()) return {NumberStatus::NotANumber, 0};
  if (error == std::errc::result_out_of_range) return {NumberStatus::TooLarge, 0};
  if (error != std::errc{}) return {NumberStatus::NotANumber, 0};
  // 2^63 is one more than the largest int64_t but exactly the size of the smallest, so it passes
  // only with a minus sign.
  constexpr std::uint64_t kLargestMagnitude = std::uint64_t{1} << 63;
  if (magnitude > kLargestMagnitude || (!negative && magnitude == kLargestMagnitude)) {
    return {NumberStatus::TooLarge, 0};
  }
  // The smallest value is returned by name, because 2^63 has no positive int64_t that could be
  // negated.
  if (negative)
    return {NumberStatus::Ok, magnitude == kLargestMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                             : -static_cast<std::int64_t>(magnitude)};
  return {NumberStatus::Ok, static_cast<std::int64_t>(magnitude)};
}

std::string thousandths_hint(std::string_view given) {
  const std::string text(given);
  char* end = nullptr;
  const double scale = std::strtod(text.c_str(), &end);
  const double thousandths = scale * 1000.0;
  const ValueRange range = range_of(SettingKind::Thousandths);
  // Accepts only text that strtod read to its end and that makes whole thousandths in range: 0.25
  // gives 250. 0.0005 gives half a thousandth and 40.5 gives 40500, above 32767, so both get the
  // general hint. isfinite shuts out "inf" and "nan", which strtod also reads.
  const bool decimal_scale = !text.empty() && end == text.c_str() + text.size() && std::isfinite(thousandths) &&
                             thousandths == std::round(thousandths) &&
                             thousandths >= static_cast<double>(range.lowest) &&
                             thousandths <= static_cast<double>(range.highest);
  // `given` is repeated only here, where it is known to be a number.
  if (decimal_scale) {
    return "fftscale is in thousandths: write " + std::to_string(static_cast<std::int64_t>(thousandths)) +
           " for a scale of " + escape_text(given);
  }
  return "fftscale is in thousandths (250 for a scale of 0.25)";
}

bool is_assignment(std::string_view argument) { return argument.find('=') != std::string_view::npos; }

Change parse_change(std::string_view assignment) {
  // The first '=' divides, so a value may hold more of them: "k=a=b" is key "k" with value "a=b".
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos) {
    throw ToolError(ErrorKind::Usage, "a change must have the form KEY=VALUE");
  }
  const std::string_view key = assignment.substr(0, equals);
  const std::string_view value = assignment.substr(equals + 1);
  const Setting* setting = find_setting(key);
  if (setting == nullptr) {
    const std::optional<std::string_view> close = close_key(key);
    throw ToolError("unknown key \"" + escape_bytes(key) + "\" (" +
                    (close ? "did you mean \"" + std::string(*close) + "\"? " : std::string()) +
                    "\"kavro-sp keys\" lists them all)");
  }

  if (setting->kind == SettingKind::Text) {
    const UnescapedText text = unescape_text(value);
    if (!text.bytes) throw ToolError("the value for " + std::string(key) + ": " + text.problem);
    // Searched after unescaping, since a zero byte typed as \x00 exists only then.
    if (text.bytes->find('\0') != std::string::npos) {
      throw ToolError("the value for " + std::string(key) +
                      " holds a zero byte (\\x00), which would end the text there");
    }
    // Counts the unescaped bytes, not the characters typed: \x41 is one byte, an "Ä" in UTF-8 two.
    if (text.bytes->size() > longest_text(*setting)) {
      throw ToolError("the value for " + std::string(key) + " is " + std::to_string(text.bytes->size()) +
                      " bytes long, but " + std::string(key) + " holds at most " +
                      std::to_string(longest_text(*setting)) + " bytes");
    }
    return {setting, *text.bytes};
  }

  const ValueRange range = range_of(setting->kind);
  const std::string range_text = std::to_string(range.lowest) + ".." + std::to_string(range.highest);
  const ParsedNumber number = parse_number(value);
  // A scale typed as 0.25 lands here, because parse_number() stops at the point.
  if (number.status == NumberStatus::NotANumber && setting->kind == SettingKind::Thousandths) {
    throw ToolError("the value for " + std::string(key) + " is not a whole number; " + thousandths_hint(value));
  }
  if (number.status == NumberStatus::NotANumber) {
    throw ToolError("the value for " + std::string(key) + " is not a number (decimal, or hexadecimal after 0x)");
  }
  // The status must be tested too: a TooLarge result carries the value 0, which lies within every
  // numeric range above.
  if (number.status == NumberStatus::TooLarge || number.value < range.lowest || number.value > range.highest) {
    throw ToolError("the value for " + std::string(key) + " is out of range (" + range_text +
                    (setting->kind == SettingKind::Thousandths ? " thousandths" : "") + ")");
  }
  return {setting, number.value};
}

}  // namespace kavro_sp
