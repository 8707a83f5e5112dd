// The one written form of a text setting's bytes, shared by show, get, diff,
// the JSON files and what set and --from take back.
//
// Text fields carry bytes, not characters: the device stores whatever the
// host or its own firmware put there. Bytes that are valid UTF-8 stay as
// they are, so a name with an umlaut reads as one; a byte that is not part
// of valid UTF-8 becomes \xNN, a backslash becomes \\. Characters that would
// steer a terminal (control characters, C1 controls, the direction and
// line-separator marks) are written as \xNN of their bytes too, so a text
// can never move the cursor or reorder what is printed after it. Reading
// the form back gives every byte value exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavro_host {

// The written form of `bytes`. `quote` also writes '"' as \" for texts shown
// between quotes.
std::string escape_text(std::string_view bytes, bool quote = false);

struct UnescapedText {
  std::optional<std::string> bytes;  // empty when `form` is not a valid written form
  std::string problem;               // what is wrong then, without repeating the text
};

// The bytes a written form stands for: \\ is a backslash, \" a quote, \xNN
// (two hexadecimal digits, either case) the byte NN; every other byte stands
// for itself. Any other use of a backslash is refused, so that no written
// form means two things.
UnescapedText unescape_text(std::string_view form);

}  // namespace kavro_host
