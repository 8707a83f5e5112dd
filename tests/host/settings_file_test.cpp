// Settings files, the written form of texts and get, in-process: every byte
// value through the written form, every record through show --json and
// back, every problem of a settings file reported at once.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "host/json_format.h"
#include "host/json_input.h"
#include "host/json_output.h"
#include "host/json_text.h"
#include "host/line_loading.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"
#include "host/suggestion.h"
#include "host/text_escapes.h"
#include "line/line_format.h"

namespace {

using namespace kavro_host;

// `json` parsed by RapidJSON's document reader, which checks UTF-8 as
// strictly as the settings file's reader does (no overlong form, no
// surrogate), independently of the host's own check.
rapidjson::Document parsed_json(const std::string& json) {
  // The length goes in with the pointer, so a zero byte inside the text does not end the parse
  // early. A syntax error is not thrown: it stays in the returned document, and callers look at
  // HasParseError() or the value's type before they use it.
  rapidjson::Document document;
  document.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str(), json.size());
  return document;
}

// `text` as RapidJSON's writer quotes it.
std::string written_by_rapidjson(const std::string& text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // The size is passed because a text may hold zero bytes, which a plain C string would end at.
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

// `json` laid out by RapidJSON's writer with two blanks a level: the layout
// the host's documents keep.
std::string laid_out_by_rapidjson(const std::string& json) {
  const rapidjson::Document document = parsed_json(json);
  // A failed parse does not stop the helper. The document is then null, so the result is "null"
  // and the caller's comparison fails as well.
  EXPECT_FALSE(document.HasParseError()) << json;
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  document.Accept(writer);
  // PrettyWriter ends at the last bracket, while the host's documents end in a line feed, so one
  // is added before the two are compared.
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// The form is readable as UTF-8 and carries nothing that steers a terminal.
bool is_clean_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  // Quoting the text as a JSON string hands the UTF-8 check to RapidJSON. This needs json_quoted
  // to escape quotes and backslashes correctly, or the parse would fail for a reason that has
  // nothing to do with UTF-8.
  return !parsed_json(json_quoted(text)).HasParseError();
}

// --- the written form ---------------------------------------------------------

TEST(TextForm, EveryPairOfBytesComesBackAndIsCleanUtf8) {
  // All 65536 pairs are tried because a byte's meaning depends on its neighbour: a lead byte
  // before a continuation byte is a character and before anything else is not, and a backslash
  // before x or another backslash must not be read back as an escape of its own.
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      const std::string bytes{static_cast<char>(first), static_cast<char>(second)};
      // With quote set, a double quote is written as \" too, so unescape_text has to accept that
      // form as well as the plain quote.
      for (const bool quote : {false, true}) {
        const std::string form = escape_text(bytes, quote);
        ASSERT_TRUE(is_clean_utf8(form)) << first << " " << second;
        const UnescapedText back = unescape_text(form);
        // bytes is an optional that stays empty when a form is refused, so it has to be asserted
        // before the next line dereferences it. ASSERT also ends the test at the first bad pair
        // instead of printing thousands of failures.
        ASSERT_TRUE(back.bytes) << first << " " << second << ": " << back.problem;
        ASSERT_EQ(*back.bytes, bytes) << first << " " << second;
      }
    }
  }
}

TEST(TextForm, ValidUtf8StaysAndOnlyTheRestIsEscaped) {
  // line holds __LINE__, so a failure message points at the row itself and not at the loop that
  // checks it. The other tables here do the same.
  struct Row {
    int line;
    std::string bytes;
    std::string form;
  };
  // Some rows are valid UTF-8 and still escaped, because they act on a terminal or on the text's
  // layout: the C1 control, the right-to-left override and the line separator. One literal is
  // split in two because a C++ \x escape takes every hexadecimal digit that follows it, so
  // "\xAEcd" would be read as a single oversized character.
  const Row rows[] = {
      {__LINE__, "SiteNet-12", "SiteNet-12"},
      {__LINE__, "M\xC3\xBCller", "M\xC3\xBCller"},                        // ü
      {__LINE__, "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // two CJK characters
      {__LINE__, "\xF0\x9F\x93\xA1", "\xF0\x9F\x93\xA1"},                  // a four-byte emoji
      {__LINE__, "a\\b", "a\\\\b"},
      {__LINE__, "caf\xE9", "caf\\xE9"},                       // Latin-1, not UTF-8
      {__LINE__, "\xC3", "\\xC3"},                             // a lead byte alone
      {__LINE__, "\xC0\x80", "\\xC0\\x80"},                    // overlong NUL
      {__LINE__, "\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a UTF-16 surrogate
      {__LINE__, "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {__LINE__, "\x1B[2J", "\\x1B[2J"},                       // a terminal command
      {__LINE__, "\x7F", "\\x7F"},
      {__LINE__, "\xC2\x9B", "\\xC2\\x9B"},  // C1 control introducer
      {__LINE__,
       "ab\xE2\x80\xAE"
       "cd",
       "ab\\xE2\\x80\\xAEcd"},                                      // right-to-left override
      {__LINE__, "line\xE2\x80\xA8two", "line\\xE2\\x80\\xA8two"},  // line separator
  };
  for (const Row& row : rows) {
    EXPECT_EQ(escape_text(row.bytes), row.form) << "line " << row.line;
    // The optional is compared with the string directly. An empty optional equals no string, so a
    // refused form fails here without being dereferenced.
    EXPECT_EQ(unescape_text(row.form).bytes, row.bytes) << "line " << row.line;
  }
  // Double quotes stay as they are by default and are escaped only when the second argument asks
  // for it.
  EXPECT_EQ(escape_text("say \"hi\""), "say \"hi\"");
  EXPECT_EQ(escape_text("say \"hi\"", true), "say \\\"hi\\\"");
}

TEST(TextForm, EveryOtherUseOfABackslashIsRefused) {
  // The forms cover a backslash with nothing after it, \x with no digit or only one, a wrong digit
  // in either place, and escapes known from C or JSON that the written form does not have.
  for (const char* form : {"\\", "a\\", "\\n", "\\t", "\\x", "\\x4", "\\xG0", "\\x0G", "\\u00E9", "\\0"}) {
    const UnescapedText back = unescape_text(form);
    EXPECT_FALSE(back.bytes) << form;
    EXPECT_NE(back.problem.find("backslash"), std::string::npos) << form;
  }
  // Hexadecimal digits are read in both cases: \x4a and \x4A are each the byte 0x4A, the letter J.
  EXPECT_EQ(unescape_text("\\x4a\\x4A").bytes, "JJ");
}

// --- JSON written by hand ----------------------------------------------------

// Every byte a written form can hold, alone and in every pair, is quoted as
// a JSON writer quotes it, and reads back as itself.
TEST(JsonText, EveryWrittenFormIsQuotedAsAJsonWriterQuotesIt) {
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      const std::string bytes{static_cast<char>(first), static_cast<char>(second)};
      // The pair and its first byte alone are both written and checked. The forms, not the raw
      // bytes, go into json_quoted, so control characters and invalid UTF-8 have already become
      // backslash escapes here.
      for (const std::string& text : {escape_text(bytes), escape_text(bytes.substr(0, 1))}) {
        const std::string quoted = json_quoted(text);
        // The comparison is byte for byte, so a different but equally valid way to quote the same
        // text would fail too.
        ASSERT_EQ(quoted, written_by_rapidjson(text)) << first << " " << second;
        const rapidjson::Document back = parsed_json(quoted);
        ASSERT_TRUE(back.IsString()) << first << " " << second;
        ASSERT_EQ(std::string(back.GetString(), back.GetStringLength()), text) << first << " " << second;
      }
    }
  }
  // The control characters a written form never holds, which a message
  // may: JSON's short escapes, the rest as \u00XX in lower case, as the
  // files have always been written.
  for (unsigned byte = 0; byte < 0x80; ++byte) {
    // Built from a count and a character so that byte 0 gives a string of length one rather than
    // an empty one.
    const std::string text(1, static_cast<char>(byte));
    std::string expected;
    switch (byte) {
      case '\b':
        expected = "\"\\b\"";
        break;
      case '\f':
        expected = "\"\\f\"";
        break;
      case '\n':
        expected = "\"\\n\"";
        break;
      case '\r':
        expected = "\"\\r\"";
        break;
      case '\t':
        expected = "\"\\t\"";
        break;
      case '"':
        expected = "\"\\\"\"";
        break;
      case '\\':
        expected = "\"\\\\\"";
        break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        expected =
            byte < 0x20 ? std::string("\"\\u00") + kHex[byte >> 4] + kHex[byte & 0xF] + "\"" : "\"" + text + "\"";
      }
    }
    EXPECT_EQ(json_quoted(text), expected) << byte;
    const rapidjson::Document back = parsed_json(json_quoted(text));
    ASSERT_TRUE(back.IsString()) << byte;
    EXPECT_EQ(std::string(back.GetString(), back.GetStringLength()), text) << byte;
  }
}

// A port's USB strings come from the device: whatever their bytes, the
// ASCII form is JSON that reads back as their text, an invalid sequence
// as U+FFFD once for each longest start of a valid one.
TEST(JsonText, TheAsciiFormTakesAnyBytes) {
  struct Row {
    int line;
    std::string bytes;
    std::string quoted;
  };
  const Row rows[] = {
      {__LINE__, "FT232R USB UART", "\"FT232R USB UART\""},
      {__LINE__, "M\xC3\xBCller", "\"M\\u00fcller\""},
      {__LINE__, "\xE6\x97\xA5", "\"\\u65e5\""},
      {__LINE__, "\xF0\x9F\x93\xA1", "\"\\ud83d\\udce1\""},
      {__LINE__, "a\"b\\c\n\x7F", "\"a\\\"b\\\\c\\n\\u007f\""},
      {__LINE__, "caf\xE9", "\"caf\\ufffd\""},
      {__LINE__, "\xE6\x97", "\"\\ufffd\""},  // a sequence cut short
      {__LINE__,
       "\xE6\x97"
       "A",
       "\"\\ufffdA\""},                                         // ... and the byte after it kept
      {__LINE__, "\xC0\x80", "\"\\ufffd\\ufffd\""},             // an overlong form
      {__LINE__, "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate
      {__LINE__, "\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {__LINE__, "\xF0\x9F\x93", "\"\\ufffd\""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(json_ascii_quoted(row.bytes), row.quoted) << "line " << row.line;
    // This checks the table's own expectation, so a mistyped row cannot pass for valid JSON.
    EXPECT_FALSE(parsed_json(row.quoted).HasParseError()) << "line " << row.line;
  }
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      const std::string quoted = json_ascii_quoted(std::string{static_cast<char>(first), static_cast<char>(second)});
      // The bound is 0x7F and not 0x80 because DEL has to be escaped too. A raw control character
      // below 0x20 would pass this line but fail the parse that follows.
      for (const char c : quoted) ASSERT_LT(static_cast<unsigned char>(c), 0x7F) << first << " " << second;
      const rapidjson::Document back = parsed_json(quoted);
      ASSERT_TRUE(back.IsString()) << first << " " << second;
    }
  }
}

// Every document the host writes is laid out as a JSON writer lays it out
// with two blanks a level, and the keys document names every kind for
// programs.
TEST(KeysDocument, LaidOutAsTheOtherDocumentsWithEveryKindNamed) {
  const std::string document = keys_json();
  // Parsing the document and writing it again must give the same bytes, which pins indentation,
  // separators, number forms and the final line feed in one comparison.
  EXPECT_EQ(laid_out_by_rapidjson(document), document);
  const rapidjson::Document parsed = parsed_json(document);
  EXPECT_EQ(std::string(parsed[std::string(kFormatMember).c_str()].GetString()), kKeysFormat);
  const std::vector<Setting>& settings = all_settings();
  const rapidjson::Value& keys = parsed["keys"];
  // The sizes must agree before the loop, which uses one index for both lists. The loop also fixes
  // the order: entries come in the order of all_settings().
  ASSERT_EQ(keys.Size(), settings.size());
  std::set<std::string> names;
  for (rapidjson::SizeType i = 0; i < keys.Size(); ++i) {
    const rapidjson::Value& entry = keys[i];
    EXPECT_EQ(std::string(entry["key"].GetString()), settings[i].key);
    EXPECT_EQ(std::string(entry["kind_name"].GetString()), kind_name(settings[i].kind)) << settings[i].key;
    // longest_bytes has to be present for text settings and absent for all others, so a program
    // may take its presence as the mark of a text.
    EXPECT_EQ(entry.HasMember("longest_bytes"), settings[i].kind == SettingKind::Text) << settings[i].key;
    names.insert(entry["kind_name"].GetString());
  }
  // The set drops repeats and sorts, so equality means that each of these six kinds is used by at
  // least one setting and that no other name appears.
  EXPECT_EQ(names, (std::set<std::string>{"bits16", "bits32", "signed8", "text", "thousandths", "unsigned8"}));

  // The record is state shared by the host functions: current_record() and read_all_settings()
  // both read what was loaded last, so a load has to come before show_json.
  load_zeroed_record();
  const std::string settings_file = show_json(current_record(), read_all_settings(), true);
  EXPECT_EQ(laid_out_by_rapidjson(settings_file), settings_file);
}

// --- suggestions --------------------------------------------------------------

TEST(Suggestion, OnlyCloseWordsAreOffered) {
  const std::vector<std::string_view> commands = {"show", "set", "new", "get", "diff", "keys", "help"};
  struct Row {
    int line;
    const char* typed;
    const char* offered;  // "" for nothing
  };
  // The offered words differ from the typed ones by two swapped letters, by case, or by one letter
  // missing or added. The rows that expect nothing keep unrelated words from drawing a suggestion.
  const Row rows[] = {
      {__LINE__, "shwo", "show"}, {__LINE__, "SHOW", "show"},   {__LINE__, "dif", "diff"}, {__LINE__, "key", "keys"},
      {__LINE__, "sets", "set"},  {__LINE__, "frobnicate", ""}, {__LINE__, "xyz", ""},     {__LINE__, "install", ""},
  };
  for (const Row& row : rows) {
    const std::optional<std::string_view> offered = close_word(row.typed, commands);
    // No suggestion is an empty optional, which value_or turns into the table's "".
    EXPECT_EQ(offered.value_or(""), row.offered) << "line " << row.line;
  }
  // close_key is given only the word and looks among the setting keys, while close_word above is
  // given its candidates.
  EXPECT_EQ(close_key("timzone").value_or(""), "timezone");
  EXPECT_EQ(close_key("WIFI_NAME").value_or(""), "wifi_name");
  EXPECT_EQ(close_key("colour").value_or(""), "");
  EXPECT_EQ(close_key("password").value_or(""), "");
}

// --- the record through a settings file -------------------------------------

RecordImage image_of_line(const std::string& line) {
  // The line is loaded as the current record and replaces whatever was there, so a caller that
  // needs an earlier record must load it again.
  load_exact_line(line, "test");
  return current_record();
}

// Records are compared as device lines, so a failed comparison prints text that can be read and
// loaded again.
std::string line_of(const RecordImage& image) { return "SP#" + hex_digits(image.data(), image.size()); }

// show --json of `image`, then that file applied over `base`.
RecordImage through_settings_file(const RecordImage& image, bool show_secrets, const RecordImage& base,
                                  Problems& problems) {
  // The order matters because both halves use the one current record. The JSON has to be written
  // while image is loaded, and base has to be loaded before the file is applied, since applying
  // changes the record in place. Parsing and applying add to the same problems, so an empty list
  // vouches for both steps.
  load_record(image);
  const std::string json = show_json(current_record(), read_all_settings(), show_secrets);
  const SettingsFile file = parse_settings_file(json, "settings.json", problems);
  load_record(base);
  apply_settings_file(file, "settings.json", problems);
  return current_record();
}

// find_setting returns a pointer that is dereferenced unchecked here and below, so the keys used
// in these tests must exist in the catalog.
std::size_t password_offset() { return find_setting("wifi_password")->offset; }

// Records of every kind a device line may bring: every byte value at every
// position (stride patterns), full-width texts, texts with bytes behind
// their terminator, floats that thousandths do not reach, reserved bytes.
std::vector<RecordImage> hostile_records() {
  std::vector<RecordImage> images;
  for (unsigned start = 0; start < 256; ++start) {
    // Stride 0 fills the record with one value. The others are odd, so a run passes through all
    // 256 values before it repeats, and with every start each position sees each value. The cast
    // keeps the low eight bits: start 250 with stride 7 gives 250, 1, 8.
    for (const unsigned stride : {0u, 1u, 7u, 101u}) {
      RecordImage image{};
      for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(start + i * stride);
      images.push_back(image);
    }
  }
  // Terminated texts of every length with junk behind them.
  for (std::size_t length = 0; length < 100; length += 3) {
    RecordImage image{};
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(0x41 + i % 26);
    for (const kavro::TextField& field : kavro::kTextFields) {
      if (length < field.width) image[field.offset + length] = 0;
    }
    images.push_back(image);
  }
  // fftscale: NaN, -0, a float past 16 bits of thousandths, one between two.
  for (const float scale : {std::nanf(""), -0.0f, 70.0f, 0.2501f, 0.25f, -1.0e30f}) {
    RecordImage image{};
    // The float's bytes are copied in as they are, which keeps the sign of -0 and the bits of NaN
    // and asks for no alignment of the field.
    std::memcpy(image.data() + find_setting("fftscale")->offset, &scale, sizeof scale);
    images.push_back(image);
  }
  return images;
}

TEST(SettingsFile, EveryRecordComesBackExactlyOverTheZeroedRecord) {
  const RecordImage zeroed{};
  for (const RecordImage& image : hostile_records()) {
    Problems problems;
    // The base is all zeros, so a byte that the file fails to carry shows up as a zero in the
    // comparison below.
    const RecordImage back = through_settings_file(image, true, zeroed, problems);
    // The streamed message is evaluated only when the assertion fails, so front() is never called
    // on an empty list.
    ASSERT_TRUE(problems.empty()) << problems.lines.front() << "\n" << line_of(image);
    ASSERT_EQ(line_of(back), line_of(image));
  }
}

TEST(SettingsFile, AMaskedSecretKeepsTheLinesOwnAndNoneOfItsBytesAreWritten) {
  for (const RecordImage& image : hostile_records()) {
    load_record(image);
    // The last argument is show_secrets; false asks for the masked form.
    const std::string json = show_json(current_record(), read_all_settings(), false);
    const std::string password = std::get<std::string>(read_setting(*find_setting("wifi_password")));
    if (!password.empty()) {
      // Nothing in the file depends on the password: another one gives
      // the same file.
      RecordImage other = image;
      // The whole field is cleared, not only the text, and then a password of one letter is set.
      // The file must therefore reveal neither the length nor the bytes behind the terminator. The
      // replacement may not be empty, because an empty password is not masked and would give a
      // different file.
      std::memset(other.data() + password_offset(), 0, find_setting("wifi_password")->width);
      other[password_offset()] = 'x';
      load_record(other);
      ASSERT_EQ(show_json(current_record(), read_all_settings(), false), json);
    }
    const rapidjson::Document parsed = parsed_json(json);
    // record_bytes holds a field's raw bytes in hexadecimal, so an entry for the password would
    // give it away even though settings masks it.
    EXPECT_FALSE(parsed[std::string(kRecordBytesMember).c_str()].HasMember("wifi_password"));
    if (!password.empty()) {
      const rapidjson::Value& masked = parsed["settings"]["wifi_password"];
      ASSERT_TRUE(masked.IsObject());
      // A single member means that nothing besides the mark, such as a length, is written with it.
      EXPECT_EQ(masked.MemberCount(), 1u);
      EXPECT_TRUE(masked["masked"].IsTrue());
    }

    // Over the same line everything comes back; over the zeroed record all
    // but the password does, and the password is the zeroed record's.
    Problems problems;
    EXPECT_EQ(line_of(through_settings_file(image, false, image, problems)), line_of(image));
    RecordImage expected = image;
    const RecordImage back = through_settings_file(image, false, RecordImage{}, problems);
    ASSERT_TRUE(problems.empty()) << problems.lines.front();
    if (!password.empty()) {
      // The masked password is left to the base, which is all zeros here, so the expected record
      // has zeros over the field's full width.
      std::memset(expected.data() + password_offset(), 0, find_setting("wifi_password")->width);
    } else {
      // An empty text reads the same; the bytes behind it stay the base's.
      std::memcpy(expected.data() + password_offset(), back.data() + password_offset(),
                  find_setting("wifi_password")->width);
    }
    ASSERT_EQ(line_of(back), line_of(expected));
  }
}

TEST(SettingsFile, RecordBytesListWhatTheSettingsDoNotCarry) {
  RecordImage image{};
  // The field is four bytes wide and byte 61 is its second, hence the 00AB0000 expected below.
  image[61] = 0xAB;  // reserved
  const std::size_t pm_name = find_setting("pm_name")->offset;
  // The count of 7 takes in F, M, the zero and the four letters behind it. A string copy would
  // stop at the zero and leave nothing for record_bytes to report.
  std::memcpy(image.data() + pm_name, "FM\0junk", 7);  // bytes behind the text
  const std::size_t topic = find_setting("mqtt_topic")->offset;
  // No terminator is copied because the image is already zero. With only zeros behind it, the text
  // alone describes the field, so mqtt_topic must not appear in record_bytes.
  std::memcpy(image.data() + topic, "site/7", 6);  // a plain text
  load_record(image);
  const rapidjson::Document parsed = parsed_json(show_json(current_record(), read_all_settings(), true));
  const rapidjson::Value& bytes = parsed[std::string(kRecordBytesMember).c_str()];
  EXPECT_EQ(bytes.MemberCount(), 2u);
  EXPECT_EQ(std::string(bytes["reserved"].GetString()), "00AB0000");
  // Seven bytes give 14 digits and the 26 zeros stand for the other 13, so the entry covers the
  // field's full 20 bytes.
  EXPECT_EQ(std::string(bytes["pm_name"].GetString()), "464D006A756E6B" + std::string(26, '0'));
  EXPECT_EQ(std::string(parsed["settings"]["pm_name"].GetString()), "FM");
  EXPECT_EQ(std::string(parsed[std::string(kFormatMember).c_str()].GetString()), kSettingsFormat);
  EXPECT_EQ(parsed[std::string(kFormatVersionMember).c_str()].GetInt(), kFormatVersion);
  EXPECT_EQ(std::string(parsed[std::string(kSchemaMember).c_str()].GetString()), kSettingsSchemaName);
  // Every setting is listed under settings, including those whose raw bytes are also in
  // record_bytes.
  EXPECT_EQ(parsed["settings"].MemberCount(), all_settings().size());
}

TEST(SettingsFile, APatchChangesOnlyWhatItNames) {
  // Two digits make a byte, so every byte of the base is 0x33. No byte is zero, so a field cleared
  // by mistake is noticed.
  const std::string example = "SP#" + std::string(kavro::kLineDigits, '3');
  const RecordImage base = image_of_line(example);
  Problems problems;
  const SettingsFile file = parse_settings_file(
      R"({"format": "kavro-sp settings", "format_version": 1,
          "settings": {"timezone": -5, "wifi_name": "Caf\u00e9\\xFF", "fftscale": 250}})",
      "patch.json", problems);
  ASSERT_TRUE(problems.empty()) << problems.lines.front();
  load_record(base);
  apply_settings_file(file, "patch.json", problems);
  ASSERT_TRUE(problems.empty()) << problems.lines.front();
  const RecordImage after = current_record();
  EXPECT_EQ(std::get<std::int64_t>(read_setting(*find_setting("timezone"))), -5);
  EXPECT_EQ(std::get<std::string>(read_setting(*find_setting("wifi_name"))), "Caf\xC3\xA9\xFF");
  EXPECT_EQ(std::get<std::int64_t>(read_setting(*find_setting("fftscale"))), 250);
  for (std::size_t i = 0; i < base.size(); ++i) {
    bool named = false;
    for (const char* key : {"timezone", "wifi_name", "fftscale"}) {
      const Setting& setting = *find_setting(key);
      // A named setting covers its full width, from offset up to but not including offset + width,
      // so bytes behind a shorter text may change. Everything outside the three fields has to stay
      // as it was.
      named = named || (i >= setting.offset && i < setting.offset + setting.width);
    }
    if (!named) {
      EXPECT_EQ(after[i], base[i]) << "byte " << i;
    }
  }
}

// All problems at once, each naming the file and the key.
TEST(SettingsFile, EveryProblemIsReportedWithFileAndKey) {
  struct Row {
    int line;
    const char* settings;  // the "settings" object
    std::vector<std::string> problems;
  };
  const Row rows[] = {
      {__LINE__, R"({"timzone": 1})", {"s.json: \"timzone\": unknown key (did you mean \"timezone\"?)"}},
      {__LINE__, R"({"colour": 1})", {"s.json: \"colour\": unknown key"}},
      {__LINE__, R"({"month": 300})", {"s.json: \"month\": 300 is out of range (0..255)"}},
      {__LINE__, R"({"month": "12"})", {"s.json: \"month\": must be a whole JSON number in 0..255"}},
      {__LINE__,
       R"({"fftscale": 0.25})",
       {"s.json: \"fftscale\": is not a whole number; fftscale is in thousandths: write 250 for a scale of 0.25"}},
      {__LINE__,
       R"({"ubloxbaudrate": 18446744073709551615})",
       {"s.json: \"ubloxbaudrate\": 18446744073709551615 is out of range (0..4294967295)"}},
      {__LINE__, R"({"pm_name": 7})", {"s.json: \"pm_name\": must be a JSON string"}},
      {__LINE__,
       R"({"pm_name": "a\\qb"})",
       {"s.json: \"pm_name\": a backslash at byte 2 starts neither \\\\, \\\" nor \\xNN (two hexadecimal digits); "
        "write \\\\ for one"}},
      {__LINE__,
       R"({"pm_name": "12345678901234567890"})",
       {"s.json: \"pm_name\": is 20 bytes long, but pm_name holds at most 19 bytes"}},
      {__LINE__,
       R"({"pm_name": "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"})",
       {"s.json: \"pm_name\": is 20 bytes long, but pm_name holds at most 19 bytes"}},
      {__LINE__,
       R"({"wifi_password": {"masked": false}})",
       {"s.json: \"wifi_password\": must be a JSON string or {\"masked\": true} to keep the line's"}},
      {__LINE__, R"({"pm_name": {"masked": true}})", {"s.json: \"pm_name\": must be a JSON string"}},
      {__LINE__, R"({"day": 1, "day": 2})", {"s.json: \"day\": given twice; each key may appear once"}},
      {__LINE__,
       R"({"month": 13, "timzone": 1, "day": -1, "wifi_name": false})",
       {"s.json: \"timzone\": unknown key (did you mean \"timezone\"?)", "s.json: \"day\": -1 is out of range (0..255)",
        "s.json: \"wifi_name\": must be a JSON string"}},
  };
  for (const Row& row : rows) {
    Problems problems;
    const SettingsFile file = parse_settings_file(
        std::string(R"({"format": "kavro-sp settings", "format_version": 1, "settings": )") + row.settings + "}",
        "s.json", problems);
    // Applying writes into the current record, so a known one is loaded first and no row depends
    // on the one before it.
    load_zeroed_record();
    apply_settings_file(file, "s.json", problems);
    // The whole list is compared, so an extra, missing or reordered problem fails the row.
    EXPECT_EQ(problems.lines, row.problems) << "line " << row.line;
  }
}

TEST(SettingsFile, ItsFormatAndVersionAreChecked) {
  struct Row {
    int line;
    const char* text;
    const char* problem;
  };
  const Row rows[] = {
      {__LINE__, "", "s.json: not valid JSON: "},
      {__LINE__, "{\"format\": ", "s.json: not valid JSON: "},
      {__LINE__, "[1, 2]", "s.json: not a settings file"},
      {__LINE__, "{\"settings\": {}}", "s.json: not a settings file"},
      {__LINE__, R"({"format": "kavro-sp diff", "format_version": 1})",
       "s.json: a \"kavro-sp diff\" file, not a \"kavro-sp settings\" file"},
      {__LINE__, R"({"format": "kavro-sp settings"})", "s.json: \"format_version\" is missing or not a whole number"},
      {__LINE__, R"({"format": "kavro-sp settings", "format_version": 2})",
       "s.json: format version 2 is newer than this reader knows (up to 1); a newer release reads it"},
      {__LINE__, R"({"format": "kavro-sp settings", "format_version": 0})", "s.json: format version 0 does not exist"},
      {__LINE__, R"({"format": "kavro-sp settings", "format_version": 1, "setings": {}})",
       "s.json: \"setings\": unknown member (did you mean \"settings\"?)"},
      {__LINE__, R"({"format": "kavro-sp settings", "format_version": 1, "record_bytes": {"reserved": "0011"}})",
       "s.json: \"record_bytes.reserved\": must be a string of 8 hexadecimal digits (the field's 4 bytes)"},
      {__LINE__, R"({"format": "kavro-sp settings", "format_version": 1, "record_bytes": {"reservd": "00000000"}})",
       "s.json: \"record_bytes.reservd\": no such field (did you mean \"reserved\"?)"},
  };
  for (const Row& row : rows) {
    Problems problems;
    parse_settings_file(row.text, "s.json", problems);
    // Exactly one problem is expected: a file refused for its format or version gets no further
    // complaints about its contents. The assertion also guards the index below.
    ASSERT_EQ(problems.lines.size(), 1u) << "line " << row.line;
    // rfind with position 0 can match only at the start, so this is a prefix test. The invalid
    // JSON rows need it because the parser's position and reason follow the prefix.
    EXPECT_EQ(problems.lines[0].rfind(row.problem, 0), 0u) << "line " << row.line << ": " << problems.lines[0];
  }
}

TEST(SettingsFile, ASyntaxErrorNeverQuotesWhatItRead) {
  // The three texts break off inside the password in different ways: a raw line feed in the
  // string, a value without quotes, and a text that ends before its closing quote.
  for (const char* text :
       {"{\"settings\": {\"wifi_password\": \"Pa55-Secret\n\"}}", "{\"settings\": {\"wifi_password\": Pa55-Secret}}",
        "{\"settings\": {\"wifi_password\": \"Pa55-Secret"}) {
    Problems problems;
    parse_settings_file(text, "s.json", problems);
    ASSERT_EQ(problems.lines.size(), 1u) << text;
    EXPECT_EQ(problems.lines[0].rfind("s.json: not valid JSON: parse error at line ", 0), 0u) << problems.lines[0];
    // Only the first characters are searched for, so a message that quoted just part of the value
    // would be caught as well.
    EXPECT_EQ(problems.lines[0].find("Pa55"), std::string::npos) << problems.lines[0];
  }
}

// Files that are no JSON by a rule RapidJSON's reader alone would let
// pass, or that nest too deep for any reader's stack.
TEST(SettingsFile, NoZeroByteNoLoneSurrogateNoDeepNesting) {
  // The head is 65 characters long, and the columns below count on from it: after {}} a zero byte
  // is at column 69. Changing the head shifts every expected column.
  const std::string head = R"({"format": "kavro-sp settings", "format_version": 1, "settings": )";
  struct Row {
    int line;
    std::string text;
    const char* problem;
  };
  // The reported place depends on when a fault is found. A lone second half is noticed once the
  // string is complete, so column 87 is just past its closing quote, while a lone first half is
  // reported at its backslash, column 80. Nesting is refused just after the 17th bracket, at
  // column 18. The row with 524288 brackets gives the same column, so the depth is checked during
  // reading and not after it.
  const Row rows[] = {
      {__LINE__, head + "{}}" + std::string(1, '\0') + "junk",
       "s.json: not valid JSON: parse error at line 1, column 69: a zero byte, which JSON never holds"},
      {__LINE__, head + R"({"pm_name": "a\udc00"}})",
       "s.json: not valid JSON: parse error at line 1, column 87: a string's \\u escape stands for half of a UTF-16 "
       "surrogate pair"},
      {__LINE__, head + R"({"pm_name": "a\ud800"}})",
       "s.json: not valid JSON: parse error at line 1, column 80: a \\u escape in a string is the first half of a "
       "UTF-16 surrogate pair without its second"},
      {__LINE__, head + "{\"pm_name\": \"caf\xE9\"}}",
       "s.json: not valid JSON: parse error at line 1, column 82: a string holds bytes that are not UTF-8"},
      // A lead byte last in the file: the reader's UTF-8 check takes the
      // bytes it announces before it looks, and none may lie past the text.
      {__LINE__, head + "{\"pm_name\": \"ab\xF0",
       "s.json: not valid JSON: parse error at line 1, column 81: a string holds bytes that are not UTF-8"},
      {__LINE__, head + "{\"p\xE4",
       "s.json: not valid JSON: parse error at line 1, column 69: a string holds bytes that are not UTF-8"},
      {__LINE__, std::string(kDeepestSettingsFile + 1, '[') + std::string(kDeepestSettingsFile + 1, ']'),
       "s.json: not valid JSON: parse error at line 1, column 18: nested deeper than 16 levels, which no settings "
       "file is"},
      {__LINE__, std::string(1 << 19, '['),
       "s.json: not valid JSON: parse error at line 1, column 18: nested deeper than 16 levels, which no settings "
       "file is"},
      {__LINE__, head + "{}} {}",
       "s.json: not valid JSON: parse error at line 1, column 70: more text after the end "
       "of the JSON value"},
  };
  for (const Row& row : rows) {
    Problems problems;
    parse_settings_file(row.text, "s.json", problems);
    EXPECT_EQ(problems.lines, std::vector<std::string>{row.problem}) << "line " << row.line;
  }
  // As deep as the limit is still JSON: a member the format does not have.
  const std::string deepest = std::string(kDeepestSettingsFile - 1, '[') + std::string(kDeepestSettingsFile - 1, ']');
  Problems problems;
  parse_settings_file(R"({"format": "kavro-sp settings", "format_version": 1, "extra": )" + deepest + "}", "s.json",
                      problems);
  EXPECT_EQ(problems.lines, std::vector<std::string>{"s.json: \"extra\": unknown member"});
}

// A file at the size limit may hold a hundred thousand problems: the first
// ones are listed, the rest counted, in every way a file can go wrong many
// times over.
TEST(SettingsFile, ManyProblemsAreListedUpToTheLimitAndCounted) {
  const std::string head = R"({"format": "kavro-sp settings", "format_version": 1, "settings": {)";
  // Builds count members joined by commas. Numbered names are all different, as in "timzone0": 1,
  // "timzone1": 1; without numbers the same key is repeated, which makes duplicates.
  const auto repeated = [](const std::string& member, std::size_t count, bool numbered) {
    std::string members;
    for (std::size_t i = 0; i < count; ++i) {
      members += (i == 0 ? "" : ", ") + std::string("\"") + member + (numbered ? std::to_string(i) : "") + "\": 1";
    }
    return members;
  };
  struct Row {
    int line;
    std::string text;
    std::string first;  // the first problem listed
    std::size_t unlisted;
  };
  // The first of 1000 equal keys is no problem, so the year row has 999. The extra row has only
  // one: without the format member the file is refused as a whole and its members are not looked
  // at.
  const Row rows[] = {
      {__LINE__, head + repeated("timzone", 1000, true) + "}}",
       "s.json: \"timzone0\": unknown key (did you mean \"timezone\"?)", 1000 - kListedFileProblems},
      {__LINE__, head + repeated("year", 1000, false) + "}}", "s.json: \"year\": given twice; each key may appear once",
       999 - kListedFileProblems},
      {__LINE__, "{" + repeated("extra", 1000, true) + "}",
       "s.json: not a settings file (it needs \"format\": \"kavro-sp settings\")", 0},
      {__LINE__,
       R"({"format": "kavro-sp settings", "format_version": 1, "record_bytes": {)" + repeated("reservd", 500, true) +
           "}}",
       "s.json: \"record_bytes.reservd0\": no such field (did you mean \"reserved\"?)", 500 - kListedFileProblems},
  };
  for (const Row& row : rows) {
    FileProblems problems;
    // This overload collects problems without the file's name and keeps the count of those beyond
    // the limit in unlisted. add_file_problems then puts the name in front and turns the count
    // into a closing line.
    parse_settings_file(row.text, problems);
    ASSERT_FALSE(problems.empty()) << "line " << row.line;
    EXPECT_EQ(problems.unlisted, row.unlisted) << "line " << row.line;
    Problems lines;
    add_file_problems(problems, "s.json", lines);
    EXPECT_EQ(lines.lines.front(), row.first) << "line " << row.line;
    // The one line beyond the limit is the count of the rest; it appears only when something was
    // left out.
    EXPECT_EQ(lines.lines.size(), row.unlisted > 0 ? kListedFileProblems + 1 : 1) << "line " << row.line;
    if (row.unlisted > 0) {
      EXPECT_EQ(lines.lines.back(), "s.json: " + std::to_string(row.unlisted) + " more problems, not listed")
          << "line " << row.line;
    }
  }
}

// show --json names its schema, and a file may name any schema there.
TEST(SettingsFile, TheSchemaMemberIsAnyString) {
  const std::string head = R"({"format": "kavro-sp settings", "format_version": 1, "$schema": )";
  // The value is not opened or compared with the host's own schema name, so even an empty string
  // is accepted.
  for (const char* schema : {R"("kavro-sp-settings-1.schema.json")", R"("file:///opt/kavro/schema.json")", R"("")"}) {
    Problems problems;
    parse_settings_file(head + schema + "}", "s.json", problems);
    EXPECT_TRUE(problems.empty()) << schema;
  }
  Problems problems;
  parse_settings_file(head + "1}", "s.json", problems);
  EXPECT_EQ(
      problems.lines,
      std::vector<std::string>{"s.json: \"$schema\": must be a JSON string: the name or address of the file's schema"});
}

// show says when fftscale's thousandths are not the whole story.
TEST(ExactnessNotes, OnlyAFloatThousandthsDoNotGiveIsNoted) {
  struct Row {
    int line;
    float stored;
    const char* note;  // "" for none
  };
  // What counts is whether a whole number of thousandths gives back the same float, not whether
  // the decimal is exact in binary. So -32.768, the lowest value 16 signed bits of thousandths
  // reach, has no note. -0 equals 0 in a comparison but has other bits, so it is noted.
  const Row rows[] = {
      {__LINE__, 0.25f, ""},
      {__LINE__, 0.0f, ""},
      {__LINE__, -32.768f, ""},
      {__LINE__, 0.2501f, "(the record holds the float 0.2501, which no whole number of thousandths gives)"},
      {__LINE__, 70.0f, "(the record holds the float 70, which no whole number of thousandths gives)"},
      {__LINE__, -0.0f, "(the record holds the float -0, which no whole number of thousandths gives)"},
      {__LINE__, std::nanf(""), "(the record holds the float nan, which no whole number of thousandths gives)"},
  };
  // The subtraction gives the setting's index only because find_setting points into the vector
  // that all_settings() returns. A pointer to a copy would make it undefined.
  const std::size_t fftscale = static_cast<std::size_t>(find_setting("fftscale") - all_settings().data());
  for (const Row& row : rows) {
    RecordImage image{};
    std::memcpy(image.data() + find_setting("fftscale")->offset, &row.stored, sizeof row.stored);
    load_record(image);
    const std::vector<std::string> notes = exactness_notes(current_record(), read_all_settings());
    ASSERT_EQ(notes.size(), all_settings().size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
      // Notes run parallel to the settings, one string each, and all but the one for fftscale must
      // be empty.
      EXPECT_EQ(notes[i], i == fftscale ? row.note : "") << "line " << row.line << ", " << all_settings()[i].key;
    }
    // The current record must be unchanged once the notes are made, because callers go on reading
    // it.
    EXPECT_EQ(line_of(current_record()), line_of(image)) << "line " << row.line << ": the record was not restored";
  }
}

}  // namespace
