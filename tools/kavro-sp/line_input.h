// Finding the settings line in what the user hands the tool (a file of its
// own, or a device log full of other lines), telling the user precisely why
// a line is unusable, and handing a usable one to the library.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavro_sp {

// Everything in FILE, or in standard input for "-". Throws a ToolError when
// it cannot be read.
std::string read_input(const std::string& path);

// How error messages name an input: its path, or "standard input".
std::string input_name(const std::string& path);

struct FoundLine {
  std::string_view text;    // without its line end
  std::size_t line_number;  // counted from 1
};

// The first line that begins with "SP#", or nothing.
std::optional<FoundLine> find_settings_line(std::string_view input);

// What is wrong with a settings line (given without its line end), in one
// sentence, or nothing when the line has the prefix, exactly the digits
// the record needs and nothing else. The library says only "NOK"; this is
// what the user reads instead.
std::optional<std::string> diagnose_settings_line(std::string_view line);

// Finds the settings line in `input` and has the library parse it into its
// record. Throws a ToolError naming the input, the line and the fault.
void load_settings_line(std::string_view input, const std::string& name);

// Has the library parse the line of the zeroed record, the start of "new".
void load_zeroed_record();

// The settings line the library builds from its record now, CR LF included.
std::string built_settings_line();

}  // namespace kavro_sp
