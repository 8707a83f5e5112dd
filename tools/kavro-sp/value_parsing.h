// Reading the KEY=VALUE changes a user asks for, and refusing every value the
// library would have to narrow: the 16-bit setters keep only the low bits of
// what they are given, so "month=300" would silently store 44.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings_view.h"

namespace kavro_sp {

struct ValueRange {
  std::int64_t lowest;
  std::int64_t highest;
};

// The values the tool accepts for a numeric kind.
ValueRange range_of(SettingKind kind);

// The longest text a text setting holds, in bytes: its width less the NUL.
std::size_t longest_text(const Setting& setting);

enum class NumberStatus { Ok, NotANumber, TooLarge };

struct ParsedNumber {
  NumberStatus status;
  std::int64_t value;
};

// A decimal number or one in hexadecimal after "0x" (or "0X"), either with
// an optional sign; nothing else, not even spaces. TooLarge means a number
// beyond what 64 bits hold, which is out of every setting's range anyway.
ParsedNumber parse_number(std::string_view text);

struct Change {
  const Setting* setting;
  SettingValue value;
};

// Checks "KEY=VALUE" and returns the change, or throws a ToolError naming what
// is wrong. The message never repeats a text value, so a password typed
// into the wrong place does not end up on standard error.
Change parse_change(std::string_view assignment);

// What to write for fftscale instead of `given`, which was not a whole
// number: the value is in thousandths, so a scale of 0.25 is 250. When
// `given` is a decimal scale, the message names its thousandths.
std::string thousandths_hint(std::string_view given);

// True when `argument` has the shape KEY=VALUE (it holds an '=').
bool is_assignment(std::string_view argument);

}  // namespace kavro_sp
