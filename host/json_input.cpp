// The settings file is read with RapidJSON's event reader: the file is
// never built into a tree and only the members this format has are kept.
// The reader recurses into nested values, but each level is announced
// before it is read, and the one past kDeepestSettingsFile stops it. A
// tree library cost the page's module a hundred kilobytes, and looking
// keys up in an ordered tree made a file of many keys take seconds to
// refuse.
#include "host/json_input.h"

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <set>

#include "host/host_error.h"
#include "host/json_format.h"
#include "host/json_text.h"
#include "host/record_image.h"
#include "host/suggestion.h"
#include "host/text_escapes.h"
#include "host/value_reading.h"

namespace kavro_host {

namespace {

// --- what the reader keeps of a document -----------------------------------

enum class JsonKind { Null, Boolean, Integer, Fraction, String, Object, Array };

struct ReadValue {
  JsonKind kind = JsonKind::Null;
  std::string text;    // a string's bytes, or a number as the file writes it
  bool truth = false;  // a boolean's value; for an object, that it is {"masked": true}
};

struct ReadMember {
  std::string name;
  ReadValue value;
};

// The root's kind and, in the order of the file, the members of the
// document, of its settings and of its record bytes. Values below them are
// only checked as JSON.
struct ReadDocument {
  JsonKind root = JsonKind::Null;
  std::vector<ReadMember> members;
  std::vector<ReadMember> settings;
  std::vector<ReadMember> record_bytes;
  std::vector<std::string> duplicates;  // member names given twice in one object
};

// Which of the document's lists the members of an open object go to. An
// object inside the settings may be a masked secret.
enum class Role { Document, Settings, RecordBytes, Secret, Other };

struct OpenValue {
  Role role;
  std::string key;  // the member whose value comes next
  // JSON readers disagree on which of two values of one name wins, so
  // every name of every object is remembered, to refuse the file.
  std::set<std::string> names;
  std::size_t secret_index = 0;  // a Secret's entry in the settings
  bool masked = false;           // a Secret holds "masked": true
};

class DocumentReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DocumentReader> {
 public:
  explicit DocumentReader(ReadDocument& document) : document_(document) {}

  // Why the reader stopped it, when it did.
  bool too_deep = false;
  bool not_utf8 = false;

  bool Null() { return scalar({JsonKind::Null, {}, false}); }
  bool Bool(bool truth) { return scalar({JsonKind::Boolean, {}, truth}); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view number(text, length);
    const bool whole = number.find_first_of(".eE") == std::string_view::npos;
    return scalar({whole ? JsonKind::Integer : JsonKind::Fraction, std::string(number), false});
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (!utf8(text, length)) return false;
    return scalar({JsonKind::String, std::string(text, length), false});
  }
  bool StartObject() { return open(true); }
  bool StartArray() { return open(false); }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (!utf8(text, length)) return false;
    OpenValue& object = open_.back();
    object.key.assign(text, length);
    if (!object.names.insert(object.key).second) document_.duplicates.push_back(object.key);
    return true;
  }
  bool EndObject(rapidjson::SizeType members) {
    const OpenValue& object = open_.back();
    if (object.role == Role::Secret) {
      document_.settings[object.secret_index].value.truth = members == 1 && object.masked;
    }
    open_.pop_back();
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    open_.pop_back();
    return true;
  }

 private:
  // RapidJSON passes a \u escape of a lone low surrogate on as the bytes
  // of that code point, which are no UTF-8; the written form of a text
  // must be, as every other JSON reader insists.
  bool utf8(const char* text, rapidjson::SizeType length) {
    if (is_valid_utf8(std::string_view(text, length))) return true;
    not_utf8 = true;
    return false;
  }

  bool scalar(ReadValue value) {
    if (open_.empty()) {
      document_.root = value.kind;
      return true;
    }
    OpenValue& parent = open_.back();
    if (parent.role == Role::Secret) {
      parent.masked = parent.masked || (parent.key == kMaskedMember && value.kind == JsonKind::Boolean && value.truth);
      return true;
    }
    keep(parent, std::move(value));
    return true;
  }

  void keep(const OpenValue& parent, ReadValue value) {
    std::vector<ReadMember>* list = nullptr;
    if (parent.role == Role::Document) list = &document_.members;
    if (parent.role == Role::Settings) list = &document_.settings;
    if (parent.role == Role::RecordBytes) list = &document_.record_bytes;
    if (list != nullptr) list->push_back({parent.key, std::move(value)});
  }

  bool open(bool object) {
    if (open_.size() >= kDeepestSettingsFile) {
      too_deep = true;
      return false;
    }
    const JsonKind kind = object ? JsonKind::Object : JsonKind::Array;
    Role role = Role::Other;
    std::size_t secret_index = 0;
    if (open_.empty()) {
      document_.root = kind;
      if (object) role = Role::Document;
    } else {
      const OpenValue& parent = open_.back();
      if (parent.role == Role::Document && object && parent.key == kSettingsMember) role = Role::Settings;
      if (parent.role == Role::Document && object && parent.key == kRecordBytesMember) role = Role::RecordBytes;
      if (parent.role == Role::Settings && object) {
        role = Role::Secret;
        secret_index = document_.settings.size();
      }
      if (parent.role == Role::Secret) {
        // A value that is no boolean leaves "masked" unset; nothing to keep.
      } else {
        keep(parent, {kind, {}, false});
      }
    }
    open_.push_back({role, {}, {}, secret_index, false});
    return true;
  }

  ReadDocument& document_;
  std::vector<OpenValue> open_;
};

// What went wrong, in words that never quote the text: a password may
// stand where the reader stopped. `at` is the byte there.
std::string syntax_problem(rapidjson::ParseErrorCode code, char at) {
  switch (code) {
    case rapidjson::kParseErrorDocumentEmpty:
      return "no JSON value, only blanks or nothing";
    case rapidjson::kParseErrorDocumentRootNotSingular:
      return "more text after the end of the JSON value";
    case rapidjson::kParseErrorObjectMissName:
      return "a member name (a string in double quotes) is expected here";
    case rapidjson::kParseErrorObjectMissColon:
      return "a colon is expected after the member's name";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      return "a comma or '}' is expected after the member";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      return "a comma or ']' is expected after the element";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
      return "\\u in a string is not followed by four hexadecimal digits";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
      return "a \\u escape in a string is the first half of a UTF-16 surrogate pair without its second";
    case rapidjson::kParseErrorStringEscapeInvalid:
      // The reader says the same of a control character inside a string.
      if (static_cast<unsigned char>(at) < 0x20) {
        return "a control character inside a string, where JSON needs an escape (\\n for a line end)";
      }
      return "a backslash in a string starts none of JSON's escapes";
    case rapidjson::kParseErrorStringMissQuotationMark:
      return "a string is not closed by a double quote";
    case rapidjson::kParseErrorStringInvalidEncoding:
      return "a string holds bytes that are not UTF-8";
    case rapidjson::kParseErrorNumberMissFraction:
      return "a number's decimal point is not followed by a digit";
    case rapidjson::kParseErrorNumberMissExponent:
      return "a number's exponent has no digits";
    default:
      return "no JSON value here";
  }
}

// "parse error at line L, column C" of the byte at `offset`, both counted
// from 1, the column in bytes.
std::string place_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The most bytes RapidJSON's UTF-8 check reads past the end of a text: it
// takes every byte a lead byte announces before it looks at them, so a
// four-byte sequence's lead byte last in the file takes three more.
constexpr std::size_t kUtf8Overread = 3;

// Reads `text` into `document`, or says why it is no JSON.
std::optional<std::string> read_document(std::string_view text, ReadDocument& document) {
  // A UTF-8 byte-order mark, as Windows editors write it, is no part of
  // the document.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // RapidJSON takes a zero byte for the end of the text, which would hide
  // what follows it; JSON holds none anywhere.
  if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
    return place_of(text, zero) + ": a zero byte, which JSON never holds";
  }
  // Read in place: strings are decoded over the copy rather than into the
  // reader's own stack, which the packaged RapidJSON grows from a null
  // pointer (undefined behaviour the sanitizers stop at). A zero byte
  // after the text ends it for the reader, and three more lie behind it
  // (kUtf8Overread).
  std::string copy(text);
  copy.append(kUtf8Overread, '\0');
  rapidjson::InsituStringStream stream(copy.data());
  DocumentReader reader(document);
  rapidjson::Reader parser;
  // Numbers as the file writes them: a whole number is told from 2027.0
  // and read exactly, however long.
  constexpr unsigned kFlags =
      rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
  const rapidjson::ParseResult result = parser.Parse<kFlags>(stream, reader);
  if (!result.IsError()) return std::nullopt;
  // Where the reader stopped: for a stop of ours, just behind the bracket
  // one level too deep or the string's closing quote.
  const std::size_t offset = std::min(result.Offset(), text.size());
  if (reader.too_deep) {
    return place_of(text, offset) + ": nested deeper than " + std::to_string(kDeepestSettingsFile) +
           " levels, which no settings file is";
  }
  if (reader.not_utf8) {
    return place_of(text, offset) + ": a string's \\u escape stands for half of a UTF-16 surrogate pair";
  }
  return place_of(text, offset) + ": " + syntax_problem(result.Code(), offset < text.size() ? text[offset] : '\0');
}

// --- the checks of a settings file -------------------------------------------

const ReadMember* find_member(const ReadDocument& document, std::string_view name) {
  for (const ReadMember& member : document.members) {
    if (member.name == name) return &member;
  }
  return nullptr;
}

std::string in_quotes(std::string_view text) { return "\"" + escape_text(text, true) + "\""; }

// A whole number as the file writes it: its value when 64 bits hold it.
struct WholeNumber {
  bool fits;
  std::int64_t value;
  std::string shown;  // as messages show it: in decimal, without a sign on zero
};

WholeNumber whole_number(std::string_view text) {
  const ParsedNumber parsed = parse_number(text);
  if (parsed.status == NumberStatus::Ok) return {true, parsed.value, std::to_string(parsed.value)};
  // Beyond 64 bits the file's digits are shown as they are: JSON's grammar
  // allows no leading zero and no other sign than '-'.
  return {false, 0, std::string(text)};
}

bool check_format(const ReadDocument& document, FileProblems& problems) {
  const ReadMember* format = find_member(document, kFormatMember);
  if (document.root != JsonKind::Object || format == nullptr || format->value.kind != JsonKind::String) {
    problems.add("",
                 "not a settings file (it needs " + in_quotes(kFormatMember) + ": " + in_quotes(kSettingsFormat) + ")");
    return false;
  }
  if (format->value.text != kSettingsFormat) {
    problems.add("", "a " + in_quotes(format->value.text) + " file, not a " + in_quotes(kSettingsFormat) + " file");
    return false;
  }
  const ReadMember* version = find_member(document, kFormatVersionMember);
  if (version == nullptr || version->value.kind != JsonKind::Integer) {
    problems.add("", in_quotes(kFormatVersionMember) + " is missing or not a whole number");
    return false;
  }
  const WholeNumber number = whole_number(version->value.text);
  const bool newer = number.fits ? number.value > kFormatVersion : version->value.text.front() != '-';
  if (newer) {
    problems.add("", "format version " + number.shown + " is newer than this reader knows (up to " +
                         std::to_string(kFormatVersion) + "); a newer release reads it");
    return false;
  }
  if (!number.fits || number.value < 1) {
    problems.add("", "format version " + number.shown + " does not exist (versions start at 1)");
    return false;
  }
  return true;
}

void read_value(const Setting& setting, const ReadValue& value, SettingsFile& file, FileProblems& problems) {
  const std::string key(setting.key);
  if (setting.kind == SettingKind::Text) {
    if (setting.secret && value.kind == JsonKind::Object && value.truth) return;  // masked: the record keeps its own
    if (value.kind != JsonKind::String) {
      problems.add(key, std::string("must be a JSON string") +
                            (setting.secret ? " or {\"masked\": true} to keep the line's" : ""));
      return;
    }
    const UnescapedText text = unescape_text(value.text);
    if (!text.bytes) {
      problems.add(key, text.problem);
      return;
    }
    SettingsFile::Value& taken = file.values.emplace_back();
    taken.setting = &setting;
    taken.value = *text.bytes;
    return;
  }
  const std::string expected = "must be a whole JSON number in " + range_text(setting);
  if (value.kind == JsonKind::Fraction) {
    problems.add(key, "is not a whole number; " +
                          (setting.kind == SettingKind::Thousandths ? thousandths_hint(value.text) : expected));
    return;
  }
  if (value.kind != JsonKind::Integer) {
    problems.add(key, expected);
    return;
  }
  const WholeNumber number = whole_number(value.text);
  const std::optional<std::string> problem =
      number.fits ? number_problem(setting, number.value) : "is out of range (" + range_text(setting) + ")";
  if (problem) {
    problems.add(key, number.shown + " " + *problem);
    return;
  }
  SettingsFile::Value& taken = file.values.emplace_back();
  taken.setting = &setting;
  taken.value = number.value;
}

void read_record_bytes(const RecordField& field, const ReadValue& value, SettingsFile& file, FileProblems& problems) {
  const std::string member = std::string(kRecordBytesMember) + "." + std::string(field.name);
  const std::string what = "must be a string of " + std::to_string(2 * field.width) +
                           " hexadecimal digits (the field's " + std::to_string(field.width) + " bytes)";
  const std::string& digits = value.text;
  if (value.kind != JsonKind::String || digits.size() != 2 * field.width) {
    problems.add(member, what);
    return;
  }
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = hex_digit_value(digits[i]), low = hex_digit_value(digits[i + 1]);
    if (high < 0 || low < 0) {
      problems.add(member, what);
      return;
    }
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  file.record_bytes.push_back({&field, std::move(bytes)});
}

void read_settings(const std::vector<ReadMember>& settings, SettingsFile& file, FileProblems& problems) {
  for (const ReadMember& member : settings) {
    const Setting* setting = find_setting(member.name);
    if (setting != nullptr) {
      read_value(*setting, member.value, file, problems);
    } else {
      // Working out the closest key costs more than all the rest; past
      // the listed problems it would not be read.
      problems.add(member.name, "unknown key" + (problems.full() ? std::string() : did_you_mean_key(member.name)),
                   Hint::KeyList);
    }
  }
}

void read_record_fields(const std::vector<ReadMember>& fields, SettingsFile& file, FileProblems& problems) {
  std::vector<std::string_view> names;
  for (const RecordField& field : record_fields()) names.push_back(field.name);
  for (const ReadMember& member : fields) {
    const RecordField* field = find_record_field(member.name);
    if (field != nullptr) {
      read_record_bytes(*field, member.value, file, problems);
    } else {
      problems.add(std::string(kRecordBytesMember) + "." + member.name,
                   "no such field" + (problems.full() ? std::string() : did_you_mean(member.name, names)));
    }
  }
}

}  // namespace

std::string longer_than_a_settings_file() {
  return "longer than " + std::to_string(kLongestSettingsFile) + " bytes, which no settings file is";
}

void FileProblems::add(std::string member, std::string what, Hint line_hint) {
  if (line_hint != Hint::None) hint = line_hint;
  if (full()) {
    ++unlisted;
    return;
  }
  listed.push_back({std::move(member), std::move(what), line_hint});
}

SettingsFile parse_settings_file(std::string_view text, FileProblems& problems) {
  SettingsFile file;
  // A host that reads the file whole (the page) is held to the limit a
  // reader that stops at it (kavro-sp) keeps.
  if (text.size() > kLongestSettingsFile) {
    problems.add("", longer_than_a_settings_file());
    return file;
  }
  ReadDocument document;
  if (const std::optional<std::string> syntax = read_document(text, document)) {
    problems.add("", "not valid JSON: " + *syntax);
    return file;
  }
  if (!document.duplicates.empty()) {
    for (const std::string& name : document.duplicates) problems.add(name, "given twice; each key may appear once");
    return file;
  }
  if (!check_format(document, problems)) return file;

  const std::vector<std::string_view> members = {kSchemaMember, kFormatMember, kFormatVersionMember, kSettingsMember,
                                                 kRecordBytesMember};
  for (const ReadMember& member : document.members) {
    if (std::find(members.begin(), members.end(), member.name) == members.end()) {
      problems.add(member.name,
                   "unknown member" + (problems.full() ? std::string() : did_you_mean(member.name, members)));
    } else if (member.name == kSchemaMember && member.value.kind != JsonKind::String) {
      problems.add(member.name, "must be a JSON string: the name or address of the file's schema");
    }
  }
  const ReadMember* settings = find_member(document, kSettingsMember);
  if (settings != nullptr && settings->value.kind != JsonKind::Object) {
    problems.add(settings->name, "must be a JSON object of KEY: VALUE");
  }
  read_settings(document.settings, file, problems);
  const ReadMember* bytes = find_member(document, kRecordBytesMember);
  if (bytes != nullptr && bytes->value.kind != JsonKind::Object) {
    problems.add(bytes->name, "must be a JSON object of FIELD: HEX DIGITS");
  }
  read_record_fields(document.record_bytes, file, problems);
  return file;
}

void apply_settings_file(const SettingsFile& file, FileProblems& problems) {
  if (!file.record_bytes.empty()) {
    RecordImage image = current_record();
    for (const SettingsFile::Bytes& bytes : file.record_bytes) {
      std::memcpy(image.data() + bytes.field->offset, bytes.bytes.data(), bytes.bytes.size());
    }
    load_record(image);
  }
  for (const SettingsFile::Value& value : file.values) {
    const Setting& setting = *value.setting;
    const SettingValue current = read_setting(setting);
    if (setting.kind == SettingKind::Text) {
      const std::string& bytes = std::get<std::string>(value.value);
      if (bytes == std::get<std::string>(current)) continue;
      if (const std::optional<std::string> problem = text_problem(setting, bytes)) {
        problems.add(std::string(setting.key), *problem);
        continue;
      }
    } else {
      // A 16-bit pattern reads back unsigned; -1 and 65535 are the same.
      const std::int64_t number = std::get<std::int64_t>(value.value);
      const std::int64_t as_read = setting.kind == SettingKind::Bits16 ? (number & 0xFFFF) : number;
      if (as_read == std::get<std::int64_t>(current)) continue;
    }
    write_setting(setting, value.value);
  }
}

void add_file_problems(const FileProblems& problems, const std::string& name, Problems& found) {
  for (const FileProblem& problem : problems.listed) {
    found.add(name + ": " + (problem.member.empty() ? "" : in_quotes(problem.member) + ": ") + problem.what,
              problem.hint);
  }
  if (problems.unlisted > 0) {
    found.add(name + ": " + std::to_string(problems.unlisted) + " more problems, not listed", problems.hint);
  }
}

SettingsFile parse_settings_file(std::string_view text, const std::string& name, Problems& found) {
  FileProblems problems;
  SettingsFile file = parse_settings_file(text, problems);
  add_file_problems(problems, name, found);
  return file;
}

void apply_settings_file(const SettingsFile& file, const std::string& name, Problems& found) {
  FileProblems problems;
  apply_settings_file(file, problems);
  add_file_problems(problems, name, found);
}

}  // namespace kavro_host
