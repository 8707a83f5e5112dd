// The one buffer every answer of the module's C functions is in: the page
// reads it before its next call, which replaces it.
#pragma once

#include <string>

namespace kavro_web {

const char* answer_with(std::string text);

}  // namespace kavro_web
