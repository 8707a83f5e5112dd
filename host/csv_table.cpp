/*
 * Parses CSV text in one forward pass, then checks the result. rows() asks next_row for one record
 * at a time, which asks next_field for each cell; all three share one position in the text. A
 * field stops at its separator without taking it, and next_row takes it to decide whether the
 * record goes on. Width and encoding are checked only once the whole text is parsed, so a quoting
 * fault in row 9 is reported ahead of a missing field in row 2.
 */
#include "host/csv_table.h"

#include <algorithm>

#include "host/host_error.h"

namespace kavro_host {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF,
// so that a cell holds what a text setting can show back as typed.
bool is_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    // The second byte's range narrows for four first bytes: E0 80 and F0 80 would begin overlong
    // forms, ED A0 begins the surrogates (U+D800), and F4 90 would pass U+10FFFF. C0 and C1 are
    // refused as first bytes since they could only begin overlong pairs.
    unsigned lowest_second = 0x80, highest_second = 0xBF;
    if (first < 0x80) {
      ++at;
      continue;
    } else if (first >= 0xC2 && first <= 0xDF) {
      length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
      length = 3;
      if (first == 0xE0) lowest_second = 0xA0;
      if (first == 0xED) highest_second = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
      length = 4;
      if (first == 0xF0) lowest_second = 0x90;
      if (first == 0xF4) highest_second = 0x8F;
    } else {
      return false;
    }
    // Checked before the bytes behind the first are read: a sequence cut off by the cell's end
    // must not be read past it.
    if (at + length > text.size()) return false;
    if (byte(at + 1) < lowest_second || byte(at + 1) > highest_second) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return false;
    }
    at += length;
  }
  return true;
}

class CsvReader {
 public:
  CsvReader(std::string_view text, const std::string& name) : text_(text), name_(name) {
    // Left in place, the mark would become part of the first header, or make a quoted first header
    // fail as a quote inside a field.
    if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) text_.remove_prefix(kByteOrderMark.size());
  }

  std::vector<CsvRow> rows() {
    std::vector<CsvRow> rows;
    while (at_ < text_.size()) {
      CsvRow row = next_row();
      const bool blank =
          std::all_of(row.cells.begin(), row.cells.end(), [](const std::string& cell) { return cell.empty(); });
      // The first row is kept even when blank, so the header is always row 1. A later blank row is
      // dropped after next_row has counted it: with row 2 blank, the next one is still number 3.
      if (rows.empty() || !blank) rows.push_back(std::move(row));
    }
    if (rows.empty()) throw Error(name_ + " is empty: its first row must name the columns");
    const std::size_t width = rows.front().cells.size();
    for (const CsvRow& row : rows) {
      if (row.cells.size() != width) {
        throw Error(name_ + " row " + std::to_string(row.number) + " has " + std::to_string(row.cells.size()) +
                    " fields, but the first row has " + std::to_string(width) +
                    "; a field that holds a comma must be in double quotes");
      }
      for (std::size_t column = 0; column < row.cells.size(); ++column) {
        if (!is_utf8(row.cells[column])) {
          throw Error(csv_position(name_, row.number, column + 1) +
                      " is not UTF-8 text; save the file as CSV in UTF-8");
        }
      }
    }
    return rows;
  }

 private:
  // One record, up to and including its line end.
  CsvRow next_row() {
    CsvRow row{++row_number_, {}};
    // A comma always leads to one more field, even at the end of the text: "a," gives two cells,
    // the second empty.
    while (true) {
      row.cells.push_back(next_field(row));
      if (at_ >= text_.size()) return row;
      const char separator = text_[at_++];
      if (separator == ',') continue;
      // A line end: CR LF, LF or CR alone.
      if (separator == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
      return row;
    }
  }

  std::string next_field(const CsvRow& row) {
    const std::size_t column = row.cells.size() + 1;
    std::string field;
    if (at_ < text_.size() && text_[at_] == '"') {
      ++at_;
      while (true) {
        if (at_ >= text_.size()) {
          throw Error(csv_position(name_, row.number, column) +
                      ": the field's opening quote is never closed; a quote inside a quoted field is written \"\"");
        }
        const char c = text_[at_++];
        if (c != '"') {
          // Line ends included: a quoted field may span lines and is still
          // one cell of one row, as a spreadsheet shows it.
          field += c;
          continue;
        }
        // A quote is the closing one only if no second quote follows: "a""b" in the file gives the
        // cell a"b.
        if (at_ < text_.size() && text_[at_] == '"') {
          field += '"';
          ++at_;
          continue;
        }
        break;
      }
      if (at_ < text_.size() && !is_field_end(text_[at_])) {
        throw Error(csv_position(name_, row.number, column) +
                    ": text follows the field's closing quote; a quote inside a quoted field is written \"\"");
      }
      return field;
    }
    while (at_ < text_.size() && !is_field_end(text_[at_])) {
      if (text_[at_] == '"') {
        throw Error(csv_position(name_, row.number, column) +
                    ": a quote inside a field that does not begin with one; put the whole field in double quotes "
                    "and write the quote as \"\"");
      }
      field += text_[at_++];
    }
    return field;
  }

  static bool is_field_end(char c) { return c == ',' || c == '\r' || c == '\n'; }

  std::string_view text_;
  const std::string& name_;
  std::size_t at_ = 0;
  std::size_t row_number_ = 0;
};

}  // namespace

std::vector<CsvRow> read_csv(std::string_view text, const std::string& name) { return CsvReader(text, name).rows(); }

std::string csv_position(const std::string& name, std::size_t row, std::size_t column, std::string_view header) {
  std::string position = name + " row " + std::to_string(row) + ", column " + std::to_string(column);
  if (!header.empty()) position += " (" + std::string(header) + ")";
  return position;
}

}  // namespace kavro_host
