// The key a host passes, as the accessors compare it.
#pragma once

#include <cstddef>
#include <string_view>

#include "settings/field_tables.h"

namespace kavro {

// Keys are compared whole, byte for byte and case-sensitively. The host's
// text is read up to its NUL but never further than one character beyond the
// longest key: a longer name cannot match, so its length need not be known.
// A null key becomes the empty key, which matches nothing.
inline std::string_view host_key(const char* name) {
  if (name == nullptr) return {};
  std::size_t length = 0;
  while (length <= kLongestKey && name[length] != '\0') ++length;
  return {name, length};
}

}  // namespace kavro
