// The columns of one line of `kavro-sp keys`, the key reference: they stand
// two or more blanks apart, and a column holds single blanks at most (a kind
// such as "float, in thousandths").
#pragma once

#include <string>
#include <vector>

namespace kavro_test {

inline std::vector<std::string> key_reference_columns(const std::string& line) {
  std::vector<std::string> columns;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t end = line.find("  ", at);
    if (end == std::string::npos) end = line.size();
    columns.push_back(line.substr(at, end - at));
    at = line.find_first_not_of(' ', end);
    if (at == std::string::npos) break;
  }
  return columns;
}

}  // namespace kavro_test
