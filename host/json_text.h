// JSON strings written by hand, for the documents whose every member the
// host knows in advance: the keys document and the page module's answers.
// The JSON library's writer is not linked for them, since the page's module
// carries them and that writer alone would be a sixth of the site's size.
#pragma once

#include <string>
#include <string_view>

namespace kavro_host {

// `text` (UTF-8, as every written form of text_escapes.h is) as a JSON
// string: quotes, backslashes and control characters escaped as the JSON
// library escapes them, every other byte as it is, so that the document
// stays readable UTF-8.
std::string json_quoted(std::string_view text);

}  // namespace kavro_host
