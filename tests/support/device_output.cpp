/*
 * Reads a folder of test cases, one subfolder each, into a vector sorted by name. The subfolder's
 * name becomes the case's name, and its files are read whole in binary mode, so line ends and NUL
 * bytes reach the tests as stored.
 */
#include "support/device_output.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kavro_test {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened counts as absent, while an empty one gives an empty string; the
// checks below rely on that difference.
std::optional<std::string> contents_if_present(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<DeviceOutputCase> device_output_cases(const fs::path& folder) {
  std::vector<DeviceOutputCase> cases;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (!entry.is_directory()) continue;
    DeviceOutputCase c;
    c.name = entry.path().filename().string();
    const std::optional<std::string> bytes = contents_if_present(entry.path() / "bytes");
    if (!bytes) throw std::runtime_error("device output case " + c.name + " has no bytes file");
    c.bytes = *bytes;
    c.line = contents_if_present(entry.path() / "line");
    c.arrivals = contents_if_present(entry.path() / "arrivals");
    // Equal answers mean both files or neither, so one comparison catches both mistakes.
    if (c.line.has_value() == c.arrivals.has_value()) {
      throw std::runtime_error("device output case " + c.name + " needs a line file or an arrivals file, not both");
    }
    cases.push_back(std::move(c));
  }
  if (cases.empty()) throw std::runtime_error("no device output cases in " + folder.string());
  // directory_iterator promises no order, so sorting keeps the cases in the same order on every
  // machine.
  std::sort(cases.begin(), cases.end(),
            [](const DeviceOutputCase& a, const DeviceOutputCase& b) { return a.name < b.name; });
  return cases;
}

}  // namespace kavro_test
