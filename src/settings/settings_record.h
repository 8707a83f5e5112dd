// The device's settings record: 272 bytes, laid out byte for byte as it
// travels in the settings line. Its offsets, widths and byte order are a wire
// format shared with the device, so every one of them is checked here at
// compile time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kavro {

// Multi-byte fields are little-endian on the wire; the record is used in
// place, so the library only builds for little-endian machines (x86, the
// device's own hosts).
static_assert(std::endian::native == std::endian::little,
              "the settings record is little-endian in memory and on the wire");

#pragma pack(push, 1)
struct SettingsRecord {
  std::uint8_t version;
  std::int8_t timezone;
  std::uint16_t dRate;
  std::uint32_t ubloxbaudrate;
  std::uint32_t wifibaudrate;
  std::uint16_t year;
  std::uint8_t month;
  std::uint8_t day;
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint16_t dm;
  std::uint16_t nQ;
  std::uint16_t rtcctrim;
  std::uint16_t rtccadj;
  std::uint16_t vibpnts;
  std::uint8_t fftWnd;
  std::uint8_t fftsamps;
  std::uint8_t fftlog;
  std::uint8_t fftplotlines;
  float fftscale;
  std::uint16_t fftfreq;
  std::uint8_t fftaxis;
  std::uint8_t fftrate;
  char pm_name[20];
  std::uint8_t reserved[4];  // reached by no key; travels through untouched
  char ntp_host[30];
  std::uint16_t ntp_port;
  char mqtt_host[30];
  std::uint16_t mqtt_port;
  std::uint16_t mqtt_interval;
  std::uint8_t mqtt_msg;
  std::uint8_t wifi_update;
  char mqtt_topic[100];
  char wifi_name[20];
  char wifi_password[20];
};
#pragma pack(pop)

inline constexpr std::size_t kRecordSize = 272;

static_assert(sizeof(SettingsRecord) == kRecordSize);
static_assert(sizeof(float) == 4, "fftscale is an IEEE 754 single");
static_assert(offsetof(SettingsRecord, version) == 0);
static_assert(offsetof(SettingsRecord, timezone) == 1);
static_assert(offsetof(SettingsRecord, dRate) == 2);
static_assert(offsetof(SettingsRecord, ubloxbaudrate) == 4);
static_assert(offsetof(SettingsRecord, wifibaudrate) == 8);
static_assert(offsetof(SettingsRecord, year) == 12);
static_assert(offsetof(SettingsRecord, month) == 14);
static_assert(offsetof(SettingsRecord, day) == 15);
static_assert(offsetof(SettingsRecord, hour) == 16);
static_assert(offsetof(SettingsRecord, minute) == 17);
static_assert(offsetof(SettingsRecord, dm) == 18);
static_assert(offsetof(SettingsRecord, nQ) == 20);
static_assert(offsetof(SettingsRecord, rtcctrim) == 22);
static_assert(offsetof(SettingsRecord, rtccadj) == 24);
static_assert(offsetof(SettingsRecord, vibpnts) == 26);
static_assert(offsetof(SettingsRecord, fftWnd) == 28);
static_assert(offsetof(SettingsRecord, fftsamps) == 29);
static_assert(offsetof(SettingsRecord, fftlog) == 30);
static_assert(offsetof(SettingsRecord, fftplotlines) == 31);
static_assert(offsetof(SettingsRecord, fftscale) == 32);
static_assert(offsetof(SettingsRecord, fftfreq) == 36);
static_assert(offsetof(SettingsRecord, fftaxis) == 38);
static_assert(offsetof(SettingsRecord, fftrate) == 39);
static_assert(offsetof(SettingsRecord, pm_name) == 40);
static_assert(offsetof(SettingsRecord, reserved) == 60);
static_assert(offsetof(SettingsRecord, ntp_host) == 64);
static_assert(offsetof(SettingsRecord, ntp_port) == 94);
static_assert(offsetof(SettingsRecord, mqtt_host) == 96);
static_assert(offsetof(SettingsRecord, mqtt_port) == 126);
static_assert(offsetof(SettingsRecord, mqtt_interval) == 128);
static_assert(offsetof(SettingsRecord, mqtt_msg) == 130);
static_assert(offsetof(SettingsRecord, wifi_update) == 131);
static_assert(offsetof(SettingsRecord, mqtt_topic) == 132);
static_assert(offsetof(SettingsRecord, wifi_name) == 232);
static_assert(offsetof(SettingsRecord, wifi_password) == 252);

// The one record of the loaded library. Static storage, so it is zero at
// load; the exports are the only code that touches it.
extern SettingsRecord settings_record;

}  // namespace kavro
