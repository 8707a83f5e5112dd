// The table of what a device sends (tests/device-output/, see its README):
// every host that reads a port runs the same cases.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavro_test {

struct DeviceOutputCase {
  std::string name;
  std::string bytes;                    // what the device sends
  std::optional<std::string> line;      // the settings line the host takes
  std::optional<std::string> arrivals;  // or what it says arrived instead
};

// Every case under `folder`, by name. Throws std::runtime_error for a folder
// without `bytes`, or with both or neither of `line` and `arrivals`, so a
// broken case fails instead of passing unread.
std::vector<DeviceOutputCase> device_output_cases(const std::filesystem::path& folder);

}  // namespace kavro_test
