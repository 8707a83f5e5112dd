// What makes a settings line usable, told to the user in words: the library
// answers only "OK" or "NOK", and a technician holding a damaged log needs
// to know which character of which setting is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro_host {

// What a position in the settings line (counted from 1 at the 'S' of
// "SP#") encodes: the prefix, a setting's key, or "reserved".
std::string part_of_line_at(std::uint64_t position);

// What is wrong with a settings line, in one sentence, or nothing when it
// has the prefix, exactly the digits the record needs and nothing else.
// `line` is the line from its "SP#" on, without its line end and trailing
// blanks; `length` is the full length of that line, which may be more than
// `line` holds when a reader kept only the part that can be checked.
std::optional<std::string> diagnose_settings_line(std::string_view line, std::uint64_t length);
inline std::optional<std::string> diagnose_settings_line(std::string_view line) {
  return diagnose_settings_line(line, line.size());
}

}  // namespace kavro_host
