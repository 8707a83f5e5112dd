/*
 * Converts between raw text bytes and a printable written form. Escaping walks the bytes one UTF-8
 * character at a time and writes as \xNN whatever is invalid or would steer a terminal; unescaping
 * works byte by byte and needs no notion of characters. Text that was escaped comes back
 * unchanged, with or without quotes escaped.
 */
#include "host/text_escapes.h"

#include <cstdint>
#include <cstdio>

#include "host/record_image.h"

namespace kavro_host {

namespace {

// The length of the valid UTF-8 sequence at the start of `bytes` and the
// code point it encodes, or 0 when it is not one (overlong forms, UTF-16
// surrogates and code points past U+10FFFF are not valid UTF-8).
std::size_t utf8_sequence(std::string_view bytes, char32_t& code_point) {
  // The text must not be empty, since the first byte is read at once. The cast keeps bytes from
  // 0x80 up from comparing as negative.
  const auto byte = [&bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, lowest = 0x80, code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, lowest = 0x800, code_point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, lowest = 0x10000, code_point = lead & 0x07u;
  } else {
    // Stray continuation bytes end here, as do 0xC0, 0xC1 and 0xF5 upwards, which start no valid
    // sequence.
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    // Each further byte adds six bits: C3 BC gives 3, then 3 * 64 + 60 = 252, which is "ü".
    code_point = (code_point << 6) | (byte(i) & 0x3Fu);
  }
  // The lowest value catches overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (code_point < lowest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
  return length;
}

// Characters that change what a terminal shows rather than showing
// themselves.
bool steers_terminal(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_byte_escape(std::string& out, char c) {
  // Room for the four characters of \xNN and the terminator.
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned int>(static_cast<std::uint8_t>(c)));
  out += hex;
}

}  // namespace

std::string escape_text(std::string_view bytes, bool quote) {
  std::string out;
  while (!bytes.empty()) {
    char32_t code_point = 0;
    const std::size_t length = utf8_sequence(bytes, code_point);
    if (length == 0 || steers_terminal(code_point)) {
      // An invalid byte is escaped alone, so decoding resumes at the very next one. A valid
      // character is escaped whole: U+202E becomes \xE2\x80\xAE.
      for (std::size_t i = 0; i < (length == 0 ? 1 : length); ++i) append_byte_escape(out, bytes[i]);
      bytes.remove_prefix(length == 0 ? 1 : length);
      continue;
    }
    // A backslash is doubled in either mode, or unescape_text() would take it for the start of an
    // escape.
    if (code_point == '\\' || (quote && code_point == '"')) out += '\\';
    out.append(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return out;
}

UnescapedText unescape_text(std::string_view form) {
  std::string bytes;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] != '\\') {
      bytes += form[i];
      continue;
    }
    const std::string where = " at byte " + std::to_string(i + 1);
    if (i + 1 == form.size()) return {std::nullopt, "a lone backslash ends the text" + where + " (write \\\\ for one)"};
    const char next = form[i + 1];
    if (next == '\\' || next == '"') {
      bytes += next;
      ++i;
    } else if (next == 'x' && i + 3 < form.size() && hex_digit_value(form[i + 2]) >= 0 &&
               hex_digit_value(form[i + 3]) >= 0) {
      bytes += static_cast<char>(hex_digit_value(form[i + 2]) * 16 + hex_digit_value(form[i + 3]));
      i += 3;
    } else {
      return {std::nullopt, "a backslash" + where +
                                " starts neither \\\\, \\\" nor \\xNN (two hexadecimal digits); write \\\\ for one"};
    }
  }
  return {std::move(bytes), ""};
}

}  // namespace kavro_host
