// The callbacks a host hands the library, recording what they are given, and
// the record as GetData("version") hands it out. Both the tests and the fuzz
// targets drive the library through these; each adds its own way of
// reporting a wrong answer on top.
#pragma once

#include <array>
#include <cstdint>

#include "KAVRO_USBinterface.h"
#include "settings/settings_record.h"

namespace host_callbacks {

using RecordBytes = std::array<unsigned char, kavro::kRecordSize>;

// What the callbacks saw since the last reset_calls().
struct Calls {
  int int16_calls = 0;
  int int32_calls = 0;
  int text_calls = 0;
  std::uint16_t int16_value = 0;
  std::int32_t int32_value = 0;
  const char* text = nullptr;

  int total() const { return int16_calls + int32_calls + text_calls; }
};

Calls& calls();
void reset_calls();

void KAVRO_CALL record_int16(std::uint16_t value);
void KAVRO_CALL record_int32(std::int32_t value);
void KAVRO_CALL record_text(const char* text);

// Resets the calls and asks GetData("version") for the record; what it
// answered (how often, and the address) is left in calls() for the caller
// to judge.
const unsigned char* ask_raw_record();

// A copy of the kRecordSize bytes at `raw`.
RecordBytes copy_record(const unsigned char* raw);

}  // namespace host_callbacks
