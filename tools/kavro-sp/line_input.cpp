#include "line_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "KAVRO_USBinterface.h"
#include "line/line_format.h"
#include "settings_view.h"
#include "terminal_notice.h"
#include "text_output.h"
#include "tool_error.h"
#include "utf8_arguments.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace kavro_sp {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The setting whose bytes a digit at `position` encodes, to point the user
// at the damaged part of the line.
std::string setting_at_position(std::size_t position) {
  const std::size_t offset = (position - kavro::kLinePrefix.size()) / 2;
  for (const Setting& setting : all_settings()) {
    if (offset >= setting.offset && offset < setting.offset + setting.width) {
      return " (in " + std::string(setting.key) + ")";
    }
  }
  return "";
}

std::string parse_answer;
void KAVRO_CALL take_answer(const char* text) { parse_answer = text != nullptr ? text : ""; }

std::string line_answer;
void KAVRO_CALL take_line(const char* text) { line_answer = text != nullptr ? text : ""; }

// Hands `line` to the library and says whether it took it.
bool library_accepts(const std::string& line) {
  parse_answer.clear();
  parseSP(line.c_str(), take_answer);
  return parse_answer == "OK";
}

}  // namespace

std::string input_name(const std::string& path) { return path == "-" ? "standard input" : path; }

std::string read_input(const std::string& path) {
  if (path == "-") {
    announce_terminal_input();
#ifdef _WIN32
    // Text mode would turn CR LF into LF and stop at a Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::ostringstream contents;
    contents << std::cin.rdbuf();
    if (std::cin.bad()) throw ToolError("cannot read standard input");
    return std::move(contents).str();
  }
  errno = 0;
  std::ifstream file(path_of(path), std::ios::binary);
  if (!file) {
    const int error = errno;
    throw ToolError("cannot open " + path + (error != 0 ? ": " + std::string(std::strerror(error)) : ""));
  }
  std::string contents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) throw ToolError("cannot read " + path);
  return contents;
}

std::optional<FoundLine> find_settings_line(std::string_view input) {
  std::size_t line_number = 1;
  while (true) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    // CR LF is the device's line end; trailing blanks come from copying a
    // line out of a terminal or an editor. Neither belongs to the line.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    if (line.substr(0, kavro::kLinePrefix.size()) == kavro::kLinePrefix) return FoundLine{line, line_number};
    if (end == std::string_view::npos) return std::nullopt;
    input.remove_prefix(end + 1);
    ++line_number;
  }
}

std::optional<std::string> diagnose_settings_line(std::string_view line) {
  if (line.substr(0, kavro::kLinePrefix.size()) != kavro::kLinePrefix) {
    return "the line does not begin with \"" + std::string(kavro::kLinePrefix) + "\"";
  }
  // The first bad digit is named before a wrong length, so a line cut short
  // by a stray character points at that character.
  const std::size_t digits_end = std::min(line.size(), kavro::kLineDigitsEnd);
  for (std::size_t position = kavro::kLinePrefix.size(); position < digits_end; ++position) {
    if (!is_hex_digit(line[position])) {
      return "the character '" + escape_bytes(line.substr(position, 1)) + "' at position " + std::to_string(position) +
             setting_at_position(position) + " is not a hexadecimal digit";
    }
  }
  // The library would ignore anything after the digits; the tool does not,
  // because a longer line is most often two lines run together or a log
  // line cut into, and its digits cannot be trusted.
  if (line.size() != kavro::kLineDigitsEnd) {
    return "the line has " + std::to_string(line.size()) + " characters where " +
           std::to_string(kavro::kLineDigitsEnd) + " are needed (\"" + std::string(kavro::kLinePrefix) + "\" and " +
           std::to_string(kavro::kLineDigits) + " hexadecimal digits)";
  }
  return std::nullopt;
}

void load_settings_line(std::string_view input, const std::string& name) {
  const std::optional<FoundLine> found = find_settings_line(input);
  if (!found) {
    throw ToolError(name + ": no line beginning with \"" + std::string(kavro::kLinePrefix) + "\"");
  }
  const std::string where = name + ", line " + std::to_string(found->line_number) + ": ";
  if (const std::optional<std::string> fault = diagnose_settings_line(found->text)) throw ToolError(where + *fault);
  if (!library_accepts(std::string(found->text))) throw ToolError(where + "the library refused the settings line");
}

void load_zeroed_record() {
  const std::string zeroed = std::string(kavro::kLinePrefix) + std::string(kavro::kLineDigits, '0');
  if (!library_accepts(zeroed)) throw ToolError("the library refused the line of the zeroed record");
}

std::string built_settings_line() {
  line_answer.clear();
  GetData(std::string(kavro::kSettingsLineKey).c_str(), take_line);
  if (line_answer.size() != kavro::kLineLength) throw ToolError("the library built no settings line");
  return line_answer;
}

}  // namespace kavro_sp
