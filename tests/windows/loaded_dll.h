// KAVRO_USBinterface.dll as a Windows host binds it: the name and ordinal of
// every export, and the module loaded by name from the DLL search path.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>

#include "KAVRO_USBinterface.h"

namespace windows_host {

inline constexpr char kModuleName[] = "KAVRO_USBinterface.dll";

struct ExportName {
  WORD ordinal;
  const char* name;  // as the export table spells it
  const char* plain_name;
};

// Hosts bind these names and ordinals; neither may ever change. A 32-bit host
// sees the standard-call decoration (two one-word arguments: @8), a 64-bit
// host the plain name.
inline constexpr std::array<ExportName, 9> kExports = {{
#if defined(_WIN64)
    {1, "GetData", "GetData"},
    {2, "GetInt16Value", "GetInt16Value"},
    {3, "GetInt32Value", "GetInt32Value"},
    {4, "GetStringValue", "GetStringValue"},
    {5, "SetData", "SetData"},
    {6, "SetInt16Value", "SetInt16Value"},
    {7, "SetInt32Value", "SetInt32Value"},
    {8, "SetStringValue", "SetStringValue"},
    {9, "parseSP", "parseSP"},
#else
    {1, "_GetData@8", "GetData"},
    {2, "_GetInt16Value@8", "GetInt16Value"},
    {3, "_GetInt32Value@8", "GetInt32Value"},
    {4, "_GetStringValue@8", "GetStringValue"},
    {5, "_SetData@8", "SetData"},
    {6, "_SetInt16Value@8", "SetInt16Value"},
    {7, "_SetInt32Value@8", "SetInt32Value"},
    {8, "_SetStringValue@8", "SetStringValue"},
    {9, "_parseSP@8", "parseSP"},
#endif
}};

// GetProcAddress hands out one generic function type; a host converts it to
// the export's own. Going through void (*)() keeps GCC from warning about a
// cast between unrelated function types, which is what this is meant to be.
template <typename Function>
Function function_cast(FARPROC address) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

inline bool module_loaded() { return GetModuleHandleA(kModuleName) != nullptr; }

// One LoadLibrary of the DLL by its name, released by FreeLibrary.
class LoadedDll {
 public:
  LoadedDll() : module_(LoadLibraryA(kModuleName)) {}
  ~LoadedDll() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  LoadedDll(const LoadedDll&) = delete;
  LoadedDll& operator=(const LoadedDll&) = delete;

  HMODULE module() const { return module_; }

  // Lets go of the module before the end of the scope, as a host unloading
  // it does; false if FreeLibrary failed.
  bool release() {
    const BOOL freed = FreeLibrary(module_);
    module_ = nullptr;
    return freed != FALSE;
  }

  FARPROC by_name(const char* name) const { return GetProcAddress(module_, name); }
  FARPROC by_ordinal(WORD ordinal) const { return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)); }

  // The nine exports as the header's function pointers (standard call on
  // 32-bit Windows), bound by ordinal as a host whose import library names
  // ordinals does.
  decltype(&GetData) get_data() const { return function_cast<decltype(&GetData)>(by_ordinal(1)); }
  decltype(&GetInt16Value) get_int16() const { return function_cast<decltype(&GetInt16Value)>(by_ordinal(2)); }
  decltype(&GetInt32Value) get_int32() const { return function_cast<decltype(&GetInt32Value)>(by_ordinal(3)); }
  decltype(&GetStringValue) get_string() const { return function_cast<decltype(&GetStringValue)>(by_ordinal(4)); }
  decltype(&SetData) set_data() const { return function_cast<decltype(&SetData)>(by_ordinal(5)); }
  decltype(&SetInt16Value) set_int16() const { return function_cast<decltype(&SetInt16Value)>(by_ordinal(6)); }
  decltype(&SetInt32Value) set_int32() const { return function_cast<decltype(&SetInt32Value)>(by_ordinal(7)); }
  decltype(&SetStringValue) set_string() const { return function_cast<decltype(&SetStringValue)>(by_ordinal(8)); }
  decltype(&parseSP) parse() const { return function_cast<decltype(&parseSP)>(by_ordinal(9)); }

 private:
  HMODULE module_;
};

}  // namespace windows_host
