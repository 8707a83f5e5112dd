// Loading and unloading the library as a host does: a fresh load starts from
// a zeroed record, and an unload really lets go of the old one.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "KAVRO_USBinterface.h"
#include "kavro_exports.h"
#include "line/line_format.h"
#include "support/fresh_record.h"
#include "support/host_callbacks.h"

#ifndef KAVRO_LIBRARY_PATH
#error "KAVRO_LIBRARY_PATH names the library under test"
#endif

namespace {

// The library and every export in its list, resolved by the plain name a
// host on an ELF platform binds; each member is named after its export.
struct Library {
  void* handle = nullptr;
#define KAVRO_EXPORT_POINTER(ordinal, name, exported) decltype(&::name) name = nullptr;
  KAVRO_FOR_EACH_EXPORT(KAVRO_EXPORT_POINTER)
#undef KAVRO_EXPORT_POINTER
};

template <typename Function>
void resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  ASSERT_NE(function, nullptr) << name << ": " << dlerror();
}

void load(Library& library) {
  library.handle = dlopen(KAVRO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library.handle, nullptr) << dlerror();
#define KAVRO_RESOLVE(ordinal, name, exported) resolve(library.handle, exported, library.name);
  KAVRO_FOR_EACH_EXPORT(KAVRO_RESOLVE)
#undef KAVRO_RESOLVE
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
  library.SetData(nullptr, record_text);
  EXPECT_STREQ(calls().text, "HELLO");
  dlclose(library.handle);
}

// The library's file name carries the header's version (a host's loader
// reaches it through the SONAME link libKAVRO_USBinterface.so.1).
TEST(Lifecycle, TheLibraryFileIsNamedWithTheHeadersVersion) {
  EXPECT_EQ(std::filesystem::path(KAVRO_LIBRARY_PATH).filename().string(),
            std::string("libKAVRO_USBinterface.so.") + KAVRO_USBINTERFACE_VERSION);
}

TEST(Lifecycle, ReloadGivesAFreshZeroedRecord) {
  ASSERT_FALSE(still_loaded()) << "the test must be the library's only user";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("load " + std::to_string(round));
    Library library;
    load(library);
    host_support::expect_fresh_record(
        {library.GetData, library.GetInt16Value, library.GetInt32Value, library.GetStringValue});

    library.SetInt16Value("year", 2026);
    library.SetInt32Value("wifibaudrate", 115200);
    library.SetStringValue("wifi_password", "secret");
    std::string line(kavro::kLinePrefix);
    line += std::string(kavro::kLineDigits, 'F');
    reset_calls();
    library.parseSP(line.c_str(), record_text);
    EXPECT_STREQ(calls().text, "OK");

    ASSERT_EQ(dlclose(library.handle), 0);
    EXPECT_FALSE(still_loaded()) << "dlclose left the library in memory";
  }
}

}  // namespace
