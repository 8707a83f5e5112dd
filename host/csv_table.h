// Reading a table a spreadsheet saved as CSV, by RFC 4180: fields joined
// by commas, records ended by CR LF (LF or CR alone are taken too, as Unix
// tools and old spreadsheets write them), a field in double quotes may
// hold commas, line ends and "" for a quote. The text is UTF-8; the
// byte-order mark a spreadsheet writes before it is skipped.
//
// Rows and columns are counted from 1, the header row being row 1, as a
// spreadsheet numbers them, so that a message's position is the cell the
// user sees. A message never repeats a cell's text: a cell may hold a
// password.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavro_host {

struct CsvRow {
  std::size_t number;  // the row in the file, 1 for the first
  std::vector<std::string> cells;
};

// The rows of `text`, the header first. Rows whose every cell is empty (a
// blank line, a spreadsheet's ",,,") are left out, their numbers kept.
// Every other row must have as many fields as the first. Throws an Error
// naming `name` with the row and column of the first fault: a quote inside
// a field that does not begin with one, text after a closing quote, a
// quote never closed, a row of another width, bytes that are not UTF-8, no
// rows at all.
std::vector<CsvRow> read_csv(std::string_view text, const std::string& name);

// "NAME row R, column C", or "NAME row R, column C (HEADER)" when the
// column has a header.
std::string csv_position(const std::string& name, std::size_t row, std::size_t column, std::string_view header = {});

}  // namespace kavro_host
