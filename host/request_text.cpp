/*
 * Decodes the typed request in one pass, copying plain characters and replacing each escape with
 * its single byte.
 */
#include "host/request_text.h"

#include "host/host_error.h"
#include "host/record_image.h"

namespace kavro_host {

std::string unescape_request(std::string_view typed) {
  std::string bytes;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] != '\\') {
      bytes += typed[i];
      continue;
    }
    // A backslash at the very end yields '\0' here, which matches no escape and so reaches the
    // throw.
    const char kind = i + 1 < typed.size() ? typed[i + 1] : '\0';
    if (kind == 'r' || kind == 'n' || kind == '\\') {
      bytes += kind == 'r' ? '\r' : kind == 'n' ? '\n' : '\\';
      ++i;
    } else if (kind == 'x' && i + 3 < typed.size() && hex_digit_value(typed[i + 2]) >= 0 &&
               hex_digit_value(typed[i + 3]) >= 0) {
      // "\x1B" gives 1 * 16 + 11 = 27.
      bytes += static_cast<char>(hex_digit_value(typed[i + 2]) * 16 + hex_digit_value(typed[i + 3]));
      i += 3;
    } else {
      throw Error("the escape at character " + std::to_string(i + 1) + " is not \\r, \\n, \\xHH or \\\\");
    }
  }
  return bytes;
}

}  // namespace kavro_host
