// Sequences of calls of all nine exports, as a host, or a host's bug, might
// make them: real keys and near-misses, null keys and callbacks, values of
// every width, texts of every length, lines good and bad.
//
// The fuzzer keeps its own model of the record, built from the field tables
// and the documented behaviour of each call, and after every call compares
// the library's raw record with it byte for byte: a call may change only
// the bytes of the field it addresses, and only as documented. Every answer
// a callback receives is checked against the model too.
//
// Input format, one call after another until the input runs out:
//   call byte: low 7 bits modulo 9 pick the export, the top bit passes a
//              null callback
//   key:       0xFF null; 0xFE a key spelled out in the input up to the next
//              0x00 (how the dictionary's keys get in); otherwise, with the
//              next byte, an index into the real keys and their near-misses
//   value:     2 or 4 bytes, little-endian
//   text:      0xFF null; 0xFE, 0xFD, 0xFC the field's width less one, the
//              width, the width plus one; otherwise the length itself; then
//              that many bytes (a NUL among them ends the text early)
//   value:     what SetStringValue is given: a text as above, or one that
//              lies in the library's own storage, as a host that writes back
//              what it was handed passes it: 0xFB, a byte picking a text key
//              or "store" and a byte for how far into the text handed over
//              to start; 0xFA, 2 bytes for an offset into the raw record
//   line:      a mode byte and its data, see next_line()
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_host.h"
#include "settings/field_tables.h"

namespace {

using fuzz_host::check;
using fuzz_host::RecordBytes;

constexpr std::size_t kMostCallsPerInput = 200;
constexpr std::size_t kLongestSpelledKey = 48;

// The real keys first, then every near-miss of each: the case of a letter
// changed, a character added or taken away at either end, a key run on past
// the longest one. Near-misses that happen to spell another real key stay in;
// the model decides what a key reaches by the tables alone.
std::vector<std::string> candidate_keys() {
  const std::vector<std::string> real(kavro::kEveryKey.begin(), kavro::kEveryKey.end());

  std::vector<std::string> keys;
  std::set<std::string> seen;
  const auto add = [&](const std::string& key) {
    if (seen.insert(key).second) keys.push_back(key);
  };
  for (const auto& key : real) add(key);
  add("");
  for (const auto& key : real) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      std::string changed = key;
      const auto c = static_cast<unsigned char>(changed[i]);
      if (std::isalpha(c) == 0) continue;
      changed[i] = static_cast<char>(std::isupper(c) != 0 ? std::tolower(c) : std::toupper(c));
      add(changed);
    }
    add(key + " ");
    add(" " + key);
    add(key + "x");
    add(key + key.back());
    add(key.substr(1));
    add(key.substr(0, key.size() - 1));
    std::string long_key = key;
    while (long_key.size() <= kavro::kLongestKey + 2) long_key += '_';
    add(long_key);
  }
  return keys;
}

const std::vector<std::string>& keys() {
  static const std::vector<std::string> all = candidate_keys();
  return all;
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  // Zero once the input is used up, so every call still gets its arguments.
  std::uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | static_cast<std::uint32_t>(u16()) << 16; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// A key or text as the host passes it: absent (null) or a C string.
using HostText = std::optional<std::string>;

std::optional<fuzz_host::ExactText> host_copy(const HostText& text) {
  if (!text.has_value()) return std::nullopt;
  return std::optional<fuzz_host::ExactText>(std::in_place, *text);
}

const char* pass(const std::optional<fuzz_host::ExactText>& text) { return text.has_value() ? text->c_str() : nullptr; }

HostText next_key(Input& in) {
  const std::uint8_t selector = in.byte();
  if (selector == 0xFF) return std::nullopt;
  if (selector == 0xFE) {
    std::string spelled;
    while (!in.empty() && spelled.size() < kLongestSpelledKey) {
      const std::uint8_t c = in.byte();
      if (c == 0) break;
      spelled += static_cast<char>(c);
    }
    return spelled;
  }
  const std::size_t index = (static_cast<std::size_t>(selector) | static_cast<std::size_t>(in.byte()) << 8);
  return keys()[index % keys().size()];
}

HostText text_for_selector(std::uint8_t selector, Input& in, std::size_t width) {
  std::size_t length = selector;
  switch (selector) {
    case 0xFF:
      return std::nullopt;
    case 0xFE:
      length = width - 1;
      break;
    case 0xFD:
      length = width;
      break;
    case 0xFC:
      length = width + 1;
      break;
    default:
      break;
  }
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    // Past the end of the input the text goes on in letters, so that its
    // length is still the one asked for.
    text += in.empty() ? static_cast<char>('a' + i % 26) : static_cast<char>(in.byte());
  }
  return text;
}

template <typename Field, std::size_t Count>
const Field* model_find(const Field (&table)[Count], const HostText& key) {
  if (!key.has_value()) return nullptr;
  for (const Field& field : table) {
    if (field.key == *key) return &field;
  }
  return nullptr;
}

// The model: what the record must hold after every call so far.
class Model {
 public:
  RecordBytes bytes{};

  std::uint16_t int16_value(const kavro::NumericField& field) const {
    const unsigned char* at = bytes.data() + field.offset;
    switch (field.kind) {
      case kavro::NumericKind::Unsigned8:
        return at[0];
      case kavro::NumericKind::Signed8:
        return at[0] < 0x80 ? at[0] : static_cast<std::uint16_t>(0xFF00u | at[0]);
      case kavro::NumericKind::Bits16:
        return static_cast<std::uint16_t>(at[0] | at[1] << 8);
      case kavro::NumericKind::FloatThousandths: {
        float scale;
        std::memcpy(&scale, at, sizeof scale);
        const float thousandths = scale * 1000.0f;
        // Whole thousandths toward zero, in 16 bits; what has no 32-bit
        // integer value (NaN, infinities, the far out of range) crosses as 0.
        if (!(std::fabs(thousandths) < 2147483648.0f) && thousandths != -2147483648.0f) return 0;
        const auto whole = static_cast<std::int64_t>(std::trunc(thousandths));
        return static_cast<std::uint16_t>(static_cast<std::uint64_t>(whole) & 0xFFFFu);
      }
    }
    fuzz_host::fail("a numeric kind the model does not know");
  }

  std::int32_t int32_value(const kavro::Int32Field& field) const {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < field.width; ++i)
      value |= static_cast<std::uint32_t>(bytes[field.offset + i]) << (8 * i);
    return static_cast<std::int32_t>(value);
  }

  // What GetInt16Value and GetInt32Value must answer for `key`: nothing for
  // a key outside their table.
  std::optional<std::uint16_t> int16_for(const HostText& key) const {
    const auto* field = model_find(kavro::kInt16Fields, key);
    return field != nullptr ? std::optional(int16_value(*field)) : std::nullopt;
  }
  std::optional<std::int32_t> int32_for(const HostText& key) const {
    const auto* field = model_find(kavro::kInt32Fields, key);
    return field != nullptr ? std::optional(int32_value(*field)) : std::nullopt;
  }

  void set_int16(const kavro::NumericField& field, std::uint16_t value) {
    unsigned char* at = bytes.data() + field.offset;
    switch (field.kind) {
      case kavro::NumericKind::Unsigned8:
      case kavro::NumericKind::Signed8:
        at[0] = static_cast<unsigned char>(value & 0xFF);
        return;
      case kavro::NumericKind::Bits16:
        at[0] = static_cast<unsigned char>(value & 0xFF);
        at[1] = static_cast<unsigned char>(value >> 8);
        return;
      case kavro::NumericKind::FloatThousandths: {
        const float scale = static_cast<float>(static_cast<std::int16_t>(value)) * 0.001f;
        std::memcpy(at, &scale, sizeof scale);
        return;
      }
    }
    fuzz_host::fail("a numeric kind the model does not know");
  }

  void set_int32(const kavro::Int32Field& field, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < field.width; ++i) bytes[field.offset + i] = static_cast<unsigned char>(bits >> (8 * i));
  }

  void set_text(const kavro::TextField& field, const HostText& value) {
    unsigned char* at = bytes.data() + field.offset;
    std::fill(at, at + field.width, 0);
    if (!value.has_value()) return;
    const std::size_t length = std::min(value->find('\0'), value->size());
    if (length < field.width) std::memcpy(at, value->data(), length);
  }
};

// Names the field a record byte belongs to, for the report of a finding.
std::string field_at(std::size_t offset) {
  for (const auto& field : kavro::kTextFields) {
    if (offset >= field.offset && offset < field.offset + field.width) return std::string(field.key);
  }
  for (const auto& field : kavro::kInt32Fields) {
    if (offset >= field.offset && offset < field.offset + field.width) return std::string(field.key);
  }
  for (const auto& field : kavro::kInt16Fields) {
    if (offset >= field.offset && offset < field.offset + field.width) return std::string(field.key);
  }
  return "no field (reserved)";
}

std::string describe(const char* export_name, const HostText& key) {
  return std::string(export_name) + "(" + (key.has_value() ? "\"" + *key + "\"" : std::string("null")) + ")";
}

void check_record(const Model& model, const std::string& call) {
  const RecordBytes actual = fuzz_host::record_snapshot();
  if (actual == model.bytes) return;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == model.bytes[i]) continue;
    fuzz_host::fail(call + " left record byte " + std::to_string(i) + " (" + field_at(i) + ") at " +
                    std::to_string(actual[i]) + ", not " + std::to_string(model.bytes[i]));
  }
}

void check_no_answer(const std::string& call) { check(fuzz_host::calls().total() == 0, call + " called a callback"); }

void check_text_answer(const std::string& call) {
  const fuzz_host::Calls& seen = fuzz_host::calls();
  check(seen.text_calls == 1 && seen.total() == 1, call + " must call its callback exactly once");
  check(seen.text != nullptr, call + " handed over a null text");
}

// A text field as a callback receives it: the field itself while it holds
// its NUL, else a terminated copy of all of its width.
void check_text_field(const kavro::TextField& field, const Model& model, const std::string& call) {
  check_text_answer(call);
  const char* text = fuzz_host::calls().text;
  const auto* field_bytes = model.bytes.data() + field.offset;
  const void* nul_in_field = std::memchr(field_bytes, 0, field.width);
  if (nul_in_field != nullptr) {
    check(reinterpret_cast<const unsigned char*>(text) == fuzz_host::raw_record() + field.offset,
          call + " did not hand over the field itself");
    return;
  }
  check(std::memchr(text, 0, field.width + 1) == text + field.width,
        call + " handed over a full field without its NUL right behind it");
  check(std::memcmp(text, field_bytes, field.width) == 0, call + " handed over a copy that is not the field");
}

void check_store(const Model& model, const std::string& call) {
  check_text_answer(call);
  const char* line = fuzz_host::calls().text;
  fuzz_host::check_store_line(line, model.bytes, call);
  // What the host sends to the device must come back as the record itself.
  RecordBytes decoded{};
  check(fuzz_host::decode_line(line, decoded), call + " built a line that does not parse");
  check(decoded == fuzz_host::record_snapshot(), call + " built a line that is not the raw record");
}

// The line handed to parseSP, and the record it must become if accepted.
//   mode 0: a well-formed line of input bytes, in upper, lower or mixed case
//   mode 1: the model's own line with one character replaced
//   mode 2: the model's own line cut short (or run on) at some length
//   mode 3: input bytes up to the next 0x00, as they are
//   mode 4: no line at all (null)
HostText next_line(Input& in, const Model& model) {
  switch (in.byte() % 5) {
    case 0: {
      RecordBytes bytes{};
      for (auto& b : bytes) b = in.byte();
      const std::uint8_t digit_case = in.byte();
      return fuzz_host::encode_line(bytes, static_cast<fuzz_host::DigitCase>(digit_case % 3), in.byte());
    }
    case 1: {
      std::string line = fuzz_host::encode_line(model.bytes);
      const std::size_t position = in.u16() % line.size();
      line[position] = static_cast<char>(in.byte());
      return line;
    }
    case 2: {
      std::string line = fuzz_host::encode_line(model.bytes);
      line.resize(in.u16() % (line.size() + 8), 'F');
      return line;
    }
    case 4:
      return std::nullopt;
    default: {
      std::string line;
      while (!in.empty()) {
        const std::uint8_t c = in.byte();
        if (c == 0) break;
        line += static_cast<char>(c);
      }
      return line;
    }
  }
}

constexpr std::uint8_t kValueHandedOver = 0xFB;
constexpr std::uint8_t kValueInRawRecord = 0xFA;

// The value SetStringValue is given. A host's own text is held in a copy of
// exactly its size; a text in the library's storage is passed where it lies.
// Either way `text` is what the value holds as the call begins, bounded by
// the width, which is all the library may measure: the record must end up as
// if that had been a copy of the host's own.
struct SetValue {
  HostText text;
  std::optional<fuzz_host::ExactText> own_copy;
  const char* in_library = nullptr;
  std::string what;

  const char* pointer() const { return in_library != nullptr ? in_library : pass(own_copy); }
};

void next_set_value(Input& in, const Model& model, std::size_t width, SetValue& value) {
  const std::uint8_t selector = in.byte();
  if (selector == kValueHandedOver) {
    const std::size_t source = in.byte() % (std::size(kavro::kTextFields) + 1);
    const bool line = source == std::size(kavro::kTextFields);
    const std::string key(line ? kavro::kSettingsLineKey : kavro::kTextFields[source].key);
    fuzz_host::reset_calls();
    if (line) {
      GetData(key.c_str(), fuzz_host::record_text);
    } else {
      GetStringValue(key.c_str(), fuzz_host::record_text);
    }
    const char* handed_over = fuzz_host::calls().text;
    check(handed_over != nullptr, "the getter for \"" + key + "\" handed over nothing");
    const std::size_t skip = in.byte() % (std::strlen(handed_over) + 1);
    value.in_library = handed_over + skip;
    value.what = "the text handed over for \"" + key + "\" from character " + std::to_string(skip);
  } else if (selector == kValueInRawRecord) {
    std::size_t offset = in.u16() % kavro::kRecordSize;
    // A text that would run on past the record is no text a host was handed;
    // the record's start is read instead, every field's width fitting there.
    const std::size_t room = kavro::kRecordSize - offset;
    if (room < width && std::memchr(model.bytes.data() + offset, 0, room) == nullptr) offset = 0;
    value.in_library = reinterpret_cast<const char*>(fuzz_host::raw_record()) + offset;
    value.what = "the raw record from byte " + std::to_string(offset);
  } else {
    value.text = text_for_selector(selector, in, width);
    if (value.text.has_value()) value.own_copy.emplace(*value.text);
    value.what = value.text ? std::to_string(std::strlen(value.own_copy->c_str())) + " characters" : "null";
    return;
  }
  const void* nul = std::memchr(value.in_library, 0, width);
  const std::size_t length =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - value.in_library) : width;
  value.text = std::string(value.in_library, length);
  fuzz_host::reset_calls();
}

// The key a call passes, held for the call's length, and how a finding
// names the call.
struct KeyedCall {
  HostText key;
  std::optional<fuzz_host::ExactText> copy;
  std::string what;

  KeyedCall(Input& in, const char* export_name)
      : key(next_key(in)), copy(host_copy(key)), what(describe(export_name, key)) {}
  const char* c_str() const { return pass(copy); }
};

// A numeric getter's answer: once, the value the model holds, when `held`
// has one; nothing at all otherwise.
template <typename Value>
void check_number_answer(int answers, Value answered, std::optional<Value> held, const std::string& call) {
  if (!held.has_value()) {
    check_no_answer(call);
    return;
  }
  check(answers == 1 && fuzz_host::calls().total() == 1, call + " must call its callback exactly once");
  check(answered == *held,
        call + " answered " + std::to_string(answered) + ", the record holds " + std::to_string(*held));
}

// Makes the call `export_index` picks, checks what its callback received,
// updates the model as the call must have changed the record, and returns
// how a finding names the call.
std::string make_call(Input& in, Model& model, unsigned export_index, bool null_callback) {
  const fuzz_host::Calls& seen = fuzz_host::calls();
  switch (export_index) {
    case 0: {
      const KeyedCall call(in, "GetData");
      GetData(call.c_str(), null_callback ? nullptr : fuzz_host::record_text);
      if (null_callback || !call.key.has_value()) {
        check_no_answer(call.what);
      } else if (*call.key == kavro::kRawRecordKey) {
        check_text_answer(call.what);
        check(reinterpret_cast<const unsigned char*>(seen.text) == fuzz_host::raw_record(),
              call.what + " handed over another address");
      } else if (*call.key == kavro::kSettingsLineKey) {
        check_store(model, call.what);
      } else {
        check_no_answer(call.what);
      }
      return call.what;
    }
    case 1: {
      const KeyedCall call(in, "GetInt16Value");
      GetInt16Value(call.c_str(), null_callback ? nullptr : fuzz_host::record_int16);
      check_number_answer(seen.int16_calls, seen.int16_value, null_callback ? std::nullopt : model.int16_for(call.key),
                          call.what);
      return call.what;
    }
    case 2: {
      const KeyedCall call(in, "GetInt32Value");
      GetInt32Value(call.c_str(), null_callback ? nullptr : fuzz_host::record_int32);
      check_number_answer(seen.int32_calls, seen.int32_value, null_callback ? std::nullopt : model.int32_for(call.key),
                          call.what);
      return call.what;
    }
    case 3: {
      const KeyedCall call(in, "GetStringValue");
      GetStringValue(call.c_str(), null_callback ? nullptr : fuzz_host::record_text);
      const auto* field = model_find(kavro::kTextFields, call.key);
      if (null_callback || !call.key.has_value()) {
        check_no_answer(call.what);
      } else if (field != nullptr) {
        check_text_field(*field, model, call.what);
      } else if (*call.key == kavro::kSettingsLineKey) {
        check_store(model, call.what);
      } else {
        check_no_answer(call.what);
      }
      return call.what;
    }
    case 4: {
      const KeyedCall call(in, "SetData");
      SetData(call.c_str(), null_callback ? nullptr : fuzz_host::record_text);
      if (null_callback) {
        check_no_answer(call.what);
      } else {
        check_text_answer(call.what);
        check(std::strcmp(seen.text, "HELLO") == 0, call.what + " did not answer HELLO");
      }
      return call.what;
    }
    // The setters have no callback to answer through.
    case 5: {
      const KeyedCall call(in, "SetInt16Value");
      const std::uint16_t value = in.u16();
      const std::string what = call.what + " = " + std::to_string(value);
      SetInt16Value(call.c_str(), static_cast<std::int16_t>(value));
      if (const auto* field = model_find(kavro::kInt16Fields, call.key)) model.set_int16(*field, value);
      check_no_answer(what);
      return what;
    }
    case 6: {
      const KeyedCall call(in, "SetInt32Value");
      const auto value = static_cast<std::int32_t>(in.u32());
      const std::string what = call.what + " = " + std::to_string(value);
      SetInt32Value(call.c_str(), value);
      if (const auto* field = model_find(kavro::kInt32Fields, call.key)) model.set_int32(*field, value);
      check_no_answer(what);
      return what;
    }
    case 7: {
      const KeyedCall call(in, "SetStringValue");
      const auto* field = model_find(kavro::kTextFields, call.key);
      SetValue value;
      next_set_value(in, model, field != nullptr ? field->width : kavro::kTextFields[0].width, value);
      const std::string what = call.what + " with " + value.what;
      SetStringValue(call.c_str(), value.pointer());
      if (field != nullptr) model.set_text(*field, value.text);
      check_no_answer(what);
      return what;
    }
    default: {  // parseSP
      const HostText line = next_line(in, model);
      const auto text = host_copy(line);
      const std::string what = line.has_value()
                                   ? "parseSP of " + std::to_string(std::strlen(text->c_str())) + " characters"
                                   : std::string("parseSP(null)");
      RecordBytes decoded{};
      const bool must_accept = line.has_value() && fuzz_host::decode_line(*line, decoded);
      // Without a callback the line still applies; the host only does not
      // hear the outcome.
      parseSP(pass(text), null_callback ? nullptr : fuzz_host::record_text);
      if (null_callback) {
        check_no_answer(what);
      } else {
        check_text_answer(what);
        check(std::strcmp(seen.text, must_accept ? "OK" : "NOK") == 0,
              what + (must_accept ? " refused a well-formed line" : " accepted a malformed line"));
      }
      if (must_accept) model.bytes = decoded;
      return what;
    }
  }
}

void run_call(Input& in, Model& model) {
  const std::uint8_t call = in.byte();
  const bool null_callback = (call & 0x80) != 0;
  fuzz_host::reset_calls();
  const std::string what = make_call(in, model, (call & 0x7F) % 9u, null_callback);
  // Whatever the call was, the record must hold what the model does.
  check_record(model, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_host::reset_record();
  Model model;
  Input in(data, size);
  for (std::size_t calls = 0; calls < kMostCallsPerInput && !in.empty(); ++calls) run_call(in, model);
  return 0;
}
