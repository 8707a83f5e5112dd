// The callbacks a host hands the library, recording what they are given.
// They call nothing in the library, so a host that links it, one that loads
// it with dlopen and a Windows host that loads the DLL with LoadLibrary all
// record through the same ones; each adds its own way of reporting a wrong
// answer on top.
#pragma once

#include <cstdint>

#include "KAVRO_USBinterface.h"

namespace host_support {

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

}  // namespace host_support
