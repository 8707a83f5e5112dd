// A table of each device's own values, for setting up a batch of devices
// from one profile: the same broker and network on every unit, a name and a
// topic of its own on each. A CSV file (csv_table.h) whose header names one
// column for the device, "port" (a path, a COM name or a usb: selector) or
// "usb_serial" (its USB serial number), and one column per key; each row
// holds one device's values.
//
// A cell is a value itself, as a form field holds it (value_reading.h's
// read_raw_value): a text's bytes as typed, no escapes; a number in
// decimal, or hexadecimal after 0x. An empty cell gives that device no
// value of its own for the key. Every problem names the file, the row and
// the column, never a cell's value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/value_reading.h"

namespace kavro_host {

// The headers that name the device column.
inline constexpr std::string_view kPortColumn = "port";
inline constexpr std::string_view kUsbSerialColumn = "usb_serial";

enum class DeviceColumn { Port, UsbSerial };

struct DeviceRow {
  std::size_t row;     // in the file, the header being row 1
  std::string device;  // the device column's cell
  struct Value {
    Change change;
    std::size_t column;  // from 1
  };
  std::vector<Value> values;  // the row's cells that are not empty
};

struct DeviceTable {
  std::string name;  // how messages name the file
  DeviceColumn device_column_kind = DeviceColumn::Port;
  std::size_t device_column = 1;         // from 1
  std::vector<std::string> headers;      // the first row
  std::vector<const Setting*> settings;  // the key of each column, null for the device's
  std::vector<DeviceRow> rows;
};

// Reads the table in `text`. Throws an Error with every problem found at
// once: no device column or two, a header that names no key (with the
// closest one) or a key twice, a row that names no device, two rows naming
// the same device, a value read_raw_value refuses. A CSV fault ends the
// reading at once (see read_csv).
DeviceTable read_device_table(std::string_view text, const std::string& name);

// Where a table's cell is, for a message: "NAME row R, column C (HEADER)".
std::string device_cell(const DeviceTable& table, std::size_t row, std::size_t column);

}  // namespace kavro_host
