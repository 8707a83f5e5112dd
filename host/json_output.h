// The JSON that show, diff and keys write for scripts; json_format.h
// describes the files.
#pragma once

#include <string>
#include <vector>

#include "host/diff.h"
#include "host/record_bytes.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"

namespace kavro_host {

// The settings file of a record, `snapshot` being its settings as read
// through the keys. Leaves the library holding `image`.
std::string show_json(const RecordImage& image, const Snapshot& snapshot, bool show_secrets);

// The differences, and those no setting's value shows as a list
// "record_bytes" of {"field", "old", "new"} (hexadecimal digits; a secret's
// bytes masked as its value is).
std::string diff_json(const std::vector<Difference>& differences, const std::vector<HiddenDifference>& hidden,
                      bool show_secrets);

// Every key with its kind (in words, and by name for programs: see
// json_format.h), group, place in the record, range and description.
std::string keys_json();

}  // namespace kavro_host
