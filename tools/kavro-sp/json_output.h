// show --json: one JSON object, a member per setting in the order show lists
// them, numbers as numbers and texts as strings.
#pragma once

#include <string>
#include <string_view>

#include "record_bytes.h"
#include "settings_view.h"

namespace kavro_sp {

// The settings as one JSON object and a line end. Text bytes are 8-bit and
// carry no encoding, so each byte goes out as the code point of the same
// number and everything outside printable ASCII is escaped (\u00E9 for the
// byte 0xE9); a reader gets the exact bytes back by taking each code point
// as a byte.
std::string show_json(const Snapshot& snapshot, const RecordBytes& record, bool show_secrets);

}  // namespace kavro_sp
