/*
 * Finds the version of the interface library in use by starting from the address of GetData and
 * asking the system which module holds it. On Windows the version then comes from that file's
 * version resource; elsewhere it is cut from the file's name. A lookup that fails gives an empty
 * string rather than an error.
 */
#include "library_version.h"

#include <filesystem>
#include <system_error>

#include "KAVRO_USBinterface.h"

#ifdef _WIN32
#include <vector>

#include "serial/windows_api.h"
#else
#include <dlfcn.h>
#endif

namespace kavro_sp {

#ifdef _WIN32

std::string loaded_library_version() {
  // GetData is imported, so its address lies in the DLL itself.
  HMODULE module = nullptr;
  // The reference count is left unchanged, so the handle needs no FreeLibrary.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&GetData)), &module)) {
    return "";
  }
  std::vector<wchar_t> path(32768);
  const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  // A length equal to the buffer's size means the path was cut short.
  if (length == 0 || length >= path.size()) return "";

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.data(), &ignored);
  if (size == 0) return "";
  std::vector<unsigned char> info(size);
  if (!GetFileVersionInfoW(path.data(), 0, size, info.data())) return "";
  void* block = nullptr;
  UINT block_size = 0;
  if (!VerQueryValueW(info.data(), L"\\", &block, &block_size) || block_size < sizeof(VS_FIXEDFILEINFO)) return "";
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

#else

std::string loaded_library_version() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&GetData), &info) == 0 || info.dli_fname == nullptr) return "";
  std::error_code error;
  // Following the links turns the loader's libKAVRO_USBinterface.so.1 into the real file, whose
  // name can carry all four parts.
  const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, error);
  if (error) return "";
  const std::string name = file.filename().string();
  const std::string stem = "libKAVRO_USBinterface.so.";
  if (name.rfind(stem, 0) != 0) return "";
  const std::string version = name.substr(stem.size());
  // Only a full four-part version counts; "so.1" alone says too little.
  std::size_t dots = 0;
  for (const char c : version) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return "";
    }
  }
  return dots == 3 ? version : "";
}

#endif

}  // namespace kavro_sp
