/*
 * Builds the schema as text by walking the settings list and the record fields, so a key added to
 * the library's tables appears without a change here. The small helpers write single members or
 * one setting's object into a shared layout, which nests by calls: each open_object() or
 * open_array() must be matched by a close(), and a container inside an object needs its member
 * name written first. The finished text is taken once the root is closed.
 */
#include "host/settings_schema.h"

#include <string>

#include "host/json_format.h"
#include "host/json_text.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"
#include "host/text_output.h"
#include "host/value_reading.h"

namespace kavro_host {

namespace {

constexpr std::string_view kDraft = "https://json-schema.org/draft/2020-12/schema";

// The written form of text_escapes.h: any character but a backslash and
// the zero byte, or \\, \" or \xNN of any byte but zero, which the library
// would take for the text's end.
constexpr std::string_view kWrittenForm =
    "^(?:[^\\\\\\u0000]|\\\\[\\\\\"]|\\\\x(?:0[1-9A-Fa-f]|[1-9A-Fa-f][0-9A-Fa-f]))*$";

// For values that are JSON strings. member() itself is given finished JSON, such as false or a
// bare number, so text has to be quoted before it gets there.
void quoted_member(JsonLayout& json, std::string_view name, std::string_view text) {
  json.member(name, json_quoted(text));
}

void number_member(JsonLayout& json, std::string_view name, std::int64_t number) {
  json.member(name, std::to_string(number));
}

std::string place_text(std::size_t offset, std::size_t width) {
  return std::to_string(width) + (width == 1 ? " byte" : " bytes") + " at offset " + std::to_string(offset) +
         " of the record";
}

// Writes into the object that is open, so a plain text and the string branch of a secret share the
// same rules.
void text_members(JsonLayout& json, const Setting& setting) {
  quoted_member(json, "type", "string");
  // Four characters per byte is the length of \xNN: a field of 33 bytes allows 132 characters.
  number_member(json, "maxLength", static_cast<std::int64_t>(4 * setting.width));
  quoted_member(json, "pattern", kWrittenForm);
}

// The caller must have written the member name already. The object opened here is closed by the
// last line, whichever branch runs.
void setting_schema(JsonLayout& json, const Setting& setting) {
  json.open_object();
  std::string description = std::string(setting.description) + "; " + kind_text(setting) + ", ";
  if (setting.kind == SettingKind::Text) {
    description += "at most " + std::to_string(longest_text(setting)) +
                   " bytes after unescaping (\\xNN is one byte, \\\\ a backslash); " +
                   place_text(setting.offset, setting.width);
  } else {
    description += range_text(setting) + "; " + place_text(setting.offset, setting.width);
  }
  if (setting.secret) description += "; {\"masked\": true} keeps the secret the record holds";
  quoted_member(json, "description", description);
  // The x-kavro members are no JSON Schema keywords; they carry the record layout for programs and
  // do not affect validation.
  quoted_member(json, "x-kavro-kind", kind_name(setting.kind));
  number_member(json, "x-kavro-offset", static_cast<std::int64_t>(setting.offset));
  number_member(json, "x-kavro-width", static_cast<std::int64_t>(setting.width));
  if (setting.kind != SettingKind::Text) {
    // The limits follow from the kind alone, so settings of one kind share the same minimum and
    // maximum.
    const ValueRange range = range_of(setting.kind);
    quoted_member(json, "type", "integer");
    number_member(json, "minimum", range.lowest);
    number_member(json, "maximum", range.highest);
  } else if (!setting.secret) {
    text_members(json, setting);
  } else {
    // A secret is either a string or the masked object. One value cannot be both types, so oneOf
    // never fails through a double match.
    json.member("oneOf");
    json.open_array();
    json.open_object();
    text_members(json, setting);
    json.close();
    json.open_object();
    // The reference must keep the name under which $defs defines the object at the end of the
    // schema.
    quoted_member(json, "$ref", "#/$defs/masked");
    json.close();
    // Ends the array; the close() after the branches ends the setting itself.
    json.close();
  }
  json.close();
}

}  // namespace

std::string settings_schema_json() {
  JsonLayout json;
  json.open_object();
  quoted_member(json, "$schema", kDraft);
  quoted_member(json, "title", std::string(kSettingsFormat) + ", format version " + std::to_string(kFormatVersion));
  quoted_member(json, "description",
                "The settings of a KAVRO device as kavro-sp show --json writes them and set --from reads them: "
                "a patch, so every member but format and format_version may be left out. Beyond this schema, "
                "a text's limit is in bytes after unescaping, a whole number has no fraction or exponent, and "
                "no member may be given twice.");
  quoted_member(json, "type", "object");
  // Only the two format members are required, so a file with no settings at all still passes.
  json.member("required");
  json.open_array();
  json.value(json_quoted(kFormatMember));
  json.value(json_quoted(kFormatVersionMember));
  json.close();

  json.member("properties");
  json.open_object();
  // Has to be listed, because the root allows no additional members and would otherwise reject a
  // file that names its schema.
  json.member(kSchemaMember);
  json.open_object();
  quoted_member(json, "description", "The name or address of this schema, for editors; any text is read.");
  quoted_member(json, "type", "string");
  json.close();
  json.member(kFormatMember);
  json.open_object();
  json.member("const", json_quoted(kSettingsFormat));
  json.close();
  json.member(kFormatVersionMember);
  json.open_object();
  // Written without quotes, so the version must be a number; the same digits as a string do not
  // match.
  json.member("const", std::to_string(kFormatVersion));
  json.close();

  json.member(kSettingsMember);
  json.open_object();
  quoted_member(json, "description",
                "Every setting by its key, in the form set takes; a key left out keeps its value.");
  quoted_member(json, "type", "object");
  json.member("properties");
  json.open_object();
  for (const Setting& setting : all_settings()) {
    json.member(setting.key);
    setting_schema(json, setting);
  }
  json.close();
  // Makes a mistyped key an error in the editor, where it would otherwise pass unnoticed.
  json.member("additionalProperties", "false");
  json.close();

  json.member(kRecordBytesMember);
  json.open_object();
  quoted_member(json, "description",
                "Fields written byte for byte before the settings, as the hexadecimal digits of the settings "
                "line: the reserved bytes, and fields no setting carries exactly.");
  quoted_member(json, "type", "object");
  json.member("properties");
  json.open_object();
  for (const RecordField& field : record_fields()) {
    json.member(field.name);
    json.open_object();
    // The null setting marks the reserved bytes, which have no key to be described by.
    quoted_member(json, "description",
                  (field.setting == nullptr ? std::string("The reserved bytes, which no key reaches: ")
                                            : "The bytes of " + std::string(field.name) + "'s field: ") +
                      place_text(field.offset, field.width) + ".");
    quoted_member(json, "type", "string");
    // The lengths as well as the pattern: some validators let $ match
    // before a final line end.
    number_member(json, "minLength", static_cast<std::int64_t>(2 * field.width));
    // Two digits per byte, with both limits equal: a field of 4 bytes takes exactly 8 digits.
    number_member(json, "maxLength", static_cast<std::int64_t>(2 * field.width));
    quoted_member(json, "pattern", "^[0-9A-Fa-f]*$");
    json.close();
  }
  json.close();
  json.member("additionalProperties", "false");
  json.close();
  // Ends the root's properties, so the next member applies to the whole file and not to the record
  // bytes.
  json.close();
  json.member("additionalProperties", "false");

  json.member("$defs");
  json.open_object();
  json.member("masked");
  json.open_object();
  quoted_member(json, "description", "A secret left out of the file: the record keeps its own.");
  quoted_member(json, "type", "object");
  json.member("properties");
  json.open_object();
  json.member(kMaskedMember);
  json.open_object();
  // Together with required below, this accepts {"masked": true} alone: false fails the constant
  // and an empty object lacks the member.
  json.member("const", "true");
  json.close();
  json.close();
  json.member("required");
  json.open_array();
  json.value(json_quoted(kMaskedMember));
  json.close();
  json.member("additionalProperties", "false");
  // From the inside out, these end the masked definition, $defs and the root.
  json.close();
  json.close();
  json.close();
  return json.text();
}

}  // namespace kavro_host
