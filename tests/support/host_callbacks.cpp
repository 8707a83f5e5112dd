/*
 * Keeps one recorder for the whole program, in which each callback raises its own count and
 * overwrites the last value.
 */
#include "support/host_callbacks.h"

namespace host_support {

Calls& calls() {
  static Calls seen;
  return seen;
}

void reset_calls() { calls() = Calls{}; }

void KAVRO_CALL record_int16(std::uint16_t value) {
  ++calls().int16_calls;
  calls().int16_value = value;
}

void KAVRO_CALL record_int32(std::int32_t value) {
  ++calls().int32_calls;
  calls().int32_value = value;
}

void KAVRO_CALL record_text(const char* text) {
  ++calls().text_calls;
  // Only the pointer is kept, so the text must still be alive when it is read.
  calls().text = text;
}

}  // namespace host_support
