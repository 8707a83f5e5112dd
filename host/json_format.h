// The JSON files kavro-sp writes and reads. Each names its format and the
// format's version, so that a later kavro-sp reads older files and this one
// refuses a newer file with a clear message instead of misreading it.
//
// A settings file:
//   {"$schema": "kavro-sp-settings-1.schema.json",
//    "format": "kavro-sp settings", "format_version": 1,
//    "settings": {"version": 7, ..., "pm_name": "FM-0001", ...,
//                 "wifi_password": {"masked": true}},
//    "record_bytes": {"reserved": "00000000"}}
// settings: every key, in the form set takes (numbers as JSON integers,
// fftscale in thousandths, texts as strings in the written form of
// text_escapes.h). A masked secret is the object {"masked": true}, which no
// value can be. record_bytes: the fields the settings do not carry exactly,
// as the hexadecimal digits of the line (see record_image.h): always the
// reserved bytes, and any field whose bytes its setting does not reproduce.
// $schema: the file name of the JSON Schema of this format version
// (settings_schema.h), which an editor finds beside the file or by its own
// settings; a reader takes any string there, since a user may point it
// elsewhere.
//
// The keys document ("kavro-sp keys"): {"keys": [...]}, one object per key
// in show's order, with "key", "kind" (in words, as the key list prints it),
// "kind_name" (for programs: "unsigned8", "signed8", "bits16",
// "thousandths", "bits32" or "text"), "group", "offset" and "width" in the
// record, "longest_bytes" for a text or "lowest" and "highest" for a
// number, "secret" and "description".
#pragma once

#include <string_view>

namespace kavro_host {

inline constexpr std::string_view kFormatMember = "format";
inline constexpr std::string_view kFormatVersionMember = "format_version";

inline constexpr std::string_view kSettingsFormat = "kavro-sp settings";
inline constexpr std::string_view kDiffFormat = "kavro-sp diff";
inline constexpr std::string_view kKeysFormat = "kavro-sp keys";

// The version this kavro-sp writes, and the newest it reads.
inline constexpr int kFormatVersion = 1;

inline constexpr std::string_view kSettingsMember = "settings";
inline constexpr std::string_view kRecordBytesMember = "record_bytes";
inline constexpr std::string_view kMaskedMember = "masked";
inline constexpr std::string_view kSchemaMember = "$schema";

// The schema's file name, as kavro-sp installs it and show --json names it.
inline constexpr std::string_view kSettingsSchemaName = "kavro-sp-settings-1.schema.json";

}  // namespace kavro_host
