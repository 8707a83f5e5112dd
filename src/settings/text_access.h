// Reading and writing the six text settings.
#pragma once

#include "settings/field_tables.h"

namespace kavro {

// The text a GetStringValue host receives, always NUL-terminated within the
// field's width. A field the host wrote holds its NUL and is handed over in
// place. A field that a device line filled to its full width has none; it is
// handed over as a terminated copy of exactly its width in the library's own
// storage, one per field, so no host read runs past the field.
const char* text_for_host(const TextField& field);

// Clears the whole field, then stores `value` if it fits with its NUL. A text
// that does not fit, or a null one, leaves the field empty: clearing first
// means no remnant of an older, longer value (an old Wi-Fi password, say)
// travels to the device in the next settings line. `value` may lie anywhere
// in the record, this field included: what is stored is what it held when
// the call began.
void write_text(const TextField& field, const char* value);

}  // namespace kavro
