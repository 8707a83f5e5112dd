// A host linked against KAVRO_USBinterface.lib, the import library shipped
// beside the DLL, the way a host built with Microsoft's tools links it: the
// loader loads the DLL at start, and every import binds to the DLL's own
// export.
#include <gtest/gtest.h>

#include <iterator>

#include "support/host_callbacks.h"
#include "windows/loaded_dll.h"

namespace {

using windows_host::kExports;

template <typename Function>
FARPROC address_of(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The address each import was bound to, in the order of the export table.
// Taking the address of a dllimport function reads its import slot.
#define KAVRO_IMPORTED(ordinal, name, exported) address_of(&name),
const FARPROC kImported[] = {KAVRO_FOR_EACH_EXPORT(KAVRO_IMPORTED)};
#undef KAVRO_IMPORTED
static_assert(std::size(kImported) == kExports.size());

TEST(ImportLibrary, EveryImportIsBoundToTheDllsExport) {
  const HMODULE module = GetModuleHandleA(windows_host::kModuleName);
  ASSERT_NE(module, nullptr) << "the DLL was not loaded with the program";
  for (std::size_t i = 0; i < kExports.size(); ++i) {
    SCOPED_TRACE(kExports[i].name);
    EXPECT_NE(kImported[i], nullptr);
    EXPECT_EQ(kImported[i], GetProcAddress(module, kExports[i].name));
  }
}

using host_support::calls;

TEST(ImportLibrary, CallsThroughTheImportsReachTheLibrary) {
  host_support::reset_calls();
  SetData(nullptr, host_support::record_text);
  EXPECT_STREQ(calls().text, "HELLO");

  SetInt16Value("year", 2027);
  host_support::reset_calls();
  GetInt16Value("year", host_support::record_int16);
  EXPECT_EQ(calls().int16_calls, 1);
  EXPECT_EQ(calls().int16_value, 2027);
}

}  // namespace
