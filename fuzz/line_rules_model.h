// The rules for finding the settings line (host/line_finder.h), as a plain
// reading of the whole text sees them, for the fuzz targets of both faces
// to hold the log scanner and the device's line reader to: split into
// lines at CR LF, LF and CR alone, look at each line's last "SP#", decide.
// Slow and obvious on purpose, and written apart from the finder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_host {

struct RuleLine {
  enum class Kind { Text, Good, Broken };
  std::uint64_t number = 0;  // counted from 1
  std::size_t read = 0;      // the read its line end arrived in (the last read when it has none)
  bool ended = false;        // it has a line end; the last line may not
  bool has_characters = false;
  Kind kind = Kind::Text;
  std::string settings_line;         // Good: the line from "SP#" to its last digit
  std::size_t candidate_length = 0;  // from the last "SP#" to the line end, 0 when none
};

// The lines of the text that arrived in `reads`, in order.
std::vector<RuleLine> lines_by_the_rules(const std::vector<std::string_view>& reads);

}  // namespace fuzz_host
