/*
 * Reads a device table in two passes over the parsed CSV rows. The header pass fills
 * table.settings with one entry per column, and the row pass uses that entry to decide how each
 * cell is read. Problems from both passes gather in one list and are thrown together at the end,
 * so the table is returned only when there are none. Three faults end the reading sooner: a CSV
 * fault, a header joined by semicolons and a missing device column.
 */
#include "host/device_table.h"

#include <algorithm>

#include "host/csv_table.h"
#include "host/host_error.h"
#include "host/suggestion.h"
#include "host/text_escapes.h"

namespace kavro_host {

namespace {

char lower(char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool same_serial_number(std::string_view a, std::string_view b) {
  // As the port selectors compare them: Windows keeps serial numbers in
  // upper case.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// The dot, the dash and bytes from 0x80 count too, so that "25" is no word of its own in "0.25",
// nor a letter beside an accented one in UTF-8.
bool is_word_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' ||
         c == '-' || static_cast<unsigned char>(c) >= 0x80;
}

// Whether `problem` holds `cell` as a word of its own, as a message that
// quoted the value would: "x" is no echo in "hexadecimal".
bool repeats(const std::string& problem, const std::string& cell) {
  // A hit inside a longer word does not end the search: for the cell "5" in "0.25 or 5", the first
  // is passed over and the last one counts.
  for (std::size_t at = problem.find(cell); at != std::string::npos; at = problem.find(cell, at + 1)) {
    const bool starts = at == 0 || !is_word_character(problem[at - 1]);
    const std::size_t end = at + cell.size();
    if (starts && (end == problem.size() || !is_word_character(problem[end]))) return true;
  }
  return false;
}

// The problem read_raw_value found, unless it would repeat the cell's
// text (the hint for a decimal fftscale names it): then what the key
// takes, in words of its own.
std::string value_problem(const Setting& setting, const std::string& problem, const std::string& cell) {
  if (cell.empty() || !repeats(problem, cell)) return problem;
  std::string text = "the value for " + std::string(setting.key) + " is not one it takes (" + range_text(setting) + ")";
  if (setting.kind == SettingKind::Thousandths) text += "; fftscale is in thousandths (250 for a scale of 0.25)";
  return text;
}

// The names a header may have, for the closest to a mistyped one.
std::vector<std::string_view> header_names() {
  std::vector<std::string_view> names = {kPortColumn, kUsbSerialColumn};
  for (const Setting& setting : all_settings()) names.push_back(setting.key);
  return names;
}

}  // namespace

std::string device_cell(const DeviceTable& table, std::size_t row, std::size_t column) {
  // Not a conditional expression: its std::string would be a temporary,
  // gone before the view of it is read.
  std::string_view header;
  if (column >= 1 && column <= table.headers.size()) header = table.headers[column - 1];
  return csv_position(table.name, row, column, header);
}

DeviceTable read_device_table(std::string_view text, const std::string& name) {
  const std::vector<CsvRow> rows = read_csv(text, name);
  DeviceTable table;
  table.name = name;
  table.headers = rows.front().cells;
  Problems problems;
  // Thrown at once, since the key check below would otherwise take the whole row for one unknown
  // key.
  if (table.headers.size() == 1 && table.headers.front().find(';') != std::string::npos) {
    throw Error(name +
                " row 1 holds one column whose header holds ';': the file's columns are separated by ';'; "
                "save it as CSV with commas");
  }

  std::size_t device_columns = 0;
  for (std::size_t index = 0; index < table.headers.size(); ++index) {
    const std::string& header = table.headers[index];
    const std::size_t column = index + 1;
    // Pushed before any check so that settings keeps one entry per header on every path. The null
    // stays for a device column and for a refused header, and the row pass skips both.
    table.settings.push_back(nullptr);
    if (header == kPortColumn || header == kUsbSerialColumn) {
      if (++device_columns == 1) {
        table.device_column = column;
        table.device_column_kind = header == kPortColumn ? DeviceColumn::Port : DeviceColumn::UsbSerial;
      } else {
        problems.add(csv_position(name, 1, column) + ": a second device column; give \"" + std::string(kPortColumn) +
                     "\" or \"" + std::string(kUsbSerialColumn) + "\", one of the two");
      }
      continue;
    }
    if (header.empty()) {
      problems.add(csv_position(name, 1, column) + " has no header: every column is headed by a key");
      continue;
    }
    const Setting* setting = find_setting(header);
    if (setting == nullptr) {
      problems.add(csv_position(name, 1, column) + ": \"" + escape_text(header, true) + "\" is no key" +
                       did_you_mean(header, header_names()),
                   Hint::KeyList);
      continue;
    }
    // The last entry is this column's own null, so the search stops short of it. A key in columns
    // 2 and 4 is found at index 1 when column 4 is read, and the message names column 2.
    const auto earlier = std::find(table.settings.begin(), table.settings.end() - 1, setting);
    if (earlier != table.settings.end() - 1) {
      problems.add(csv_position(name, 1, column, header) + ": " + header + " heads column " +
                   std::to_string(earlier - table.settings.begin() + 1) + " already; give each key one column");
      continue;
    }
    table.settings.back() = setting;
  }
  // Without a device column the row pass has no cell to tell devices by, so the header's problems
  // are thrown now. Other header problems let the rows be read, so that their faults are shown in
  // the same run.
  if (device_columns == 0) {
    problems.add(name + " row 1 names no device column: one column must be headed \"" + std::string(kPortColumn) +
                 "\" (a port or a usb: selector) or \"" + std::string(kUsbSerialColumn) + "\" (the USB serial number)");
    throw Error(std::move(problems));
  }

  for (auto row = rows.begin() + 1; row != rows.end(); ++row) {
    DeviceRow device{row->number, row->cells[table.device_column - 1], {}};
    if (device.device.empty()) {
      problems.add(device_cell(table, row->number, table.device_column) + " is empty: every row names its device");
    }
    for (const DeviceRow& other : table.rows) {
      const bool same = table.device_column_kind == DeviceColumn::UsbSerial
                            ? same_serial_number(other.device, device.device)
                            : other.device == device.device;
      // Two empty device cells compare equal, but each is reported as empty above, not as a
      // repeat. The break keeps it to one message per row, naming the earliest match.
      if (same && !device.device.empty()) {
        problems.add(device_cell(table, row->number, table.device_column) + " names the same device as row " +
                     std::to_string(other.row) + "; give each device one row");
        break;
      }
    }
    for (std::size_t index = 0; index < row->cells.size(); ++index) {
      const Setting* setting = table.settings[index];
      const std::string& cell = row->cells[index];
      if (setting == nullptr || cell.empty()) continue;
      try {
        device.values.push_back({read_raw_value(*setting, cell), index + 1});
      } catch (const Error& error) {
        for (const std::string& problem : error.problems()) {
          problems.add(device_cell(table, row->number, index + 1) + ": " + value_problem(*setting, problem, cell));
        }
      }
    }
    // Added even when it had problems, so that later rows are still compared with its device.
    table.rows.push_back(std::move(device));
  }
  if (table.rows.empty()) problems.add(name + " has no row below its header: one row per device is needed");
  if (!problems.empty()) throw Error(std::move(problems));
  return table;
}

}  // namespace kavro_host
