// Building and parsing the settings line.
#pragma once

#include "line/line_format.h"

namespace kavro {

// The library's buffer for the outgoing line; zero at load. After each build
// it holds the 549 characters of the line and their NUL.
extern char StoreText[kStoreTextSize];

// Writes `record` out as a settings line into `out`: kLineLength characters
// and a NUL, digits in upper case.
void EncodeSettingsLine(const SettingsRecord& record, char* out);

// Decodes a settings line into `out` and answers true, or answers false and
// leaves `out` exactly as it was. Accepts "SP#" (case-sensitive) followed by
// kLineDigits hexadecimal digits of either case; whatever follows the digits
// is ignored. Reads no further than the line's NUL or its last digit,
// whichever comes first, so a line that ends early is never overrun.
bool DecodeSettingsLine(const char* line, SettingsRecord& out);

}  // namespace kavro
