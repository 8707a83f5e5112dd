#include "support/host_callbacks.h"

#include <cstring>

namespace host_callbacks {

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
  calls().text = text;
}

const unsigned char* ask_raw_record() {
  reset_calls();
  GetData("version", record_text);
  return reinterpret_cast<const unsigned char*>(calls().text);
}

RecordBytes copy_record(const unsigned char* raw) {
  RecordBytes bytes{};
  std::memcpy(bytes.data(), raw, bytes.size());
  return bytes;
}

}  // namespace host_callbacks
