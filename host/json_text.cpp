/*
 * Writes JSON as plain text: string literals, and the line breaks and indentation of whole
 * documents. Both quoting functions share one table of ASCII escapes; the ASCII-only one also
 * decodes UTF-8 a sequence at a time, with the same step function that the validity check uses.
 * The layout class appends to one string while two parallel stacks hold, for each open level, its
 * item count and closing bracket. Each open needs its close, and a member's name must be followed
 * by exactly one value or open.
 */
#include "host/json_text.h"

#include <cstdint>

namespace kavro_host {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

void append_u_escape(std::string& json, unsigned unit) {
  json += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) json += kLowerHex[(unit >> shift) & 0xF];
}

// The escape JSON has for an ASCII byte that cannot stand as it is, or
// false when it can.
bool append_ascii_escape(std::string& json, char c) {
  switch (c) {
    case '"':
      json += "\\\"";
      return true;
    case '\\':
      json += "\\\\";
      return true;
    case '\b':
      json += "\\b";
      return true;
    case '\f':
      json += "\\f";
      return true;
    case '\n':
      json += "\\n";
      return true;
    case '\r':
      json += "\\r";
      return true;
    case '\t':
      json += "\\t";
      return true;
    default:
      // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass as control
      // characters without the cast.
      if (static_cast<unsigned char>(c) < 0x20) {
        append_u_escape(json, static_cast<unsigned char>(c));
        return true;
      }
      return false;
  }
}

// The valid UTF-8 sequence at the start of `bytes`: its length and code
// point, or the length of the longest start of one (at least 1) and no
// code point.
struct Utf8Step {
  std::size_t length;
  bool valid;
  char32_t code_point;
};

// Needs at least one byte, since the lead is read unchecked.
Utf8Step utf8_step(std::string_view bytes) {
  const auto byte = [&bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {1, true, lead};
  std::size_t length = 0;
  char32_t code_point = 0;
  std::uint8_t second_low = 0x80, second_high = 0xBF;  // what the second byte may be
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0Fu;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong form
    if (lead == 0xED) second_high = 0x9F;  // no UTF-16 surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07u;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;  // nothing past U+10FFFF
  } else {
    // A stray continuation byte, C0, C1 or anything from F5 up begins no valid sequence and is
    // passed over alone.
    return {1, false, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const bool fits =
        i < bytes.size() && (i == 1 ? byte(i) >= second_low && byte(i) <= second_high : (byte(i) & 0xC0u) == 0x80u);
    // Only the bytes that fitted are consumed: E2 82 41 gives length 2, and 41 is then read as a
    // character of its own.
    if (!fits) return {i, false, 0};
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code_point = (code_point << 6) | (byte(i) & 0x3Fu);
  }
  return {length, true, code_point};
}

}  // namespace

std::string json_quoted(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    if (!append_ascii_escape(json, c)) json += c;
  }
  return json + '"';
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Step step = utf8_step(bytes);
    if (!step.valid) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

std::string json_ascii_quoted(std::string_view bytes) {
  std::string json = "\"";
  while (!bytes.empty()) {
    const Utf8Step step = utf8_step(bytes);
    bytes.remove_prefix(step.length);
    const char32_t c = step.valid ? step.code_point : U'\uFFFD';
    if (c < 0x7F) {
      if (!append_ascii_escape(json, static_cast<char>(c))) json += static_cast<char>(c);
    } else if (c <= 0xFFFF) {
      append_u_escape(json, static_cast<unsigned>(c));
    } else {
      // U+1F600 leaves 0xF600: its top ten bits, 0x3D, give d83d and its low ten, 0x200, give
      // de00.
      const char32_t above = c - 0x10000;
      append_u_escape(json, 0xD800 + static_cast<unsigned>(above >> 10));
      append_u_escape(json, 0xDC00 + static_cast<unsigned>(above & 0x3FF));
    }
  }
  return json + '"';
}

// Runs before whatever is written next. After a name it only clears the flag, as the value stays
// on the name's line; the outermost value gets no separator either.
void JsonLayout::begin_item() {
  if (named_) {
    named_ = false;
    return;
  }
  if (items_.empty()) return;
  text_ += items_.back()++ == 0 ? "\n" : ",\n";
  text_.append(2 * items_.size(), ' ');
}

void JsonLayout::open(char bracket) {
  begin_item();
  text_ += bracket;
  // Pushed after begin_item(), so the bracket itself is counted and indented as an item of the
  // level around it.
  items_.push_back(0);
  closers_.push_back(bracket == '{' ? '}' : ']');
}

void JsonLayout::close() {
  const std::size_t held = items_.back();
  // Popped before indenting, so the closing bracket lines up with the line that opened the level.
  // An empty level skips the line break and stays "{}" or "[]".
  items_.pop_back();
  if (held > 0) {
    text_ += '\n';
    text_.append(2 * items_.size(), ' ');
  }
  text_ += closers_.back();
  closers_.pop_back();
}

void JsonLayout::member(std::string_view name) {
  begin_item();
  text_ += json_quoted(name);
  text_ += ": ";
  named_ = true;
}

// The indent comes from the levels open at the time of the call, and the first line gets none
// because it follows the name. Line breaks inside JSON strings are escaped, so only layout is
// shifted, not content.
std::string JsonLayout::nested(std::string_view document) const {
  while (!document.empty() && document.back() == '\n') document.remove_suffix(1);
  const std::string indent(2 * items_.size(), ' ');
  std::string text;
  for (const char character : document) {
    text += character;
    if (character == '\n') text += indent;
  }
  return text;
}

void JsonLayout::value(std::string_view json) {
  begin_item();
  text_ += json;
}

}  // namespace kavro_host
