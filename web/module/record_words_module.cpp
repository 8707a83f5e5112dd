// What the page says of the record in show's and diff's own words: each
// value as show prints it, with its remark, and the exact diff. Apart from
// the functions that catch the host library's problems because nothing
// here throws, so it is built without exception catching, which would cost
// the module code at every call (see web/CMakeLists.txt).
#include <emscripten/emscripten.h>

#include <cstddef>
#include <string>
#include <vector>

#include "host/diff.h"
#include "host/json_text.h"
#include "host/record_bytes.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"
#include "host/text_output.h"
#include "module_answer.h"

namespace kavro_web {

const char* diff_answer(const kavro_host::Snapshot& old_settings, const kavro_host::RecordImage& old_image,
                        bool show_secrets) {
  const kavro_host::Snapshot settings = kavro_host::read_all_settings();
  const std::vector<kavro_host::Difference> found = kavro_host::differences(old_settings, settings);
  const std::vector<kavro_host::HiddenDifference> hidden =
      kavro_host::hidden_differences(old_image, old_settings, kavro_host::current_record(), settings);
  std::string text = "{\"text\":";
  text += kavro_host::json_quoted(kavro_host::diff_text(found, show_secrets) +
                                  kavro_host::hidden_diff_text(hidden, show_secrets));
  text += ",\"keys\":[";
  for (const kavro_host::Difference& difference : found) {
    if (text.back() != '[') text += ',';
    text += kavro_host::json_quoted(difference.setting->key);
  }
  return answer_with(text + "]}");
}

}  // namespace kavro_web

extern "C" {

// Every setting as show prints it, in show's own words: {"KEY": {"text":
// the value as show gives it (a 16-bit pattern above 32767 also signed, a
// secret masked unless `show_secrets`), "note": what show adds behind it
// when the value does not say what the record holds, or ""}}.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_shown(int show_secrets) {
  const kavro_host::Snapshot snapshot = kavro_host::read_all_settings();
  const std::vector<std::string> notes = kavro_host::exactness_notes(kavro_host::current_record(), snapshot);
  const std::vector<kavro_host::Setting>& settings = kavro_host::all_settings();
  std::string text = "{";
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (i != 0) text += ',';
    text += kavro_host::json_quoted(settings[i].key) + ":{\"text\":" +
            kavro_host::json_quoted(kavro_host::value_text(settings[i], snapshot[i], show_secrets != 0)) +
            ",\"note\":" + kavro_host::json_quoted(notes[i]) + "}";
  }
  return kavro_web::answer_with(text + "}");
}

}  // extern "C"
