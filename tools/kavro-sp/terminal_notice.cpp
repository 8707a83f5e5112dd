/*
 * Prints one notice when standard input is a terminal, with the terminal test and the end-of-input
 * keys chosen at compile time.
 */
#include "terminal_notice.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kavro_sp {

void announce_terminal_input() {
#ifdef _WIN32
  const bool terminal = _isatty(_fileno(stdin)) != 0;
  const char* end_of_input = "Ctrl-Z and Enter";
#else
  const bool terminal = isatty(STDIN_FILENO) == 1;
  const char* end_of_input = "Ctrl-D";
#endif
  if (!terminal) return;
  // Written to standard error so that redirected standard output stays free of it.
  std::fprintf(stderr,
               "kavro-sp: reading standard input, a terminal: paste the settings line (or the file) and end it "
               "with %s; \"kavro-sp --help\" shows how to name a file instead\n",
               end_of_input);
  std::fflush(stderr);
}

}  // namespace kavro_sp
