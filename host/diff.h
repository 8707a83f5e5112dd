// The settings in which two lines differ.
#pragma once

#include <vector>

#include "host/settings_catalog.h"

namespace kavro_host {

struct Difference {
  const Setting* setting;
  SettingValue old_value;
  SettingValue new_value;
};

// Compares settings, not lines: bytes no key reaches (the reserved bytes,
// what lies behind a text's NUL) and the case of the digits do not count.
std::vector<Difference> differences(const Snapshot& old_settings, const Snapshot& new_settings);

}  // namespace kavro_host
