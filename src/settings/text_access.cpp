#include "settings/text_access.h"

#include <cstring>
#include <iterator>

namespace kavro {
namespace {

// Terminated copies of full-width fields, one per text key, so that handing
// out one field's copy never changes a text the host still holds.
char full_width_copies[std::size(kTextFields)][kWidestTextField + 1];

char* field_chars(const TextField& field) { return reinterpret_cast<char*>(&settings_record) + field.offset; }

std::size_t bounded_length(const char* text, std::size_t bound) {
  std::size_t length = 0;
  while (length < bound && text[length] != '\0') ++length;
  return length;
}

}  // namespace

const char* text_for_host(const TextField& field) {
  const char* text = field_chars(field);
  if (std::memchr(text, '\0', field.width) != nullptr) return text;

  char* copy = full_width_copies[&field - kTextFields];
  std::memcpy(copy, text, field.width);
  copy[field.width] = '\0';
  return copy;
}

void write_text(const TextField& field, const char* value) {
  // A host may hand back a text that lies in the record itself: the field
  // it was handed by GetStringValue, a part of it, another field, or bytes
  // that run into this one. The value is measured and kept before the field
  // is cleared, so such a text is stored as a copy of it taken before the
  // call would be.
  char kept[kWidestTextField];
  const std::size_t length = value != nullptr ? bounded_length(value, field.width) : field.width;
  const bool fits = length < field.width;
  if (fits) std::memcpy(kept, value, length);

  char* text = field_chars(field);
  std::memset(text, 0, field.width);
  if (fits) std::memcpy(text, kept, length);
}

}  // namespace kavro
