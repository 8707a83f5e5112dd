/*
 * Collects the arguments as UTF-8 and turns UTF-8 names into paths. On Windows the constructor
 * splits the wide command line and converts each piece; elsewhere, or when that yields nothing, it
 * copies argv.
 */
#include "utf8_arguments.h"

#ifdef _WIN32
#include "serial/windows_api.h"
// serial/windows_api.h first: shellapi.h needs the types of windows.h.
#include <shellapi.h>
#endif

namespace kavro_sp {

namespace {

#ifdef _WIN32
std::string utf8_of(const wchar_t* wide) {
  // The length includes the terminator because of the -1: "ab" gives 3, an empty text 1, a failure
  // 0.
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return "";
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.pop_back();  // the terminator WideCharToMultiByte counted
  return text;
}
#endif

}  // namespace

std::filesystem::path path_of(const std::string& utf8_name) {
#ifdef _WIN32
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8_name.data(), static_cast<int>(utf8_name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8_name.data(), static_cast<int>(utf8_name.size()), wide.data(), length);
  return std::filesystem::path(wide);
#else
  return std::filesystem::path(utf8_name);
#endif
}

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  int wide_count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wide_count)) {
    for (int i = 0; i < wide_count; ++i) arguments_.push_back(utf8_of(wide[i]));
    LocalFree(wide);
  }
#endif
  if (arguments_.empty()) arguments_.assign(argv, argv + argc);
  // Taken only once arguments_ is complete, since growing the vector could move the strings and
  // leave earlier pointers dangling.
  for (const std::string& argument : arguments_) pointers_.push_back(argument.c_str());
}

}  // namespace kavro_sp
