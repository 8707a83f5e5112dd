// Handing the library the settings line found in what a host was given (a
// file of its own, a device log full of other lines, a device's output),
// telling precisely why a line is unusable or which of several was taken.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/line_check.h"
#include "host/log_scanner.h"

namespace kavro_host {

// Which of several settings lines to take: the first, or the newest.
enum class LinePick { First, Last };

// Takes the settings line `pick` names from a scan of the input called
// `name` and has the library parse it into its record. Broken lines skipped
// and a choice among different lines are appended to `notices`, one
// sentence each. Throws an Error naming the input, the line and the fault
// when there is no good line.
void load_scanned_line(const ScanReport& report, const std::string& name, LinePick pick,
                       std::vector<std::string>& notices);

// The same for input already in memory.
void load_settings_line(std::string_view input, const std::string& name, LinePick pick,
                        std::vector<std::string>& notices);

// Has the library take `line` ("SP#" and its digits, the line end optional)
// as its record. Throws an Error naming `name` when it refuses.
void load_exact_line(std::string_view line, const std::string& name);

// Has the library parse the line of the zeroed record, the start of "new".
void load_zeroed_record();

// The settings line the library builds from its record now, CR LF included.
std::string built_settings_line();

}  // namespace kavro_host
