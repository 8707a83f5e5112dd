// Reading a settings file (json_format.h) back: set --from and new --from
// apply it as a patch over a record. Every problem of the file is found in
// one pass and reported together, each naming the file and the key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_error.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"

namespace kavro_host {

struct SettingsFile {
  struct Value {
    const Setting* setting;
    SettingValue value;  // a text's bytes, unescaped
  };
  struct Bytes {
    const RecordField* field;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Value> values;  // a masked secret is left out: it keeps the record's
  std::vector<Bytes> record_bytes;
};

// The longest settings file read: one holds a few kilobytes, so anything
// far beyond is not one, and is refused before it fills memory.
inline constexpr std::size_t kLongestSettingsFile = 1 << 20;

// Parses the file's text. Each problem is appended to `problems` as one
// line beginning with `name`; the result holds only what was valid.
SettingsFile parse_settings_file(std::string_view text, const std::string& name, Problems& problems);

// Writes the file over the record the library holds: its record bytes
// first, then every setting whose value differs from what the record reads
// by then. A value equal to the record's is left alone, so a field whose
// bytes the record bytes gave (a text that fills its field, a float that
// thousandths do not reach) keeps them. Values the tool cannot write (a
// text too long for its field) are appended to `problems`.
void apply_settings_file(const SettingsFile& file, const std::string& name, Problems& problems);

}  // namespace kavro_host
