// A user who types "kavro-sp show" without a file would otherwise look at a
// silent terminal that waits for a settings line; the tool says so instead.
#pragma once

namespace kavro_sp {

// When standard input is a terminal, says on standard error that the tool
// is reading it and how to end the input. Nothing for a pipe or a file.
void announce_terminal_input();

}  // namespace kavro_sp
