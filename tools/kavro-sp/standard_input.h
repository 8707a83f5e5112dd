// Standard input as the commands see it. A user who types "kavro-sp show"
// without a file would otherwise look at a silent terminal that waits for a
// settings line; the tool says so instead.
#pragma once

namespace kavro_sp {

// True when standard input is a terminal a person types at.
bool standard_input_is_terminal();

// When standard input is a terminal, says on standard error that the tool
// is reading it and how to end the input. Nothing for a pipe or a file.
void announce_terminal_input();

}  // namespace kavro_sp
