// Finding the settings line in what the user hands the tool (a file of its
// own, or a device log full of other lines), telling the user precisely why
// a line is unusable or which of several was taken, and handing a usable
// one to the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input_source.h"
#include "line_check.h"
#include "log_scanner.h"

namespace kavro_sp {

// Where the loaded line came from, for an output that must not destroy it.
struct LoadedInput {
  std::string name;
  bool regular_file = false;
  std::optional<FileIdentity> identity;
  std::uint64_t other_lines = 0;  // lines with any character besides the settings line
};

// Takes the settings line `pick` names from a scan of `name`, tells
// `notices` about broken lines skipped and about a choice among different
// lines (whole lines, each with its line end), and has the library parse it into its record. Throws a ToolError
// naming the input, the line and the fault when there is no good line.
void load_scanned_line(const ScanReport& report, const std::string& name, LinePick pick, std::string& notices);

// Scans FILE ("-": standard input) and loads its settings line; notices go
// to standard error. (In input_source.cpp, with the reading; the rest of
// this file does no I/O.)
LoadedInput load_settings_from(const std::string& path, LinePick pick);

// The same for input already in memory; the second form takes the first
// line and tells standard error.
void load_settings_line(std::string_view input, const std::string& name, LinePick pick, std::string& notices);
void load_settings_line(std::string_view input, const std::string& name);

// How messages name an input: its path, or "standard input" for "-".
std::string input_name(const std::string& path);

// Has the library parse the line of the zeroed record, the start of "new".
void load_zeroed_record();

// The settings line the library builds from its record now, CR LF included.
std::string built_settings_line();

}  // namespace kavro_sp
