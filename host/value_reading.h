// Reading the values a user asks for, and refusing every value the library
// would have to narrow: the 16-bit setters keep only the low bits of what
// they are given, so "month=300" would silently store 44.
//
// A value arrives in one of two forms. A command line's KEY=VALUE word
// carries a text in the written form of text_escapes.h, since a shell
// argument cannot carry every byte. A form field or a settings file holds
// the value itself: a text's bytes as they are, a number as its digits.
// Both forms end in the same checks and the same messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/settings_catalog.h"

namespace kavro_host {

struct ValueRange {
  std::int64_t lowest;
  std::int64_t highest;
};

// The values accepted for a numeric kind.
ValueRange range_of(SettingKind kind);

// "-128..127", with " thousandths" for fftscale.
std::string range_text(const Setting& setting);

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

// What is wrong with `bytes` as the text of `setting`, as the rest of a
// sentence whose subject is the value ("is 25 bytes long, but ..."), or
// nothing when the library can store it as it is.
std::optional<std::string> text_problem(const Setting& setting, std::string_view bytes);

// The same for a whole number given for a numeric setting.
std::optional<std::string> number_problem(const Setting& setting, std::int64_t number);

// Checks "KEY=VALUE" (the command line's form) and returns the change, or
// throws an Error naming what is wrong. The message names the key, never
// the value, of any key: a password typed into the wrong place, or behind a
// mistyped key, must not end up on standard error or in a log of it.
Change parse_change(std::string_view assignment);

// Checks a value as a form field holds it: a text's bytes as typed, a
// number as its digits (decimal, or hexadecimal after 0x). Throws an Error
// naming the key, never the value.
Change read_raw_value(const Setting& setting, std::string_view value);

// What to write for fftscale instead of `given`, which was not a whole
// number: the value is in thousandths, so a scale of 0.25 is 250. When
// `given` is a decimal scale, the message names its thousandths.
std::string thousandths_hint(std::string_view given);

// True when `argument` has the shape KEY=VALUE (it holds an '=').
bool is_assignment(std::string_view argument);

// The message for a key that names no setting, with the closest key when
// one is close; the Error that carries it hints at the key list.
std::string unknown_key_problem(std::string_view key);

}  // namespace kavro_host
