// The page's import and export of the settings file, on the host library's
// reader and writer, the ones kavro-sp's show --json and set --from run.
// Apart from the module's other functions because nothing here throws, so
// it is built without exception catching (see web/CMakeLists.txt).
#include <emscripten/emscripten.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "host/json_input.h"
#include "host/json_output.h"
#include "host/json_text.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"
#include "module_answer.h"

extern "C" {

// The settings file of the record now, as kavro-sp show --json writes it
// (with --show-secrets when `show_secrets` is not 0), byte for byte.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_export(int show_secrets) {
  return kavro_web::answer_with(
      kavro_host::show_json(kavro_host::current_record(), kavro_host::read_all_settings(), show_secrets != 0));
}

// Applies the settings file `text` over the record now, as set --from
// does; with any problem the record is left as it was. Answers
// {"problems": [{"member", "text"}], "lines": [...]}: each problem listed
// where it lies (a key, "record_bytes.FIELD", a member of the file, or ""
// for the whole file) and what is wrong there, and every problem as a
// sentence naming the file `name`, the count of those not listed last.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_import(const char* text, std::size_t length, const char* name) {
  const kavro_host::RecordImage before = kavro_host::current_record();
  kavro_host::FileProblems problems;
  const kavro_host::SettingsFile file = kavro_host::parse_settings_file(std::string_view(text, length), problems);
  kavro_host::apply_settings_file(file, problems);
  if (!problems.empty()) kavro_host::load_record(before);

  std::string json = "{\"problems\":[";
  for (const kavro_host::FileProblem& problem : problems.listed) {
    if (json.back() != '[') json += ',';
    json += "{\"member\":";
    json += kavro_host::json_quoted(problem.member);
    json += ",\"text\":";
    json += kavro_host::json_quoted(problem.what);
    json += '}';
  }
  json += "],\"lines\":[";
  kavro_host::Problems lines;
  kavro_host::add_file_problems(problems, name, lines);
  for (const std::string& line : lines.lines) {
    if (json.back() != '[') json += ',';
    json += kavro_host::json_quoted(line);
  }
  json += "]}";
  return kavro_web::answer_with(std::move(json));
}

}  // extern "C"
