// The JSON Schema (draft 2020-12) of the settings file (json_format.h),
// made from the one key table, for editors and for programs that write
// settings files of their own: every key with its kind, range, width and
// description, the masked secret, the record bytes, the format's version.
//
// A schema cannot say all that the reader checks; what it cannot say, the
// reader still refuses:
// - a text's length: the reader counts its bytes after unescaping (\xNN is
//   one byte, "ü" two), a schema counts characters. maxLength is four
//   characters for each byte of the field, the most its written form can
//   take (every byte as \xNN); a text that fills its field needs that, and
//   its record bytes.
// - a whole number written as 2027.0 or 2.027e3: JSON Schema takes these
//   for integers, the reader does not.
// - a member given twice in one object, and nesting deeper than the reader
//   reads: a schema sees the JSON value, not the text.
#pragma once

#include <string>

namespace kavro_host {

// The schema, laid out as the other JSON documents are.
std::string settings_schema_json();

}  // namespace kavro_host
