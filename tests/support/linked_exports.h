// What a host linked against the library asks it through the exports, for
// the tests and the fuzz targets alike.
#pragma once

#include "support/host_callbacks.h"

namespace host_support {

// Resets the calls and asks GetData("version") for the record; what it
// answered (how often, and the address) is left in calls() for the caller
// to judge.
const unsigned char* ask_raw_record();

}  // namespace host_support
