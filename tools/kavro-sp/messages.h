// How kavro-sp speaks on standard error: every sentence behind its name, so
// that a script's log says which program said it. The host library returns
// its notices and problems without a program's name; they are told here.
#pragma once

#include <string>
#include <vector>

#include "host/host_error.h"

namespace kavro_sp {

// One sentence, then a line end.
void tell(const std::string& sentence);
void tell(const std::vector<std::string>& sentences);

// An error's problems, each on its line, and then where to look next
// (the key list, the port list) when the error points there.
void tell_error(const kavro_host::Error& error);

// The words for where to look next, or "" for none.
std::string hint_text(kavro_host::Hint hint);

}  // namespace kavro_sp
