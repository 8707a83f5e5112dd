// Standard input as the commands see it. A user who types "kavro-sp show"
// without a file would otherwise look at a silent terminal that waits for a
// settings line; the tool says so instead.
#pragma once

#include <string>

namespace kavro_sp {

// True when standard input is a terminal a person types at.
bool standard_input_is_terminal();

// True when standard error is a terminal a person reads: worth a notice
// while a wait goes on.
bool standard_error_is_terminal();

// Asks `question` on standard error, which the user sees whatever standard
// output is redirected to, and reads the answer from the terminal. Only
// "y", "Y" and "yes" say yes; anything else, the end of input included,
// says no. Ctrl-C while asking ends the run with status 130 on every
// system, as a shell reports a run its user interrupted.
bool ask_yes_no(const std::string& question);

// When standard input is a terminal, says on standard error that the tool
// is reading it and how to end the input. Nothing for a pipe or a file.
void announce_terminal_input();

}  // namespace kavro_sp
