// KAVRO_USBinterface.dll as a Windows host binds it: the name and ordinal of
// every export, and the module loaded by name from the DLL search path.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>
#include <string_view>

#include "KAVRO_USBinterface.h"
#include "kavro_exports.h"

namespace windows_host {

inline constexpr char kModuleName[] = "KAVRO_USBinterface.dll";

struct ExportName {
  WORD ordinal;
  const char* name;  // as the export table spells it
  const char* plain_name;
};

// Hosts bind these names and ordinals; neither may ever change. A 32-bit host
// sees the standard-call decoration (two one-word arguments: @8), a 64-bit
// host the plain name. The build writes them from the library's one list of
// its exports (kavro_exports.h).
#define KAVRO_EXPORT_NAME(ordinal, name, exported) ExportName{ordinal, exported, #name},
inline constexpr auto kExports = std::to_array<ExportName>({KAVRO_FOR_EACH_EXPORT(KAVRO_EXPORT_NAME)});
#undef KAVRO_EXPORT_NAME

// The ordinal of an export, by its plain name; a name that is not exported
// does not compile.
consteval WORD ordinal_of(std::string_view plain_name) {
  for (const ExportName& entry : kExports) {
    if (plain_name == entry.plain_name) return entry.ordinal;
  }
  throw "not an export of the library";
}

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

  // The exports as the header's function pointers (standard call on 32-bit
  // Windows), bound by ordinal as a host whose import library names
  // ordinals does.
  template <typename Function>
  Function bound(WORD ordinal) const {
    return function_cast<Function>(by_ordinal(ordinal));
  }
#define KAVRO_BOUND(function) bound<decltype(&function)>(ordinal_of(#function))
  decltype(&GetData) get_data() const { return KAVRO_BOUND(GetData); }
  decltype(&GetInt16Value) get_int16() const { return KAVRO_BOUND(GetInt16Value); }
  decltype(&GetInt32Value) get_int32() const { return KAVRO_BOUND(GetInt32Value); }
  decltype(&GetStringValue) get_string() const { return KAVRO_BOUND(GetStringValue); }
  decltype(&SetData) set_data() const { return KAVRO_BOUND(SetData); }
  decltype(&SetInt16Value) set_int16() const { return KAVRO_BOUND(SetInt16Value); }
  decltype(&SetInt32Value) set_int32() const { return KAVRO_BOUND(SetInt32Value); }
  decltype(&SetStringValue) set_string() const { return KAVRO_BOUND(SetStringValue); }
  decltype(&parseSP) parse() const { return KAVRO_BOUND(parseSP); }
#undef KAVRO_BOUND

 private:
  HMODULE module_;
};

}  // namespace windows_host
