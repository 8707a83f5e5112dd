// Finding the field a key names.
#pragma once

#include <cstddef>
#include <string_view>

namespace kavro {

// Tests the keys of one accessor's table in its order and returns the field
// whose key equals `key` byte for byte, or nullptr. No two keys of a table are
// equal, so stopping at the first match reaches the same field as testing
// every key; an empty key matches nothing because no key is empty.
template <typename Field, std::size_t Count>
constexpr const Field* find_field(const Field (&table)[Count], std::string_view key) {
  for (const Field& field : table) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

}  // namespace kavro
