// JSON written by hand, for every document the host writes: the settings
// file, the diff, the keys, the schema, the page module's answers. Every
// member of these is known in advance, so a JSON library's writer would
// only add size: the page's module carries most of them, and a library's
// writer alone was a sixth of the site.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavro_host {

// `text` (UTF-8, as every written form of text_escapes.h is) as a JSON
// string: quotes, backslashes and control characters escaped (\n, \t, ...,
// \u001f for the rest), every other byte as it is, so that the document
// stays readable UTF-8.
std::string json_quoted(std::string_view text);

// `bytes` as a JSON string of ASCII alone: what json_quoted escapes, and
// DEL and every character past ASCII as \uXXXX (a pair past U+FFFF). A
// byte that is not part of valid UTF-8 stands as U+FFFD, once for each
// longest run that begins a valid sequence, so that text from outside (a
// port's USB strings) always gives valid JSON.
std::string json_ascii_quoted(std::string_view bytes);

// True when `bytes` is valid UTF-8: no overlong form, no UTF-16
// surrogate, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// A document laid out as every JSON file of the host is: one member or
// element a line, two blanks deeper for each level, "{}" and "[]" when
// empty, a line end after the last brace.
class JsonLayout {
 public:
  // Opens an object or array: the document itself, the value of the member
  // just named, or the next element of an array.
  void open_object() { open('{'); }
  void open_array() { open('['); }
  void close();

  // Names the member whose value comes next.
  void member(std::string_view name);

  // A value already in JSON (a number, true, a quoted string).
  void value(std::string_view json);
  void member(std::string_view name, std::string_view json) {
    member(name);
    value(json);
  }

  // `document`, a whole JSON text laid out as this one is (a settings file),
  // indented to stand as the value that comes next.
  std::string nested(std::string_view document) const;

  // The document, once every object and array is closed.
  std::string text() const { return text_ + '\n'; }

 private:
  void open(char bracket);
  void begin_item();

  std::string text_;
  std::vector<std::size_t> items_;  // per open level, how many it holds
  std::vector<char> closers_;
  bool named_ = false;  // a member's name was written; its value follows
};

}  // namespace kavro_host
