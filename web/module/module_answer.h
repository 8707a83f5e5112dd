// The one buffer every answer of the module's C functions is in: the page
// reads it before its next call, which replaces it. And the answers built
// where nothing throws (record_words_module.cpp), apart from the functions
// that catch the host library's problems.
#pragma once

#include <string>

#include "host/record_image.h"
#include "host/settings_catalog.h"

namespace kavro_web {

const char* answer_with(std::string text);

// What differs between the record `old_settings` and `old_image` stand for
// and the record now, every byte counted, in the diff's words, and the
// keys that differ: {"text": ..., "keys": [...]}.
const char* diff_answer(const kavro_host::Snapshot& old_settings, const kavro_host::RecordImage& old_image,
                        bool show_secrets);

}  // namespace kavro_web
