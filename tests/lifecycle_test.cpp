// Loading and unloading the library as a host does: a fresh load starts from
// a zeroed record, and an unload really lets go of the old one.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "KAVRO_USBinterface.h"
#include "line/line_format.h"
#include "support/fresh_record.h"
#include "support/host_callbacks.h"

#ifndef KAVRO_LIBRARY_PATH
#error "KAVRO_LIBRARY_PATH names the library under test"
#endif

namespace {

struct Library {
  void* handle = nullptr;
  decltype(&GetData) get_data = nullptr;
  decltype(&GetInt16Value) get_int16 = nullptr;
  decltype(&GetInt32Value) get_int32 = nullptr;
  decltype(&GetStringValue) get_string = nullptr;
  decltype(&SetInt16Value) set_int16 = nullptr;
  decltype(&SetInt32Value) set_int32 = nullptr;
  decltype(&SetStringValue) set_string = nullptr;
  decltype(&SetData) set_data = nullptr;
  decltype(&parseSP) parse = nullptr;
};

template <typename Function>
void resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  ASSERT_NE(function, nullptr) << name << ": " << dlerror();
}

void load(Library& library) {
  library.handle = dlopen(KAVRO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library.handle, nullptr) << dlerror();
  resolve(library.handle, "GetData", library.get_data);
  resolve(library.handle, "GetInt16Value", library.get_int16);
  resolve(library.handle, "GetInt32Value", library.get_int32);
  resolve(library.handle, "GetStringValue", library.get_string);
  resolve(library.handle, "SetInt16Value", library.set_int16);
  resolve(library.handle, "SetInt32Value", library.set_int32);
  resolve(library.handle, "SetStringValue", library.set_string);
  resolve(library.handle, "SetData", library.set_data);
  resolve(library.handle, "parseSP", library.parse);
}

bool still_loaded() {
  void* probe = dlopen(KAVRO_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (probe != nullptr) dlclose(probe);
  return probe != nullptr;
}

using host_support::calls;
using host_support::record_text;
using host_support::reset_calls;

TEST(Lifecycle, ExportsAreReachableByTheirPlainNames) {
  Library library;
  load(library);
  reset_calls();
  library.set_data(nullptr, record_text);
  EXPECT_STREQ(calls().text, "HELLO");
  dlclose(library.handle);
}

TEST(Lifecycle, ReloadGivesAFreshZeroedRecord) {
  ASSERT_FALSE(still_loaded()) << "the test must be the library's only user";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("load " + std::to_string(round));
    Library library;
    load(library);
    host_support::expect_fresh_record({library.get_data, library.get_int16, library.get_int32, library.get_string});

    library.set_int16("year", 2026);
    library.set_int32("wifibaudrate", 115200);
    library.set_string("wifi_password", "secret");
    std::string line(kavro::kLinePrefix);
    line += std::string(kavro::kLineDigits, 'F');
    reset_calls();
    library.parse(line.c_str(), record_text);
    EXPECT_STREQ(calls().text, "OK");

    ASSERT_EQ(dlclose(library.handle), 0);
    EXPECT_FALSE(still_loaded()) << "dlclose left the library in memory";
  }
}

}  // namespace
