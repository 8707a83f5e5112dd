/*
 * Walks the catalog once, comparing both snapshots at each setting's position, so the differences
 * come out in catalog order.
 */
#include "host/diff.h"

namespace kavro_host {

std::vector<Difference> differences(const Snapshot& old_settings, const Snapshot& new_settings) {
  std::vector<Difference> found;
  const std::vector<Setting>& settings = all_settings();
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (old_settings[i] != new_settings[i]) found.push_back({&settings[i], old_settings[i], new_settings[i]});
  }
  return found;
}

}  // namespace kavro_host
