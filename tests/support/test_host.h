// A host for the tests of a library they link: shortcuts to the record, the
// settings line and the getters through the exports, as GoogleTest checks
// that the library answered, over the shared callbacks and reference line.
#pragma once

#include <cstdint>
#include <string>

#include "KAVRO_USBinterface.h"
#include "line/line_format.h"
#include "settings/settings_record.h"
#include "support/host_callbacks.h"
#include "support/linked_exports.h"
#include "support/reference_line.h"

namespace test_host {

// The callbacks, their recorder, RecordBytes and the reference line codec:
// the ones the fuzz targets use too.
using namespace host_support;

// The record as the host sees it through GetData("version").
const unsigned char* raw_record();
RecordBytes record_snapshot();

// Replaces the record through parseSP and asserts the line was accepted.
void load_record(const RecordBytes& bytes);
void zero_record();

// The settings line the library builds now (GetData("store")).
std::string settings_line();

// A record with a different, non-zero value in every byte.
RecordBytes patterned_record();

// The parse answer for `line`: "OK", "NOK", or "" when no callback came.
std::string parse(const char* line);

std::uint16_t get_int16(const char* key);
std::int32_t get_int32(const char* key);
std::string get_string(const char* key);

}  // namespace test_host
