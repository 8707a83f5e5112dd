// What every getter of a freshly loaded library answers: its record starts
// zeroed. For the hosts that load the library at run time and unload it
// again (dlopen on ELF platforms, LoadLibrary on Windows), each of which
// binds the exports its own way.
#pragma once

#include "KAVRO_USBinterface.h"

namespace host_support {

// The getters of one load of the library, as the header's function pointers.
struct LoadedGetters {
  decltype(&GetData) get_data;
  decltype(&GetInt16Value) get_int16;
  decltype(&GetInt32Value) get_int32;
  decltype(&GetStringValue) get_string;
};

// Expects, as GoogleTest failures, the zeroed record from GetData("version"),
// zero from every numeric key, an empty text from every text key and the
// all-zero settings line from GetData("store"), each answered exactly once.
void expect_fresh_record(const LoadedGetters& library);

}  // namespace host_support
