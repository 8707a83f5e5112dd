// The configurator page's way into the library: the nine exports and the
// host library's rules (the keys, reading a value as a form field holds it,
// finding the settings line in a file or in what a device sends, the
// request text, the diff; the settings file in settings_file_module.cpp)
// behind a few C functions the page calls through
// the module. The page keeps no rule of its own: it asks here what a
// setting is, whether a value is right, what the line is and which bytes
// from the device make one.
//
// Every answer is UTF-8 text in one buffer the next call replaces. Bytes
// that need not be UTF-8 (a setting's text, a request) travel inside JSON
// strings in which each byte is the code point of the same number, so the
// page gets the exact bytes back; texts meant to be read (messages, the
// diff) travel as the UTF-8 they are.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/baud_rates.h"
#include "host/diff.h"
#include "host/host_error.h"
#include "host/json_output.h"
#include "host/json_text.h"
#include "host/line_loading.h"
#include "host/line_reader.h"
#include "host/log_scanner.h"
#include "host/record_image.h"
#include "host/request_text.h"
#include "host/settings_catalog.h"
#include "host/text_output.h"
#include "host/value_reading.h"
#include "line/line_format.h"
#include "module_answer.h"

namespace kavro_web {

std::string answer;

const char* answer_with(std::string text) {
  answer = std::move(text);
  return answer.c_str();
}

}  // namespace kavro_web

namespace {

using kavro_web::answer_with;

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

// The settings and the bytes of the record `line` gives; the record is
// left as it was.
struct LineRecord {
  kavro_host::Snapshot settings;
  kavro_host::RecordImage image;
};

LineRecord record_of_line(std::string_view line) {
  const std::string current = kavro_host::built_settings_line();
  std::vector<std::string> notices;
  kavro_host::load_settings_line(line, "the line", kavro_host::LinePick::First, notices);
  LineRecord record{kavro_host::read_all_settings(), kavro_host::current_record()};
  kavro_host::load_exact_line(current, "the current line");
  return record;
}

// Runs `work`, answering "" when it succeeds or the host library's message
// when it fails.
template <typename Work>
const char* message_of(Work work) {
  try {
    work();
    return answer_with("");
  } catch (const kavro_host::Error& error) {
    return answer_with(error.what());
  }
}

// What the device sends, from the page's last kavro_web_device_start on.
std::optional<kavro_host::SettingsLineReader> device_reader;

kavro_host::SettingsLineReader& reader() {
  if (!device_reader) device_reader.emplace();
  return *device_reader;
}

// The file being read a slice at a time.
std::optional<kavro_host::LogScanner> file_scanner;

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

// Finds the settings line in a settings file or a device log read a slice
// at a time, in bounded memory (kavro_web_scan_start, kavro_web_scan_feed
// for each slice in order, kavro_web_scan_finish), and has the library take
// it: {"notices": [...]} (broken lines skipped, a choice among different
// lines; one sentence each) or {"error": why no line is usable}, in which
// case the record is as it was.

EMSCRIPTEN_KEEPALIVE void kavro_web_scan_start() { file_scanner.emplace(kavro_host::LogScanner::Until::End); }

EMSCRIPTEN_KEEPALIVE void kavro_web_scan_feed(const char* bytes, std::size_t length) {
  file_scanner->feed(std::string_view(bytes, length));
}

EMSCRIPTEN_KEEPALIVE const char* kavro_web_scan_finish(const char* name) {
  file_scanner->finish();
  std::vector<std::string> notices;
  try {
    kavro_host::load_scanned_line(file_scanner->report(), name, kavro_host::LinePick::First, notices);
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

// What differs between `old_line` and the record now, every byte counted,
// in the diff's words, and the keys that differ: {"text": ..., "keys":
// [...]}.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_diff(const char* old_line, std::size_t length, int show_secrets) {
  LineRecord old_record;
  try {
    old_record = record_of_line(std::string_view(old_line, length));
  } catch (const kavro_host::Error& error) {
    return error_answer(error);
  }
  return kavro_web::diff_answer(old_record.settings, old_record.image, show_secrets != 0);
}

// The bytes a request text as typed stands for (\r, \n, \xHH, \\), by the
// rule the command line reads its request with: {"bytes": ...} or
// {"error": ...}.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_request(const char* typed, std::size_t length) {
  try {
    const std::string bytes = kavro_host::unescape_request(std::string_view(typed, length));
    return Json::object().add("bytes", json_bytes(bytes)).answer();
  } catch (const kavro_host::Error& error) {
    return error_answer(error);
  }
}

// Starts reading what the device sends, with the host library's line
// reader, the command line's own: what arrived before is forgotten.
// `written`, when not empty, is the settings line the page is about to
// write (its line end included or not): a port that echoes hands it back,
// and its first copy is not taken as the device's answer.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_device_start(const char* written, std::size_t length) {
  device_reader.emplace();
  const std::string_view line(written, length);
  if (!line.empty()) device_reader->expect_echo(line.substr(0, kavro::kLineDigitsEnd), 1);
  return answer_with("");
}

// Hands the reader the next bytes from the port: {"lines": the settings
// lines completed (without their line ends), "skipped": the lines skipped
// since the last call, each {"characters", "reason"}, "own_copies": the
// copies of the written line seen so far}.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_device_feed(const char* bytes, std::size_t length) {
  kavro_host::SettingsLineReader& device = reader();
  device.feed(std::string_view(bytes, length));
  Json lines = Json::array();
  while (const std::optional<std::string> line = device.take_line()) lines.add(kavro_host::json_quoted(*line));
  Json skipped = Json::array();
  for (const kavro_host::SkippedLine& line : device.take_skipped()) {
    skipped.add(
        Json::object().add("characters", line.characters).add("reason", kavro_host::json_quoted(line.reason)).text());
  }
  return Json::object()
      .add("lines", lines.text())
      .add("skipped", skipped.text())
      .add("own_copies", device.own_copies_seen())
      .answer();
}

// What arrived since the start, for the message when no line came by the
// deadline: {"text": the reader's account, "bytes", "partial" (characters
// of a settings line begun), "skipped" (lines), "own_copies"}; the numbers
// let the page name the next step.
EMSCRIPTEN_KEEPALIVE const char* kavro_web_device_arrivals() {
  const kavro_host::SettingsLineReader& device = reader();
  return Json::object()
      .add("text", kavro_host::json_quoted(device.describe_arrivals()))
      .add("bytes", device.bytes_seen())
      .add("partial", device.partial_line_characters())
      .add("skipped", device.skipped_line_count())
      .add("own_copies", device.own_copies_seen())
      .answer();
}

// A scale given in thousandths, in the key list's words: 250 is "0.25".
EMSCRIPTEN_KEEPALIVE const char* kavro_web_scale(int thousandths) {
  return answer_with(kavro_host::thousandths_as_scale(thousandths));
}

}  // extern "C"
