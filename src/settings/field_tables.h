// The keys of the settings record: which field each name reaches, how it
// crosses the boundary, and in which order the accessors test them.
//
// These tables are the one place a key is defined. The accessors walk them,
// and the tests, the fuzzers and the kavro-sp tool read them instead of
// repeating keys, offsets or widths. The layout itself lives in
// settings_record.h; offsets and widths here are taken from it.
//
// The tables are inline variables, so the library holds exactly one of each
// and a row's address identifies its field (the text accessors rely on it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings_record.h"

namespace kavro {

// How a field of the 16-bit accessors is stored and how they convert it.
enum class NumericKind : std::uint8_t {
  Unsigned8,         // zero-extended on reading, low 8 bits kept on writing
  Signed8,           // sign-extended on reading, low 8 bits kept on writing
  Bits16,            // a plain 16-bit pattern, unchanged both ways
  FloatThousandths,  // a single-precision float, crossing as thousandths
};

// The bytes a field of each kind takes in the record, for checking the
// tables as they are compiled.
consteval std::size_t stored_width(NumericKind kind) {
  switch (kind) {
    case NumericKind::Unsigned8:
    case NumericKind::Signed8:
      return 1;
    case NumericKind::Bits16:
      return 2;
    case NumericKind::FloatThousandths:
      return sizeof(float);
  }
  return 0;
}

// The groups a host shows the settings in; the accessors ignore them.
enum class FieldGroup : std::uint8_t {
  Device,
  Clock,
  SerialLinks,
  Measurement,
  RealTimeClock,
  Ntp,
  Mqtt,
  Wifi,
};

struct FieldGroupName {
  FieldGroup group;
  std::string_view name;
};

// In the order a host lists them.
inline constexpr FieldGroupName kFieldGroups[] = {
    {FieldGroup::Device, "device"},
    {FieldGroup::Clock, "clock and time zone"},
    {FieldGroup::SerialLinks, "serial links"},
    {FieldGroup::Measurement, "measurement and FFT"},
    {FieldGroup::RealTimeClock, "real-time clock"},
    {FieldGroup::Ntp, "NTP"},
    {FieldGroup::Mqtt, "MQTT"},
    {FieldGroup::Wifi, "Wi-Fi"},
};

// A row of the 16-bit accessors' table.
struct NumericField {
  std::string_view key;
  std::size_t offset;
  std::size_t width;  // bytes in the record
  NumericKind kind;
  FieldGroup group;
  std::string_view description;
};

// A row of the 32-bit accessors' table: a plain 32-bit pattern, unchanged
// both ways.
struct Int32Field {
  std::string_view key;
  std::size_t offset;
  std::size_t width;  // bytes in the record
  FieldGroup group;
  std::string_view description;
};

struct TextField {
  std::string_view key;
  std::size_t offset;
  std::size_t width;  // bytes, the terminating NUL included
  FieldGroup group;
  bool secret;  // never shown or logged unless the user asks for it
  std::string_view description;
};

#define KAVRO_FIELD_AT(member) offsetof(SettingsRecord, member)
#define KAVRO_WIDTH_OF(member) sizeof(SettingsRecord::member)

// Each row's description is what the device's documentation of the record
// says the field holds, in its words and no more: where it names only the
// setting ("device setting \"dm\""), so does the row.

// GetInt16Value and SetInt16Value, in the order both test their keys. Two
// keys leave record order, as the device's own firmware lists them:
// "vibpnts" comes after the FFT settings and "mqtt_port" comes last.
inline constexpr NumericField kInt16Fields[] = {
    {"version", KAVRO_FIELD_AT(version), KAVRO_WIDTH_OF(version), NumericKind::Unsigned8, FieldGroup::Device,
     "version number"},
    {"timezone", KAVRO_FIELD_AT(timezone), KAVRO_WIDTH_OF(timezone), NumericKind::Signed8, FieldGroup::Clock,
     "time zone"},
    {"dRate", KAVRO_FIELD_AT(dRate), KAVRO_WIDTH_OF(dRate), NumericKind::Bits16, FieldGroup::Measurement,
     "rate setting \"dRate\""},
    {"year", KAVRO_FIELD_AT(year), KAVRO_WIDTH_OF(year), NumericKind::Bits16, FieldGroup::Clock, "clock: year"},
    {"month", KAVRO_FIELD_AT(month), KAVRO_WIDTH_OF(month), NumericKind::Unsigned8, FieldGroup::Clock, "clock: month"},
    {"day", KAVRO_FIELD_AT(day), KAVRO_WIDTH_OF(day), NumericKind::Unsigned8, FieldGroup::Clock, "clock: day"},
    {"hour", KAVRO_FIELD_AT(hour), KAVRO_WIDTH_OF(hour), NumericKind::Unsigned8, FieldGroup::Clock, "clock: hour"},
    {"minute", KAVRO_FIELD_AT(minute), KAVRO_WIDTH_OF(minute), NumericKind::Unsigned8, FieldGroup::Clock,
     "clock: minute"},
    {"dm", KAVRO_FIELD_AT(dm), KAVRO_WIDTH_OF(dm), NumericKind::Bits16, FieldGroup::Device, "device setting \"dm\""},
    {"nQ", KAVRO_FIELD_AT(nQ), KAVRO_WIDTH_OF(nQ), NumericKind::Bits16, FieldGroup::Device, "device setting \"nQ\""},
    {"rtcctrim", KAVRO_FIELD_AT(rtcctrim), KAVRO_WIDTH_OF(rtcctrim), NumericKind::Bits16, FieldGroup::RealTimeClock,
     "real-time-clock trim"},
    {"rtccadj", KAVRO_FIELD_AT(rtccadj), KAVRO_WIDTH_OF(rtccadj), NumericKind::Bits16, FieldGroup::RealTimeClock,
     "real-time-clock adjustment"},
    {"fftWnd", KAVRO_FIELD_AT(fftWnd), KAVRO_WIDTH_OF(fftWnd), NumericKind::Unsigned8, FieldGroup::Measurement,
     "FFT window setting"},
    {"fftsamps", KAVRO_FIELD_AT(fftsamps), KAVRO_WIDTH_OF(fftsamps), NumericKind::Unsigned8, FieldGroup::Measurement,
     "FFT samples setting"},
    {"fftlog", KAVRO_FIELD_AT(fftlog), KAVRO_WIDTH_OF(fftlog), NumericKind::Unsigned8, FieldGroup::Measurement,
     "FFT log setting"},
    {"fftplotlines", KAVRO_FIELD_AT(fftplotlines), KAVRO_WIDTH_OF(fftplotlines), NumericKind::Unsigned8,
     FieldGroup::Measurement, "FFT plot lines setting"},
    {"fftscale", KAVRO_FIELD_AT(fftscale), KAVRO_WIDTH_OF(fftscale), NumericKind::FloatThousandths,
     FieldGroup::Measurement, "FFT scale"},
    {"fftfreq", KAVRO_FIELD_AT(fftfreq), KAVRO_WIDTH_OF(fftfreq), NumericKind::Bits16, FieldGroup::Measurement,
     "FFT frequency setting"},
    {"fftaxis", KAVRO_FIELD_AT(fftaxis), KAVRO_WIDTH_OF(fftaxis), NumericKind::Unsigned8, FieldGroup::Measurement,
     "FFT axis setting"},
    {"fftrate", KAVRO_FIELD_AT(fftrate), KAVRO_WIDTH_OF(fftrate), NumericKind::Unsigned8, FieldGroup::Measurement,
     "FFT rate setting"},
    {"vibpnts", KAVRO_FIELD_AT(vibpnts), KAVRO_WIDTH_OF(vibpnts), NumericKind::Bits16, FieldGroup::Measurement,
     "vibration points"},
    {"ntp_port", KAVRO_FIELD_AT(ntp_port), KAVRO_WIDTH_OF(ntp_port), NumericKind::Bits16, FieldGroup::Ntp, "NTP port"},
    {"mqtt_interval", KAVRO_FIELD_AT(mqtt_interval), KAVRO_WIDTH_OF(mqtt_interval), NumericKind::Bits16,
     FieldGroup::Mqtt, "MQTT interval"},
    {"mqtt_msg", KAVRO_FIELD_AT(mqtt_msg), KAVRO_WIDTH_OF(mqtt_msg), NumericKind::Unsigned8, FieldGroup::Mqtt,
     "MQTT message setting"},
    {"wifi_update", KAVRO_FIELD_AT(wifi_update), KAVRO_WIDTH_OF(wifi_update), NumericKind::Unsigned8, FieldGroup::Wifi,
     "Wi-Fi update setting"},
    {"mqtt_port", KAVRO_FIELD_AT(mqtt_port), KAVRO_WIDTH_OF(mqtt_port), NumericKind::Bits16, FieldGroup::Mqtt,
     "MQTT port"},
};

// GetInt32Value and SetInt32Value, in the order both test their keys.
inline constexpr Int32Field kInt32Fields[] = {
    {"ubloxbaudrate", KAVRO_FIELD_AT(ubloxbaudrate), KAVRO_WIDTH_OF(ubloxbaudrate), FieldGroup::SerialLinks,
     "baud rate of the u-blox GPS receiver's serial link"},
    {"wifibaudrate", KAVRO_FIELD_AT(wifibaudrate), KAVRO_WIDTH_OF(wifibaudrate), FieldGroup::SerialLinks,
     "baud rate of the Wi-Fi module's serial link"},
};

// GetStringValue and SetStringValue, in the order both test their keys.
inline constexpr TextField kTextFields[] = {
    {"pm_name", KAVRO_FIELD_AT(pm_name), KAVRO_WIDTH_OF(pm_name), FieldGroup::Device, false, "the device's name"},
    {"mqtt_host", KAVRO_FIELD_AT(mqtt_host), KAVRO_WIDTH_OF(mqtt_host), FieldGroup::Mqtt, false, "MQTT broker"},
    {"mqtt_topic", KAVRO_FIELD_AT(mqtt_topic), KAVRO_WIDTH_OF(mqtt_topic), FieldGroup::Mqtt, false, "MQTT topic"},
    {"ntp_host", KAVRO_FIELD_AT(ntp_host), KAVRO_WIDTH_OF(ntp_host), FieldGroup::Ntp, false, "NTP server"},
    {"wifi_name", KAVRO_FIELD_AT(wifi_name), KAVRO_WIDTH_OF(wifi_name), FieldGroup::Wifi, false, "Wi-Fi network name"},
    {"wifi_password", KAVRO_FIELD_AT(wifi_password), KAVRO_WIDTH_OF(wifi_password), FieldGroup::Wifi, true,
     "Wi-Fi password"},
};

#undef KAVRO_FIELD_AT
#undef KAVRO_WIDTH_OF

// A record member that does not match its row's kind would be read and
// written with the wrong width, spilling into its neighbours.
consteval std::size_t numeric_fields_not_fitting_their_kind() {
  std::size_t misfits = 0;
  for (const NumericField& field : kInt16Fields) {
    if (field.width != stored_width(field.kind)) ++misfits;
  }
  for (const Int32Field& field : kInt32Fields) {
    if (field.width != sizeof(std::uint32_t)) ++misfits;
  }
  return misfits;
}
static_assert(numeric_fields_not_fitting_their_kind() == 0, "every numeric field's member fits its kind");

// The two keys GetData answers. "version" hands over the record's raw image
// (byte 0 is the version setting, the first key of the 16-bit table, which
// the 16-bit accessors reach under the same name); "store" builds the
// settings line, which GetStringValue answers as well.
inline constexpr std::string_view kRawRecordKey = "version";
inline constexpr std::string_view kSettingsLineKey = "store";

// Every name that reaches something, each once: the keys of the three tables
// in their order, then "store". Loops over every key read this list.
inline constexpr auto kEveryKey = [] {
  std::array<std::string_view, std::size(kInt16Fields) + std::size(kInt32Fields) + std::size(kTextFields) + 1> keys{};
  std::size_t next = 0;
  for (const NumericField& field : kInt16Fields) keys[next++] = field.key;
  for (const Int32Field& field : kInt32Fields) keys[next++] = field.key;
  for (const TextField& field : kTextFields) keys[next++] = field.key;
  keys[next] = kSettingsLineKey;
  return keys;
}();

// The accessors stop at the first key that matches, which reaches the same
// field as testing every key only while no name is listed twice.
static_assert(
    [] {
      for (std::size_t i = 0; i < kEveryKey.size(); ++i) {
        for (std::size_t j = i + 1; j < kEveryKey.size(); ++j) {
          if (kEveryKey[i] == kEveryKey[j]) return false;
        }
      }
      return true;
    }(),
    "no key is listed twice");
static_assert(kInt16Fields[0].key == kRawRecordKey, "the raw record's key is the version setting's");

// The widest text field, for the library's own NUL-terminated copies.
inline constexpr std::size_t kWidestTextField = [] {
  std::size_t widest = 0;
  for (const TextField& field : kTextFields) widest = field.width > widest ? field.width : widest;
  return widest;
}();

// The longest key; a name longer than this matches nothing, so key matching
// never has to read further into a host's text.
inline constexpr std::size_t kLongestKey = [] {
  std::size_t longest = 0;
  for (const std::string_view key : kEveryKey) longest = key.size() > longest ? key.size() : longest;
  return longest;
}();

}  // namespace kavro
