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
#include "settings/field_tables.h"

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

const char* last_text;
void KAVRO_CALL keep_text(const char* text) { last_text = text; }
int int16_calls;
std::uint16_t last_int16;
void KAVRO_CALL keep_int16(std::uint16_t value) {
  ++int16_calls;
  last_int16 = value;
}
std::int32_t last_int32;
void KAVRO_CALL keep_int32(std::int32_t value) { last_int32 = value; }

void expect_fresh(const Library& library) {
  last_text = nullptr;
  library.GetData("version", keep_text);
  ASSERT_NE(last_text, nullptr);
  for (std::size_t i = 0; i < kavro::kRecordSize; ++i) EXPECT_EQ(last_text[i], 0) << "record byte " << i;

  for (const auto& field : kavro::kInt16Fields) {
    int16_calls = 0;
    last_int16 = 0xFFFF;
    library.GetInt16Value(std::string(field.key).c_str(), keep_int16);
    EXPECT_EQ(int16_calls, 1);
    EXPECT_EQ(last_int16, 0) << field.key;
  }
  for (const auto& field : kavro::kInt32Fields) {
    last_int32 = -1;
    library.GetInt32Value(std::string(field.key).c_str(), keep_int32);
    EXPECT_EQ(last_int32, 0) << field.key;
  }
  for (const auto& field : kavro::kTextFields) {
    last_text = nullptr;
    library.GetStringValue(std::string(field.key).c_str(), keep_text);
    ASSERT_NE(last_text, nullptr);
    EXPECT_STREQ(last_text, "") << field.key;
  }
  library.GetData("store", keep_text);
  EXPECT_EQ(std::string(last_text), "SP#" + std::string(kavro::kLineDigits, '0') + "\r\n");
}

TEST(Lifecycle, ExportsAreReachableByTheirPlainNames) {
  Library library;
  load(library);
  last_text = nullptr;
  library.SetData(nullptr, keep_text);
  EXPECT_STREQ(last_text, "HELLO");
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
    expect_fresh(library);

    library.SetInt16Value("year", 2026);
    library.SetInt32Value("wifibaudrate", 115200);
    library.SetStringValue("wifi_password", "secret");
    std::string line(kavro::kLinePrefix);
    line += std::string(kavro::kLineDigits, 'F');
    library.parseSP(line.c_str(), keep_text);
    EXPECT_STREQ(last_text, "OK");

    ASSERT_EQ(dlclose(library.handle), 0);
    EXPECT_FALSE(still_loaded()) << "dlclose left the library in memory";
  }
}

}  // namespace
