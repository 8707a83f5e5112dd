// The nine exports. Each checks its pointers, finds its field through the
// tables, calls the host's callback at most once and returns; nothing here
// throws, allocates or does I/O.
#include <cstdint>

#include "KAVRO_USBinterface.h"
#include "boundary/host_key.h"
#include "line/settings_line.h"
#include "settings/field_lookup.h"
#include "settings/numeric_access.h"
#include "settings/text_access.h"

namespace {

constexpr char kAnswerOk[] = "OK";
constexpr char kAnswerNotOk[] = "NOK";
constexpr char kAnswerHello[] = "HELLO";

// Rebuilds the line from the record on each request, so it carries every setter call made so far.
// The pointer leads to the one shared buffer: a host that keeps the text must copy it before
// "store" is asked for again, through GetData or GetStringValue.
const char* build_settings_line() {
  kavro::EncodeSettingsLine(kavro::settings_record, kavro::StoreText);
  return kavro::StoreText;
}

}  // namespace

extern "C" {

KAVRO_API(void) GetData(const char* key, TextCallback callback) {
  const std::string_view name = kavro::host_key(key);
  if (callback == nullptr) return;
  if (name == kavro::kRawRecordKey) {
    // This is the live record itself, not a copy and not text: zero bytes may occur anywhere in
    // it, so a host has to read it by its 272-byte size.
    callback(reinterpret_cast<const char*>(&kavro::settings_record));
  } else if (name == kavro::kSettingsLineKey) {
    callback(build_settings_line());
  }
}

KAVRO_API(void) GetInt16Value(const char* key, Int16Callback callback) {
  if (callback == nullptr) return;
  // An unknown or null key finds no row, and the callback is then not called at all.
  if (const auto* field = kavro::find_field(kavro::kInt16Fields, kavro::host_key(key))) {
    callback(kavro::read_int16(*field));
  }
}

KAVRO_API(void) GetInt32Value(const char* key, Int32Callback callback) {
  if (callback == nullptr) return;
  if (const auto* field = kavro::find_field(kavro::kInt32Fields, kavro::host_key(key))) {
    callback(kavro::read_int32(*field));
  }
}

KAVRO_API(void) GetStringValue(const char* key, TextCallback callback) {
  if (callback == nullptr) return;
  const std::string_view name = kavro::host_key(key);
  if (const auto* field = kavro::find_field(kavro::kTextFields, name)) {
    callback(kavro::text_for_host(*field));
  } else if (name == kavro::kSettingsLineKey) {
    callback(build_settings_line());
  }
}

KAVRO_API(void) SetData(const char* /*key: never read*/, TextCallback callback) {
  if (callback != nullptr) callback(kAnswerHello);
}

KAVRO_API(void) SetInt16Value(const char* key, int16_t value) {
  if (const auto* field = kavro::find_field(kavro::kInt16Fields, kavro::host_key(key))) {
    // The cast keeps the bit pattern: -5 for "timezone" becomes 0xFFFB, is stored as 0xFB and
    // reads back as -5, while 300 for "month" keeps only 0x2C, 44.
    kavro::write_int16(*field, static_cast<std::uint16_t>(value));
  }
}

KAVRO_API(void) SetInt32Value(const char* key, int32_t value) {
  if (const auto* field = kavro::find_field(kavro::kInt32Fields, kavro::host_key(key))) {
    kavro::write_int32(*field, value);
  }
}

KAVRO_API(void) SetStringValue(const char* key, const char* value) {
  if (const auto* field = kavro::find_field(kavro::kTextFields, kavro::host_key(key))) {
    kavro::write_text(*field, value);
  }
}

KAVRO_API(void) parseSP(const char* line, TextCallback callback) {
  // A host that passes no callback still has its line applied; it only
  // gives up hearing the outcome.
  const bool accepted = line != nullptr && kavro::DecodeSettingsLine(line, kavro::settings_record);
  // Answered after decoding, so a callback that reads settings already sees the new ones; after
  // "NOK" the record is unchanged.
  if (callback != nullptr) callback(accepted ? kAnswerOk : kAnswerNotOk);
}

}  // extern "C"
