/*
 * Holds what the commands share in reading their words and laying out help. For help,
 * command_footer assembles the text, help_width picks the width and wrapped_text breaks each line
 * to it, counting characters rather than bytes. The other functions find, name or refuse words of
 * the command line. Since a word may hold a value such as a password, messages repeat it only when
 * it looks like a plain command and otherwise give its position.
 */
#include "command_line.h"

#include <algorithm>
#include <cstdlib>

#include "host/suggestion.h"
#include "host/value_reading.h"
#include "tool_error.h"

#ifdef _WIN32
#include "serial/windows_api.h"
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace kavro_sp {

namespace {

constexpr std::size_t kDefaultHelpWidth = 80;

std::size_t terminal_width() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO screen;
  // Fails when standard output is not a console, as when it is redirected; 0 then tells help_width
  // to use its default.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen) == 0) return 0;
  // Both edges are inclusive, hence the 1: columns 0 to 119 are 120 wide.
  return static_cast<std::size_t>(screen.srWindow.Right - screen.srWindow.Left + 1);
#else
  winsize size{};
  if (isatty(STDOUT_FILENO) != 1 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
#endif
}

// One paragraph (a line without its end) into `out`, each line ended.
void wrap_paragraph(std::string_view line, std::size_t width, std::string& out) {
  // An empty or all-blank line has no such position; min turns npos into the line's size, so the
  // loop is skipped and the line comes out as it is.
  const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
  std::size_t hang = indent;
  if (indent > 0) {
    // An indented line continues under its second word: the text of an
    // item, the arguments of an example.
    const std::size_t blank = line.find(' ', indent);
    const std::size_t second = blank == std::string_view::npos ? blank : line.find_first_not_of(' ', blank);
    // For "  kavro-sp keys" the second word starts at 11, so at width 80 further lines are
    // indented by 11. With no second word, or one beyond half the width, the indent plus 2 is
    // used, here 4, which leaves room for text.
    hang = second != std::string_view::npos && second <= width / 2 ? second : indent + 2;
  }
  std::string current(line.substr(0, indent));
  std::size_t current_columns = indent;
  bool has_word = false;
  std::size_t at = indent;
  while (at < line.size()) {
    const std::size_t word_at = line.find_first_not_of(' ', at);
    if (word_at == std::string_view::npos) break;
    const std::size_t word_end = std::min(line.find(' ', word_at), line.size());
    const std::string_view blanks = line.substr(at, word_at - at);
    const std::string_view word = line.substr(word_at, word_end - word_at);
    const std::size_t word_columns = columns_of(word);
    // The first word never causes a break, and a word wider than the line is put on it whole, so
    // each turn moves forward. At width 10, "aaaa bbbb cccc" fits two words in 9 columns and
    // breaks before the third, which would need 14. The blanks at a break are dropped; elsewhere
    // they are kept as written.
    if (has_word && current_columns + blanks.size() + word_columns > width) {
      out += current + "\n";
      current.assign(hang, ' ');
      current_columns = hang;
    } else {
      current += blanks;
      current_columns += blanks.size();
    }
    current += word;
    current_columns += word_columns;
    has_word = true;
    at = word_end;
  }
  out += current + "\n";
}

}  // namespace

std::size_t help_width() {
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr && *columns != '\0') {
    char* end = nullptr;
    const unsigned long value = std::strtoul(columns, &end, 10);
    // COLUMNS counts only if all of it is a number above zero: "120" is used, while "120x" and "0"
    // fall through to the terminal. Either source is raised to kNarrowestHelp when smaller.
    if (*end == '\0' && value > 0) return std::max<std::size_t>(value, kNarrowestHelp);
  }
  const std::size_t terminal = terminal_width();
  return terminal > 0 ? std::max(terminal, kNarrowestHelp) : kDefaultHelpWidth;
}

std::size_t columns_of(std::string_view text) {
  // Counts the bytes that start a UTF-8 character, leaving out continuation bytes, whose top bits
  // are 10. "é" is C3 A9: C3 counts, A9 does not, giving 1. A double-width character also counts
  // as 1.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string wrapped_text(std::string_view text, std::size_t width) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    wrap_paragraph(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at), width, out);
    if (end == std::string_view::npos) {
      // wrap_paragraph ends every line, so the last end is taken back: "a" stays "a", and "a\n"
      // stays "a\n".
      out.pop_back();  // the text did not end its last line
      break;
    }
    at = end + 1;
  }
  return out;
}

std::string command_footer(const std::vector<std::string>& notes, const std::vector<std::string>& examples,
                           std::string_view exit_status) {
  std::string text;
  for (const std::string& note : notes) text += note + "\n\n";
  if (!examples.empty()) {
    text += "Examples:\n";
    // The two blanks matter to wrap_paragraph: an indented line that is too long continues under
    // its second word.
    for (const std::string& example : examples) text += "  " + example + "\n";
    text += "\n";
  }
  return text + std::string(exit_status) + "\n";
}

bool may_repeat(std::string_view word) {
  // Accepts option names only: "--from" passes, while "--from=x" fails on the '=' and may carry a
  // value. A lone "-" is too short.
  if (word.size() < 2 || word.front() != '-') return false;
  return word.find_first_not_of("-abcdefghijklmnopqrstuvwxyz0123456789") == std::string_view::npos;
}

std::size_t position_of(std::string_view word, const CommandLineWords& words) {
  // Starts at 1 because argv[0] is the program, which leaves 0 free to mean not found. A word
  // given twice yields its first position.
  for (int i = 1; i < words.argc; ++i) {
    if (word == words.argv[i]) return static_cast<std::size_t>(i);
  }
  return 0;
}

std::optional<std::string> command_word(const CommandLineWords& words) {
  for (int i = 1; i < words.argc; ++i) {
    const std::string word = words.argv[i];
    if (word == "--") return std::nullopt;
    // An empty word counts as a command word; testing for it first also keeps front() from being
    // called on an empty string.
    if (word.empty() || word.front() != '-') return word;
  }
  return std::nullopt;
}

std::string command_named(const std::string& word, const CommandLineWords& words) {
  const bool command_like =
      !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
  // "shwo" is repeated in quotes, but a word with '=' or a capital may be a value, so only its
  // position is given.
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
  // A slash or backslash shows that a path is meant, so "./a=b" passes where "a=b" is refused. The
  // message gives the position, since the word may hold a secret.
  if (!kavro_host::is_assignment(file) || file.find_first_of("/\\") != std::string::npos) return;
  throw ToolError(ErrorKind::Usage,
                  "argument " + std::to_string(position_of(file, words)) +
                      " is of the form KEY=VALUE, where a FILE is expected (a file whose name holds '=' is "
                      "named with its folder, as ./NAME)");
}

// Takes the words from index `first` on, which lets a command keep the earlier ones for itself.
// The message counts from 1 over all the words, so a bad words[1] is argument 2.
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

void add_last_flag(CommandOptions& command, LinePick& pick) {
  // `pick` is changed only when the flag is given, so the caller's initial value is the default;
  // it is held by reference and must outlive the parsing.
  command.add_flag_callback(
      "--last", [&pick] { pick = LinePick::Last; }, "of several different settings lines in a log, take the newest");
}

}  // namespace kavro_sp
