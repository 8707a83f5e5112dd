// The Python package's way into the host library: a few C functions that
// take bytes and a record and answer with text or JSON, so that the
// package runs the rules kavro-sp runs (the keys, reading a value, finding
// the line in a log or in what a device sends, the diff, the settings
// file) and keeps none of its own. ctypes calls them; nothing here knows
// Python.
//
// The library holds one record per process, so no record lives here
// between calls: each call that works on settings is given the 272 bytes
// of the caller's record, loads them, and answers with what it found or
// the record it made.
//
// Every function answers through `answer` and `length`, which point into
// a buffer of the calling thread that its next call replaces, and returns
//   0  done: the answer is the result (text, or a JSON document);
//   1  the host library refused: the answer is {"problems": [sentences],
//      "hint": "keys" | "ports" | null, "keys": [the keys they concern]};
//   2  a fault of this interface (memory, a null pointer): one sentence.
// No exception leaves a function. Texts that carry a setting's bytes go
// inside JSON strings with each byte as the code point of its value, so
// the caller gets every byte back exactly; sentences are UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KAVRO_USBinterface.h"
#include "host/baud_rates.h"
#include "host/diff.h"
#include "host/host_error.h"
#include "host/json_input.h"
#include "host/json_output.h"
#include "host/json_text.h"
#include "host/line_loading.h"
#include "host/line_reader.h"
#include "host/record_bytes.h"
#include "host/record_image.h"
#include "host/request_text.h"
#include "host/settings_catalog.h"
#include "host/text_escapes.h"
#include "host/text_output.h"
#include "host/value_reading.h"
#include "line/line_format.h"
#include "serial/port_errors.h"

#define KAVRO_PYTHON_API extern "C" __attribute__((visibility("default")))

namespace {

// What the package checks it was built with: a wheel's Python files and
// its native library always come together, but a stale build tree may not.
constexpr int kInterfaceVersion = 1;

enum Status : int { kDone = 0, kRefused = 1, kFault = 2 };

thread_local std::string answer_text;

int answer(int status, std::string text, const char** out, std::size_t* length) {
  answer_text = std::move(text);
  *out = answer_text.c_str();
  *length = answer_text.size();
  return status;
}

// The answers are small documents of a few members, written compactly by
// hand: each value below is JSON already. Strings are ASCII alone, so every
// byte of a text travels as \u00NN, and a sentence that quotes a file name
// with bytes no UTF-8 holds still makes valid JSON.
using Members = std::vector<std::pair<std::string_view, std::string>>;

std::string json_object(const Members& members) {
  std::string text = "{";
  for (const auto& [name, value] : members) {
    if (text.size() > 1) text += ',';
    text += kavro_host::json_ascii_quoted(name) + ":" + value;
  }
  return text + "}";
}

std::string json_array(const std::vector<std::string>& elements) {
  std::string text = "[";
  for (const std::string& element : elements) {
    if (text.size() > 1) text += ',';
    text += element;
  }
  return text + "]";
}

std::string json_string(std::string_view text) { return kavro_host::json_ascii_quoted(text); }

std::string json_strings(const std::vector<std::string>& texts) {
  std::vector<std::string> elements;
  for (const std::string& text : texts) elements.push_back(json_string(text));
  return json_array(elements);
}

template <typename Number>
std::string json_number(Number number) {
  return std::to_string(number);
}

// `bytes` with each byte as the code point of its value.
std::string code_points(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string hint_name(kavro_host::Hint hint) {
  switch (hint) {
    case kavro_host::Hint::KeyList:
      return "keys";
    case kavro_host::Hint::PortList:
      return "ports";
    case kavro_host::Hint::None:
      break;
  }
  return "";
}

int refused(const std::vector<std::string>& problems, kavro_host::Hint hint, const std::vector<std::string>& keys,
            const char** out, std::size_t* length) {
  const std::string name = hint_name(hint);
  const Members document = {{"problems", json_strings(problems)},
                            {"hint", name.empty() ? "null" : json_string(name)},
                            {"keys", json_strings(keys)}};
  return answer(kRefused, json_object(document), out, length);
}

// Runs `work`, which answers itself on success, and turns what it throws
// into the answer: the host library's problems, or a fault.
template <typename Work>
int guarded(const char** out, std::size_t* length, Work work) {
  if (out == nullptr || length == nullptr) return kFault;
  try {
    return work();
  } catch (const kavro_host::Error& error) {
    return refused(error.problems(), error.hint(), {}, out, length);
  } catch (const std::exception& error) {
    return answer(kFault, std::string("the package's native library failed: ") + error.what(), out, length);
  } catch (...) {
    return answer(kFault, "the package's native library failed", out, length);
  }
}

kavro_host::RecordImage image_of(const unsigned char* record) {
  if (record == nullptr) throw std::invalid_argument("no record given");
  kavro_host::RecordImage image;
  std::memcpy(image.data(), record, image.size());
  return image;
}

std::string record_hex(const kavro_host::RecordImage& image) {
  return kavro_host::hex_digits(image.data(), image.size());
}

// {"record": hex digits} of the record the library holds.
std::string record_answer() { return json_object({{"record", json_string(record_hex(kavro_host::current_record()))}}); }

std::string_view view_of(const char* bytes, std::size_t size) {
  if (bytes == nullptr && size != 0) throw std::invalid_argument("no bytes given");
  return bytes == nullptr ? std::string_view() : std::string_view(bytes, size);
}

std::string value_json(const kavro_host::SettingValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return json_number(*number);
  return json_string(code_points(std::get<std::string>(value)));
}

// A reader of the device's bytes, as the package holds it, and how many of
// the skipped lines it could not hold were told already.
struct DeviceReader {
  kavro_host::SettingsLineReader reader;
  std::size_t skips_not_named = 0;
};

}  // namespace

// {"interface": N, "library": the version the library was built as,
//  "record_size", "line_length", "baud_rates": [...], "default_baud",
//  "secret_mask"}: the facts the package takes from here rather than
// repeating them.
KAVRO_PYTHON_API int kavro_py_facts(const char** out, std::size_t* length) {
  return guarded(out, length, [&] {
    std::vector<std::string> rates;
    for (const auto rate : kavro_host::kBaudRates) rates.push_back(json_number(rate));
    const Members facts = {{"interface", json_number(kInterfaceVersion)},
                           {"library", json_string(KAVRO_USBINTERFACE_VERSION)},
                           {"record_size", json_number(kavro::kRecordSize)},
                           {"line_length", json_number(kavro::kLineLength)},
                           {"baud_rates", json_array(rates)},
                           {"default_baud", json_number(kavro_host::kDefaultBaudRate)},
                           {"secret_mask", json_string(kavro_host::kSecretMask)}};
    return answer(kDone, json_object(facts), out, length);
  });
}

// The keys document kavro-sp keys --json writes, or with `as_text` the
// key list kavro-sp keys prints.
KAVRO_PYTHON_API int kavro_py_keys(int as_text, const char** out, std::size_t* length) {
  return guarded(out, length, [&] {
    return answer(kDone, as_text != 0 ? kavro_host::keys_text() : kavro_host::keys_json(), out, length);
  });
}

// `key` when it names a setting; else refused with the host library's
// words for an unknown key, the closest one named when one is close.
KAVRO_PYTHON_API int kavro_py_find_key(const char* key, std::size_t size, const char** out, std::size_t* length) {
  return guarded(out, length, [&] {
    const std::string_view name = view_of(key, size);
    if (kavro_host::find_setting(name) == nullptr) {
      return refused({kavro_host::unknown_key_problem(name)}, kavro_host::Hint::KeyList,
                     {kavro_host::escape_text(name)}, out, length);
    }
    return answer(kDone, std::string(name), out, length);
  });
}

// Finds the settings line in `input` (a line, a settings line file, a
// device log), the first or with `last` the newest, as kavro-sp reads a
// FILE: {"record": hex digits, "notices": [sentences]}.
KAVRO_PYTHON_API int kavro_py_load(const char* input, std::size_t size, const char* name, int last, const char** out,
                                   std::size_t* length) {
  return guarded(out, length, [&] {
    std::vector<std::string> notices;
    kavro_host::load_settings_line(view_of(input, size), name != nullptr ? name : "the input",
                                   last != 0 ? kavro_host::LinePick::Last : kavro_host::LinePick::First, notices);
    const Members loaded = {{"record", json_string(record_hex(kavro_host::current_record()))},
                            {"notices", json_strings(notices)}};
    return answer(kDone, json_object(loaded), out, length);
  });
}

// The zeroed record, as kavro-sp new starts from it: {"record": hex digits}.
KAVRO_PYTHON_API int kavro_py_zeroed(const char** out, std::size_t* length) {
  return guarded(out, length, [&] {
    kavro_host::load_zeroed_record();
    return answer(kDone, record_answer(), out, length);
  });
}

// Every setting of `record`: {"KEY": number or text's bytes, ...} in
// kavro-sp show's order.
KAVRO_PYTHON_API int kavro_py_values(const unsigned char* record, const char** out, std::size_t* length) {
  return guarded(out, length, [&] {
    kavro_host::load_record(image_of(record));
    const kavro_host::Snapshot snapshot = kavro_host::read_all_settings();
    const std::vector<kavro_host::Setting>& settings = kavro_host::all_settings();
    Members values;
    for (std::size_t i = 0; i < settings.size(); ++i) values.emplace_back(settings[i].key, value_json(snapshot[i]));
    return answer(kDone, json_object(values), out, length);
  });
}

// Changes `record` by `count` pairs in `items` (with their sizes): with
// `words` 0 each pair is a key and its value as a form field holds it (a
// text's bytes as they are, a number's digits), with `words` 1 each item
// is a KEY=VALUE word of kavro-sp set (texts in their written form, with
// escapes) and the pairs are not pairs. Every change is checked before any
// is made, and every problem is answered at once, as kavro-sp set does;
// a key given twice is refused in kavro-sp's words. {"record": hex digits}.
KAVRO_PYTHON_API int kavro_py_change(const unsigned char* record, int words, std::size_t count,
                                     const char* const* items, const std::size_t* sizes, const char** out,
                                     std::size_t* length) {
  return guarded(out, length, [&] {
    const kavro_host::RecordImage image = image_of(record);
    if (count != 0 && (items == nullptr || sizes == nullptr)) throw std::invalid_argument("no changes given");
    const std::size_t step = words != 0 ? 1 : 2;
    std::vector<kavro_host::Change> changes;
    std::vector<std::string> problems;
    std::vector<std::string> keys;
    kavro_host::Hint hint = kavro_host::Hint::None;
    std::set<std::string_view> changed;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view first = view_of(items[step * i], sizes[step * i]);
      const std::string_view key = words != 0 ? first.substr(0, first.find('=')) : first;
      try {
        kavro_host::Change change;
        if (words != 0) {
          change = kavro_host::parse_change(first);
        } else {
          const kavro_host::Setting* setting = kavro_host::find_setting(key);
          if (setting == nullptr)
            throw kavro_host::Error(kavro_host::unknown_key_problem(key), kavro_host::Hint::KeyList);
          change = kavro_host::read_raw_value(*setting, view_of(items[2 * i + 1], sizes[2 * i + 1]));
        }
        if (!changed.insert(change.setting->key).second) {
          throw kavro_host::Error(std::string(change.setting->key) + " is given twice; give each key once");
        }
        changes.push_back(std::move(change));
      } catch (const kavro_host::Error& error) {
        problems.insert(problems.end(), error.problems().begin(), error.problems().end());
        keys.emplace_back(kavro_host::escape_text(key));
        if (error.hint() != kavro_host::Hint::None) hint = error.hint();
      }
    }
    if (!problems.empty()) return refused(problems, hint, keys, out, length);
    kavro_host::load_record(image);
    for (const kavro_host::Change& change : changes) kavro_host::write_setting(*change.setting, change.value);
    return answer(kDone, record_answer(), out, length);
  });
}

// The settings line the library builds from `record`, CR LF included.
KAVRO_PYTHON_API int kavro_py_line(const unsigned char* record, const char** out, std::size_t* length) {
  return guarded(out, length, [&] {
    kavro_host::load_record(image_of(record));
    return answer(kDone, kavro_host::built_settings_line(), out, length);
  });
}

// What kavro-sp show prints for `record`, or with `as_json` the settings
// file kavro-sp show --json writes, byte for byte.
KAVRO_PYTHON_API int kavro_py_show(const unsigned char* record, int show_secrets, int as_json, const char** out,
                                   std::size_t* length) {
  return guarded(out, length, [&] {
    const kavro_host::RecordImage image = image_of(record);
    kavro_host::load_record(image);
    const kavro_host::Snapshot settings = kavro_host::read_all_settings();
    const bool shown = show_secrets != 0;
    return answer(kDone,
                  as_json != 0 ? kavro_host::show_json(image, settings, shown)
                               : kavro_host::show_text(settings, shown, kavro_host::exactness_notes(image, settings)) +
                                     kavro_host::reserved_text(image),
                  out, length);
  });
}

// Applies the settings file `text` (called `name` in its problems) over
// `record` as kavro-sp set --from does: a patch whose every problem is
// answered at once. {"record": hex digits}.
KAVRO_PYTHON_API int kavro_py_apply_file(const unsigned char* record, const char* text, std::size_t size,
                                         const char* name, const char** out, std::size_t* length) {
  return guarded(out, length, [&] {
    const kavro_host::RecordImage image = image_of(record);
    const std::string file_name = name != nullptr ? name : "the settings file";
    const std::string_view file_text = view_of(text, size);
    kavro_host::Problems problems;
    const kavro_host::SettingsFile file = kavro_host::parse_settings_file(file_text, file_name, problems);
    kavro_host::load_record(image);
    kavro_host::apply_settings_file(file, file_name, problems);
    if (!problems.empty()) throw kavro_host::Error(std::move(problems));
    return answer(kDone, record_answer(), out, length);
  });
}

// The differences from `old_record` to `new_record`, every byte counted:
// the document kavro-sp diff --json writes, or with `as_text` what it
// prints.
KAVRO_PYTHON_API int kavro_py_diff(const unsigned char* old_record, const unsigned char* new_record, int show_secrets,
                                   int as_text, const char** out, std::size_t* length) {
  return guarded(out, length, [&] {
    const kavro_host::RecordImage old_image = image_of(old_record);
    const kavro_host::RecordImage new_image = image_of(new_record);
    kavro_host::load_record(old_image);
    const kavro_host::Snapshot old_settings = kavro_host::read_all_settings();
    kavro_host::load_record(new_image);
    const kavro_host::Snapshot new_settings = kavro_host::read_all_settings();
    const std::vector<kavro_host::Difference> found = kavro_host::differences(old_settings, new_settings);
    const std::vector<kavro_host::HiddenDifference> hidden =
        kavro_host::hidden_differences(old_image, old_settings, new_image, new_settings);
    const bool shown = show_secrets != 0;
    return answer(kDone,
                  as_text != 0 ? kavro_host::diff_text(found, shown) + kavro_host::hidden_diff_text(hidden, shown)
                               : kavro_host::diff_json(found, hidden, shown),
                  out, length);
  });
}

// The written form of a text's bytes (\xNN for a byte that is no UTF-8,
// \\ for a backslash), as kavro-sp get prints it and set takes it back.
KAVRO_PYTHON_API int kavro_py_escape(const char* bytes, std::size_t size, const char** out, std::size_t* length) {
  return guarded(out, length,
                 [&] { return answer(kDone, kavro_host::escape_text(view_of(bytes, size)), out, length); });
}

// The bytes a request text as typed stands for (\r, \n, \xHH, \\), by the
// rule kavro-sp's --request follows.
KAVRO_PYTHON_API int kavro_py_request(const char* typed, std::size_t size, const char** out, std::size_t* length) {
  return guarded(out, length,
                 [&] { return answer(kDone, kavro_host::unescape_request(view_of(typed, size)), out, length); });
}

// A number of thousandths as a decimal, exactly: 500 is "0.5". Timeouts
// are named in seconds this way, as kavro-sp names them.
KAVRO_PYTHON_API int kavro_py_thousandths(long long thousandths, const char** out, std::size_t* length) {
  return guarded(out, length,
                 [&] { return answer(kDone, kavro_host::thousandths_as_scale(thousandths), out, length); });
}

// Why a port cannot be used, in kavro-sp's words: `problem` 0 for a port
// that does not exist, 1 for permission denied (`group` owns the port,
// "" when unknown), 2 for a port another program holds (`modem_manager`:
// ModemManager is running and may be probing it).
KAVRO_PYTHON_API int kavro_py_port_problem(int problem, const char* port, const char* group, int modem_manager,
                                           const char** out, std::size_t* length) {
  return guarded(out, length, [&] {
    const std::string name = port != nullptr ? port : "";
    switch (problem) {
      case 0:
        return answer(kDone, kavro_serial::missing_port_message(name), out, length);
      case 1:
        return answer(kDone, kavro_serial::permission_message(name, group != nullptr ? group : ""), out, length);
      case 2:
        return answer(kDone, kavro_serial::busy_port_message(name, modem_manager != 0), out, length);
      default:
        throw std::invalid_argument("no such port problem");
    }
  });
}

// A reader of what the device sends: the host library's line reader, the
// one kavro-sp's link feeds. Null when there is no memory for one.
KAVRO_PYTHON_API void* kavro_py_reader_new() {
  try {
    return new DeviceReader();
  } catch (...) {
    return nullptr;
  }
}

KAVRO_PYTHON_API void kavro_py_reader_free(void* reader) { delete static_cast<DeviceReader*>(reader); }

// `own_line` (the line just sent, its line end left off or not) comes back
// from a port or device that echoes: its first `copies` copies are not
// taken as the device's answer.
KAVRO_PYTHON_API int kavro_py_reader_expect_echo(void* reader, const char* own_line, std::size_t size,
                                                 std::size_t copies, const char** out, std::size_t* length) {
  return guarded(out, length, [&] {
    if (reader == nullptr) throw std::invalid_argument("no reader given");
    const std::string_view line = view_of(own_line, size);
    static_cast<DeviceReader*>(reader)->reader.expect_echo(line.substr(0, kavro::kLineDigitsEnd), copies);
    return answer(kDone, "", out, length);
  });
}

// Hands the reader the next bytes from the port: {"lines": the settings
// lines completed, without their line ends, "skipped": the lines skipped
// since the last feed, each {"broken", "characters", "reason"},
// "sentences": how a host names each of them, and those too many to hold,
// "own_copies": the copies of the line sent seen so far}.
KAVRO_PYTHON_API int kavro_py_reader_feed(void* reader, const char* bytes, std::size_t size, const char** out,
                                          std::size_t* length) {
  return guarded(out, length, [&] {
    if (reader == nullptr) throw std::invalid_argument("no reader given");
    DeviceReader& device = *static_cast<DeviceReader*>(reader);
    device.reader.feed(view_of(bytes, size));
    std::vector<std::string> lines;
    while (const std::optional<std::string> line = device.reader.take_line()) lines.push_back(*line);
    std::vector<std::string> skipped;
    std::vector<std::string> sentences;
    for (const kavro_host::SkippedLine& line : device.reader.take_skipped()) {
      skipped.push_back(json_object({{"broken", line.broken ? "true" : "false"},
                                     {"characters", json_number(line.characters)},
                                     {"reason", json_string(line.reason)}}));
      sentences.push_back(kavro_host::skipped_line_sentence(line));
    }
    if (device.reader.skips_not_held() > device.skips_not_named) {
      sentences.push_back(kavro_host::more_skipped_sentence(device.reader.skips_not_held() - device.skips_not_named));
      device.skips_not_named = device.reader.skips_not_held();
    }
    const Members fed = {{"lines", json_strings(lines)},
                         {"skipped", json_array(skipped)},
                         {"sentences", json_strings(sentences)},
                         {"own_copies", json_number(device.reader.own_copies_seen())}};
    return answer(kDone, json_object(fed), out, length);
  });
}

// What arrived so far, for the message at the deadline: {"text": the
// reader's account, "bytes", "partial" (characters of a settings line
// begun), "skipped" (lines), "own_copies"}.
KAVRO_PYTHON_API int kavro_py_reader_arrivals(void* reader, const char** out, std::size_t* length) {
  return guarded(out, length, [&] {
    if (reader == nullptr) throw std::invalid_argument("no reader given");
    const kavro_host::SettingsLineReader& device = static_cast<DeviceReader*>(reader)->reader;
    const Members arrivals = {{"text", json_string(device.describe_arrivals())},
                              {"bytes", json_number(device.bytes_seen())},
                              {"partial", json_number(device.partial_line_characters())},
                              {"skipped", json_number(device.skipped_line_count())},
                              {"own_copies", json_number(device.own_copies_seen())}};
    return answer(kDone, json_object(arrivals), out, length);
  });
}
