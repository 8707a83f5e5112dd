// Loading and unloading the library as a host does: a fresh load starts from
// a zeroed record, and an unload really lets go of the old one.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "KAVRO_USBinterface.h"
#include "line/line_format.h"
#include "settings/field_tables.h"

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
  library.get_data("version", keep_text);
  ASSERT_NE(last_text, nullptr);
  for (std::size_t i = 0; i < kavro::kRecordSize; ++i) EXPECT_EQ(last_text[i], 0) << "record byte " << i;

  for (const auto& field : kavro::kInt16Fields) {
    int16_calls = 0;
    last_int16 = 0xFFFF;
    library.get_int16(std::string(field.key).c_str(), keep_int16);
    EXPECT_EQ(int16_calls, 1);
    EXPECT_EQ(last_int16, 0) << field.key;
  }
  for (const auto& field : kavro::kInt32Fields) {
    last_int32 = -1;
    library.get_int32(std::string(field.key).c_str(), keep_int32);
    EXPECT_EQ(last_int32, 0) << field.key;
  }
  for (const auto& field : kavro::kTextFields) {
    last_text = nullptr;
    library.get_string(std::string(field.key).c_str(), keep_text);
    ASSERT_NE(last_text, nullptr);
    EXPECT_STREQ(last_text, "") << field.key;
  }
  library.get_data("store", keep_text);
  EXPECT_EQ(std::string(last_text), "SP#" + std::string(kavro::kLineDigits, '0') + "\r\n");
}

TEST(Lifecycle, ExportsAreReachableByTheirPlainNames) {
  Library library;
  load(library);
  last_text = nullptr;
  library.set_data(nullptr, keep_text);
  EXPECT_STREQ(last_text, "HELLO");
  dlclose(library.handle);
}

TEST(Lifecycle, ReloadGivesAFreshZeroedRecord) {
  ASSERT_FALSE(still_loaded()) << "the test must be the library's only user";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("load " + std::to_string(round));
    Library library;
    load(library);
    expect_fresh(library);

    library.set_int16("year", 2026);
    library.set_int32("wifibaudrate", 115200);
    library.set_string("wifi_password", "secret");
    std::string line(kavro::kLinePrefix);
    line += std::string(kavro::kLineDigits, 'F');
    library.parse(line.c_str(), keep_text);
    EXPECT_STREQ(last_text, "OK");

    ASSERT_EQ(dlclose(library.handle), 0);
    EXPECT_FALSE(still_loaded()) << "dlclose left the library in memory";
  }
}

}  // namespace
