// The configurator page's way into the library: the nine exports and
// kavro-sp's rules (finding and diagnosing the settings line, value ranges,
// the groups, the diff) behind a few C functions the page calls through the
// module. The page keeps no rule of its own: it asks here what a setting is,
// whether a value is right, and what the line is.
//
// Every answer is UTF-8 text in one buffer the next call replaces. Bytes
// that need not be UTF-8 (a setting's text) travel inside JSON strings in
// which each byte is the code point of the same number, so the page gets
// the exact bytes back; texts meant to be read (messages, the diff) travel
// as the UTF-8 they are.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/baud_rates.h"
#include "host/diff.h"
#include "host/host_error.h"
#include "host/json_output.h"
#include "host/json_text.h"
#include "host/line_loading.h"
#include "host/log_scanner.h"
#include "host/settings_catalog.h"
#include "host/text_output.h"
#include "host/value_reading.h"

namespace {

std::string answer;

const char* answer_with(std::string text) {
  answer = std::move(text);
  return answer.c_str();
}

// A JSON string of `bytes`, each byte as the code point of its value.
std::string json_bytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string json = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      json += c;
    } else {
      json += "\\u00";
      json += kHex[byte >> 4];
      json += kHex[byte & 0xF];
    }
  }
  return json + "\"";
}

// A JSON array or object built element by element, each value already
// JSON. Appending to one text keeps the module small: joining temporaries
// with + costs code for every one of them.
class Json {
 public:
  static Json array() { return Json('[', ']'); }
  static Json object() { return Json('{', '}'); }

  Json& add(std::string_view json) {
    text_ += text_.size() == 1 ? "" : ",";
    text_ += json;
    return *this;
  }
  Json& add(std::string_view name, std::string_view json) {
    add(kavro_host::json_quoted(name));
    text_ += ':';
    text_ += json;
    return *this;
  }
  Json& add(std::string_view name, std::size_t number) { return add(name, std::to_string(number)); }
  std::string text() const { return text_ + close_; }
  const char* answer() const { return answer_with(text()); }

 private:
  Json(char open, char close) : text_(1, open), close_(close) {}

  std::string text_;
  char close_;
};

std::string json_texts(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const std::string& text : texts) array.add(kavro_host::json_quoted(text));
  return array.text();
}

const char* error_answer(const kavro_host::Error& error) {
  return Json::object().add("error", kavro_host::json_quoted(error.what())).answer();
}

std::string value_json(const kavro_host::SettingValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  return json_bytes(std::get<std::string>(value));
}

// The line of the record as the library holds it now, and the snapshot of
// the record `line` gives; the record is left as it was.
kavro_host::Snapshot settings_of_line(std::string_view line) {
  const std::string current = kavro_host::built_settings_line();
  std::vector<std::string> notices;
  kavro_host::load_settings_line(line, "the line", kavro_host::LinePick::First, notices);
  kavro_host::Snapshot snapshot = kavro_host::read_all_settings();
  kavro_host::load_exact_line(current, "the current line");
  return snapshot;
}

// Runs `work`, answering "" when it succeeds or the tool's message when it
// fails.
template <typename Work>
const char* message_of(Work work) {
  try {
    work();
    return answer_with("");
  } catch (const kavro_host::Error& error) {
    return answer_with(error.what());
  }
}

}  // namespace

extern "C" {

// Every setting, in the order and the words the command line's keys --json
// gives them (json_format.h): the page's form is built from it.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_keys() { return answer_with(kavro_host::keys_json()); }

// The baud rates offered for the port and for the baud-rate settings, and
// the one a port opens at: {"rates": [...], "default": N}.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_baud_rates() {
  Json rates = Json::array();
  for (const unsigned rate : kavro_host::kBaudRates) rates.add(std::to_string(rate));
  return Json::object().add("rates", rates.text()).add("default", kavro_host::kDefaultBaudRate).answer();
}

// Finds the settings line in `input` (a settings file or a device log) and
// has the library take it: {"notices": [...]} (broken lines skipped, a
// choice among different lines; one sentence each) or {"error": why no
// line is usable}, in which case the record is as it was.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_load(const char* input, std::size_t length, const char* name) {
  std::vector<std::string> notices;
  try {
    kavro_host::load_settings_line(std::string_view(input, length), name, kavro_host::LinePick::First, notices);
  } catch (const kavro_host::Error& error) {
    return error_answer(error);
  }
  return Json::object().add("notices", json_texts(notices)).answer();
}

// The zeroed record, the start of "New".
EMSCRIPTEN_KEEPALIVE const char* kavro_web_new() {
  return message_of([] { kavro_host::load_zeroed_record(); });
}

// Every setting's value now, as one JSON object.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_values() {
  const kavro_host::Snapshot snapshot = kavro_host::read_all_settings();
  const std::vector<kavro_host::Setting>& settings = kavro_host::all_settings();
  Json values = Json::object();
  for (std::size_t i = 0; i < settings.size(); ++i) values.add(settings[i].key, value_json(snapshot[i]));
  return values.answer();
}

// Checks `value` as its form field holds it (a text's bytes as typed, with
// no escapes; a number's digits) and, when it is right, hands it to the
// library; a wrong value changes nothing.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_apply(const char* key, const char* value, std::size_t length) {
  return message_of([&] {
    const kavro_host::Setting* setting = kavro_host::find_setting(key);
    if (setting == nullptr) throw kavro_host::Error(kavro_host::unknown_key_problem(key));
    const kavro_host::Change change = kavro_host::read_raw_value(*setting, std::string_view(value, length));
    kavro_host::write_setting(*change.setting, change.value);
  });
}

// The settings line the library builds now, CR LF included.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_line() {
  std::string line;
  const char* message = message_of([&] { line = kavro_host::built_settings_line(); });
  return *message != '\0' ? message : answer_with(line);
}

// What differs between `old_line` and the record now, as kavro-sp diff
// prints it, and the keys that differ: {"text": ..., "keys": [...]}.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_diff(const char* old_line, std::size_t length, int show_secrets) {
  std::vector<kavro_host::Difference> found;
  const char* message = message_of([&] {
    const kavro_host::Snapshot old_settings = settings_of_line(std::string_view(old_line, length));
    found = kavro_host::differences(old_settings, kavro_host::read_all_settings());
  });
  if (*message != '\0') return Json::object().add("error", kavro_host::json_quoted(answer)).answer();
  Json keys = Json::array();
  for (const kavro_host::Difference& difference : found) keys.add(kavro_host::json_quoted(difference.setting->key));
  // The diff's text is the written form of every value, valid UTF-8 with
  // escapes only for bytes that are not: a name with an umlaut reads as
  // typed in the last look before a device is written.
  return Json::object()
      .add("text", kavro_host::json_quoted(kavro_host::diff_text(found, show_secrets != 0)))
      .add("keys", keys.text())
      .answer();
}

// One line from the device, its line end stripped or not: "" when it is a
// whole settings line the library can take, else why it is skipped.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_diagnose(const char* line, std::size_t length) {
  // The tool's own log scanner, so the page finds the line as kavro-sp does
  // (behind a timestamp, any line end).
  kavro_host::LogScanner scanner(kavro_host::LogScanner::Until::End);
  scanner.feed(std::string_view(line, length));
  scanner.finish();
  const kavro_host::ScanReport& report = scanner.report();
  if (report.first && report.first->line_number == 1) return answer_with("");
  if (!report.broken.empty() && report.broken.front().line_number == 1) return answer_with(report.broken.front().fault);
  return answer_with("not a settings line");
}

// A scale given in thousandths, as kavro-sp shows it: 250 is "0.25".
EMSCRIPTEN_KEEPALIVE const char* kavro_web_scale(int thousandths) {
  return answer_with(kavro_host::thousandths_as_scale(thousandths));
}

}  // extern "C"
