#include "command_line.h"

#include <CLI/CLI.hpp>

#include "host/suggestion.h"
#include "host/value_reading.h"
#include "tool_error.h"

namespace kavro_sp {

bool may_repeat(std::string_view word) {
  if (word.size() < 2 || word.front() != '-') return false;
  return word.find_first_not_of("-abcdefghijklmnopqrstuvwxyz0123456789") == std::string_view::npos;
}

std::size_t position_of(std::string_view word, const CommandLineWords& words) {
  for (int i = 1; i < words.argc; ++i) {
    if (word == words.argv[i]) return static_cast<std::size_t>(i);
  }
  return 0;
}

std::optional<std::string> command_word(const CommandLineWords& words) {
  for (int i = 1; i < words.argc; ++i) {
    const std::string word = words.argv[i];
    if (word == "--") return std::nullopt;
    if (word.empty() || word.front() != '-') return word;
  }
  return std::nullopt;
}

std::string command_named(const std::string& word, const CommandLineWords& words) {
  const bool command_like =
      !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
  if (command_like) return "\"" + word + "\"";
  return "(argument " + std::to_string(position_of(word, words)) + ")";
}

std::string unknown_command_text(const std::string& word, const std::vector<std::string_view>& commands,
                                 const CommandLineWords& words) {
  return "kavro-sp: unknown command " + command_named(word, words) + kavro_host::did_you_mean(word, commands) + "\n" +
         help_hint(std::nullopt);
}

std::string help_hint(const std::optional<std::string>& command) {
  return "Run \"kavro-sp " + (command ? *command + " " : std::string()) + "--help\" for more information.\n";
}

void refuse_assignment_as_file(const std::string& file, const CommandLineWords& words) {
  if (!kavro_host::is_assignment(file) || file.find_first_of("/\\") != std::string::npos) return;
  throw ToolError(ErrorKind::Usage,
                  "argument " + std::to_string(position_of(file, words)) +
                      " is of the form KEY=VALUE, where a FILE is expected (a file whose name holds '=' is "
                      "named with its folder, as ./NAME)");
}

std::vector<std::string> assignments_of(const std::vector<std::string>& words, std::size_t first, const char* command) {
  std::vector<std::string> assignments;
  for (std::size_t i = first; i < words.size(); ++i) {
    if (!kavro_host::is_assignment(words[i])) {
      throw ToolError(ErrorKind::Usage,
                      "argument " + std::to_string(i + 1) + " after \"" + command + "\" is not of the form KEY=VALUE");
    }
    assignments.push_back(words[i]);
  }
  return assignments;
}

void add_last_flag(CLI::App& command, LinePick& pick) {
  command.add_flag_callback(
      "--last", [&pick] { pick = LinePick::Last; }, "of several different settings lines in a log, take the newest");
}

}  // namespace kavro_sp
