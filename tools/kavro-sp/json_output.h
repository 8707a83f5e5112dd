// The JSON that show, diff and keys write for scripts; json_format.h
// describes the files.
#pragma once

#include <string>
#include <vector>

#include "diff.h"
#include "record_bytes.h"
#include "record_image.h"
#include "settings_view.h"

namespace kavro_sp {

// The settings file of a record, `snapshot` being its settings as read
// through the keys. Leaves the library holding `image`.
std::string show_json(const RecordImage& image, const Snapshot& snapshot, bool show_secrets);

std::string diff_json(const std::vector<Difference>& differences, bool show_secrets);
// The same, with the differences no setting's value shows as a list
// "record_bytes" of {"field", "old", "new"} (hexadecimal digits; a secret's
// bytes masked as its value is).
std::string diff_json(const std::vector<Difference>& differences, const std::vector<HiddenDifference>& hidden,
                      bool show_secrets);

std::string keys_json();

}  // namespace kavro_sp
