// What the commands' command lines share: the words that may be repeated in
// a message, the options several commands take, the help they share and how
// all help is laid out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "command_options.h"
#include "input_source.h"

namespace kavro_sp {

// The exit status of a command that only reads and prints.
inline constexpr const char* kReadHelp = "Exit status: 0 on success, 1 on an error, 2 on a wrong command line.";

// Help narrower than this is no longer readable; a smaller COLUMNS is taken
// as this.
inline constexpr std::size_t kNarrowestHelp = 20;

// The width help is laid out for: COLUMNS when it names one, else the
// terminal's when standard output is a terminal, else 80.
std::size_t help_width();

// `text` broken at blanks into lines of at most `width` columns. Each line
// of `text` is a paragraph: its continuation lines are indented as it is,
// and those of an indented line (an example, an item "1. ...") stand under
// its second word. A word longer than the width stands alone, unbroken.
std::string wrapped_text(std::string_view text, std::size_t width);

// Columns a text takes on a terminal: one per character, counted as UTF-8
// lead bytes (the help holds no wide characters).
std::size_t columns_of(std::string_view text);

// A command's help below its options: its notes, each a block of its own,
// then "Examples:" with one command a line, then its exit status.
std::string command_footer(const std::vector<std::string>& notes, const std::vector<std::string>& examples,
                           std::string_view exit_status);

// A word of the command line that may be repeated in a message: an option's
// name. Any other word may be, or hold, a value (a password typed where a
// file or a change was expected).
bool may_repeat(std::string_view word);

// The position of `word` among the command line's words (1 for the first
// after the program), 0 when it is not one of them.
std::size_t position_of(std::string_view word, const CommandLineWords& words);

// The command word of the command line: its first word that is not an
// option, unless "--" came first.
std::optional<std::string> command_word(const CommandLineWords& words);

// How a message names a command word the tool does not know: in quotes
// when it looks like a command, else by its position (it may be a change
// typed without its command: wifi_password=...).
std::string command_named(const std::string& word, const CommandLineWords& words);

// "unknown command ... (did you mean ...?)" and where to look, for standard
// error.
std::string unknown_command_text(const std::string& word, const std::vector<std::string_view>& commands,
                                 const CommandLineWords& words);

// "Run "kavro-sp [COMMAND] --help" for more information."
std::string help_hint(const std::optional<std::string>& command);

// show, get and diff take files; a KEY=VALUE there is a change given to the
// wrong command, and its value must not reach a "cannot open" message.
void refuse_assignment_as_file(const std::string& file, const CommandLineWords& words);

// Takes words[first..] as KEY=VALUE changes. A word without '=' is not
// repeated in the message: it may be a password typed after
// "wifi_password" with a blank instead of '='.
std::vector<std::string> assignments_of(const std::vector<std::string>& words, std::size_t first, const char* command);

// get takes [FILE] KEY...: the first word is the file unless it is a key.
// A file named like a key is given as ./NAME.
struct GetRequest {
  std::string file = "-";
  std::vector<std::string> keys;
  bool show_secrets = false;
};
GetRequest get_request_of(const std::vector<std::string>& words, bool show_secrets);

// --last, for the commands that read a line from a file or a log.
void add_last_flag(CommandOptions& command, LinePick& pick);

}  // namespace kavro_sp
