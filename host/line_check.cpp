#include "host/line_check.h"

#include <algorithm>

#include "host/record_bytes.h"
#include "host/settings_catalog.h"
#include "host/text_escapes.h"
#include "line/line_format.h"

namespace kavro_host {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string part_of_line_at(std::uint64_t position) {
  if (position <= kavro::kLinePrefix.size()) return "the prefix";
  if (position > kavro::kLineDigitsEnd) return "behind the digits";
  const std::size_t offset = static_cast<std::size_t>(position - 1 - kavro::kLinePrefix.size()) / 2;
  if (offset >= kReservedOffset && offset < kReservedOffset + kReservedWidth) return std::string(kReservedFieldName);
  for (const Setting& setting : all_settings()) {
    if (offset >= setting.offset && offset < setting.offset + setting.width) return std::string(setting.key);
  }
  return "reserved";
}

std::optional<std::string> diagnose_settings_line(std::string_view line, std::uint64_t length) {
  if (line.substr(0, kavro::kLinePrefix.size()) != kavro::kLinePrefix) {
    return "the line does not begin with \"" + std::string(kavro::kLinePrefix) + "\"";
  }
  // The first bad digit is named before a wrong length, so a line cut short
  // by a stray character points at that character.
  const std::size_t digits_end = std::min(line.size(), kavro::kLineDigitsEnd);
  for (std::size_t index = kavro::kLinePrefix.size(); index < digits_end; ++index) {
    if (!is_hex_digit(line[index])) {
      return "the character '" + escape_text(line.substr(index, 1)) + "' at position " + std::to_string(index + 1) +
             " (in " + part_of_line_at(index + 1) + ") is not a hexadecimal digit";
    }
  }
  // The library would ignore anything after the digits; the tool does not,
  // because a longer line is most often two lines run together or a log
  // line cut into, and its digits cannot be trusted.
  if (length != kavro::kLineDigitsEnd) {
    return "the line has " + std::to_string(length) + " characters where " + std::to_string(kavro::kLineDigitsEnd) +
           " are needed (\"" + std::string(kavro::kLinePrefix) + "\" and " + std::to_string(kavro::kLineDigits) +
           " hexadecimal digits)";
  }
  return std::nullopt;
}

}  // namespace kavro_host
