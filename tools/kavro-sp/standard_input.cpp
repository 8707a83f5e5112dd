#include "standard_input.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include "serial/windows_api.h"
#else
#include <unistd.h>
#endif

namespace kavro_sp {

bool standard_input_is_terminal() {
#ifdef _WIN32
  // _isatty is true for any character device, NUL among them; a console
  // is the one that answers for its mode.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
  return isatty(STDIN_FILENO) == 1;
#endif
}

bool standard_error_is_terminal() {
#ifdef _WIN32
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
  return isatty(STDERR_FILENO) == 1;
#endif
}

#ifdef _WIN32
namespace {

// The console's default for Ctrl-C ends the program with a status of its
// own (and under Wine, after the read has already returned); 130 is what
// scripts check for.
BOOL WINAPI end_on_interrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  std::fputs("\n", stderr);
  ExitProcess(130);
}

}  // namespace
#endif

bool ask_yes_no(const std::string& question) {
#ifdef _WIN32
  SetConsoleCtrlHandler(end_on_interrupt, TRUE);
#endif
  std::fputs(question.c_str(), stderr);
  std::fflush(stderr);
  std::string answer;
  const bool answered = static_cast<bool>(std::getline(std::cin, answer));
#ifdef _WIN32
  SetConsoleCtrlHandler(end_on_interrupt, FALSE);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
#endif
  if (!answered) std::fputs("\n", stderr);
  return answer == "y" || answer == "Y" || answer == "yes";
}

void announce_terminal_input() {
  if (!standard_input_is_terminal()) return;
#ifdef _WIN32
  const char* end_of_input = "Ctrl-Z and Enter";
#else
  const char* end_of_input = "Ctrl-D";
#endif
  std::fprintf(stderr,
               "kavro-sp: reading standard input, a terminal: paste the settings line (or the file) and end it "
               "with %s; \"kavro-sp --help\" shows how to name a file instead\n",
               end_of_input);
  std::fflush(stderr);
}

}  // namespace kavro_sp
