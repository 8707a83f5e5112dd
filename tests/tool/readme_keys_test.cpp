// The README's key tables against the key reference kavro-sp writes from the
// library's field tables (`kavro-sp keys`, shipped as keys.txt): every key
// stands in the README once, in the section of the export that reaches it,
// with its offset, width and kind as the reference gives them, and the README
// names no key the tables lack.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/text_output.h"
#include "key_reference_columns.h"

#ifndef KAVRO_README
#error "KAVRO_README names the README.md to check"
#endif

namespace {

struct KeyRow {
  std::string section;
  std::string offset;
  std::string width;
  std::string kind;

  bool operator==(const KeyRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KeyRow& row) {
  return out << "{section \"" << row.section << "\", offset " << row.offset << ", width " << row.width << ", kind \""
             << row.kind << "\"}";
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The cells of a Markdown table row "| a | b |".
std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream stream(line.substr(1));
  std::string cell;
  while (std::getline(stream, cell, '|')) cells.push_back(trimmed(cell));
  return cells;
}

// The README section whose export reaches a key of this kind.
std::string section_for(const std::string& kind) {
  if (kind == "32-bit") return "Baud rates";
  if (kind.rfind("text", 0) == 0) return "Text settings";
  return "Numeric settings";
}

std::map<std::string, KeyRow> reference_rows() {
  std::stringstream reference(kavro_host::keys_text());
  std::string line;
  std::getline(reference, line);
  const std::vector<std::string> header = kavro_test::key_reference_columns(line);
  EXPECT_EQ(header, (std::vector<std::string>{"key", "kind", "range", "offset", "width", "group"}));
  std::map<std::string, KeyRow> rows;
  while (std::getline(reference, line)) {
    const std::vector<std::string> columns = kavro_test::key_reference_columns(line);
    if (columns.size() != header.size()) {
      ADD_FAILURE() << "reference line: " << line;
      continue;
    }
    rows[columns[0]] = {section_for(columns[1]), columns[3], columns[4], columns[1]};
  }
  return rows;
}

// Rows whose first cell is a `key`, in the sections that list the keys; the
// columns are found by the heading row above them.
std::map<std::string, KeyRow> readme_rows() {
  std::ifstream readme(KAVRO_README);
  EXPECT_TRUE(readme) << KAVRO_README;
  std::map<std::string, KeyRow> rows;
  std::string line, section;
  std::map<std::string, std::size_t> column;
  while (std::getline(readme, line)) {
    if (line.rfind("#", 0) == 0) {
      section = trimmed(line.substr(line.find_first_not_of('#')));
      section = section.substr(0, section.find(" ("));
      column.clear();
      continue;
    }
    if (section != "Numeric settings" && section != "Baud rates" && section != "Text settings") continue;
    if (line.rfind("| Key |", 0) == 0) {
      const std::vector<std::string> names = cells_of(line);
      for (std::size_t i = 0; i < names.size(); ++i) column[names[i]] = i;
      continue;
    }
    if (line.rfind("| `", 0) != 0) continue;
    const std::vector<std::string> cells = cells_of(line);
    EXPECT_TRUE(column.count("Offset") && column.count("Width") && column.count("Kind"))
        << section << ": no Key, Offset, Width and Kind columns above " << line;
    const auto cell = [&](const char* name) {
      const auto found = column.find(name);
      return found != column.end() && found->second < cells.size() ? cells[found->second] : std::string();
    };
    const std::string key = cells[0].substr(1, cells[0].size() - 2);
    EXPECT_EQ(rows.count(key), 0u) << key << " stands in the README twice";
    rows[key] = {section, cell("Offset"), cell("Width"), cell("Kind")};
  }
  return rows;
}

TEST(ReadmeKeys, TheReadmesKeyTablesMatchTheKeyReference) {
  const std::map<std::string, KeyRow> reference = reference_rows();
  const std::map<std::string, KeyRow> readme = readme_rows();
  ASSERT_FALSE(reference.empty());
  for (const auto& [key, row] : reference) {
    const auto found = readme.find(key);
    if (found == readme.end()) {
      ADD_FAILURE() << key << " is missing from the README; the reference has " << row;
    } else {
      EXPECT_EQ(found->second, row) << key << ": README, then the reference";
    }
  }
  for (const auto& [key, row] : readme) {
    EXPECT_EQ(reference.count(key), 1u) << "the README names " << key << ", which is not a key: " << row;
  }
}

}  // namespace
