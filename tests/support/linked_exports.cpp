/*
 * Fetches the record's address through GetData; the result is null when no callback came, because
 * the reset cleared it.
 */
#include "support/linked_exports.h"

#include <string>

#include "settings/field_tables.h"

namespace host_support {

const unsigned char* ask_raw_record() {
  reset_calls();
  GetData(std::string(kavro::kRawRecordKey).c_str(), record_text);
  return reinterpret_cast<const unsigned char*>(calls().text);
}

}  // namespace host_support
