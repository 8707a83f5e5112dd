// The output rules of atomic_output.h on Windows: a device name (NUL, CON,
// COM7, \\.\...) is written in place; a read-only file (the read-only
// attribute) is refused unless forced and keeps the attribute; the
// replacement is one MoveFileExW.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <random>
#include <system_error>

#include "atomic_output.h"
#include "interrupt_cleanup.h"
#include "serial/windows_api.h"
#include "tool_error.h"
#include "utf8_arguments.h"

namespace kavro_sp {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw ToolError("cannot write " + path + ": " + why);
}

std::string windows_message(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const int chunk = bytes.size() > 65536 ? 65536 : static_cast<int>(bytes.size());
    const int written = _write(fd, bytes.data(), static_cast<unsigned int>(chunk));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The names Windows keeps for devices in every folder, with or without an
// extension ("NUL", "nul.txt", "COM7"), and the device namespace.
bool names_a_device(const fs::path& path) {
  const std::wstring text = path.wstring();
  if (text.rfind(L"\\\\.\\", 0) == 0 || text.rfind(L"//./", 0) == 0) return true;
  std::wstring stem = path.stem().wstring();
  for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(c));
  for (const wchar_t* device : {L"NUL", L"CON", L"PRN", L"AUX", L"CONIN$", L"CONOUT$"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) && stem[3] >= L'1' &&
         stem[3] <= L'9';
}

void write_in_place(const std::string& path, const fs::path& device, std::string_view bytes) {
  const int fd = _wopen(device.c_str(), _O_WRONLY | _O_BINARY);
  if (fd < 0) fail(path, std::strerror(errno));
  const bool written = write_all(fd, bytes);
  const int error = errno;
  _close(fd);
  if (!written) fail(path, std::strerror(error));
}

std::wstring random_name(const fs::path& folder) {
  static std::mt19937_64 generator{std::random_device{}()};
  constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring name = L".kavro-sp-";
  for (int i = 0; i < 10; ++i) name += kLetters[generator() % (std::size(kLetters) - 1)];
  return (folder / name).wstring();
}

void replace_regular(const std::string& path, const fs::path& target, DWORD existing_attributes,
                     std::string_view bytes) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  TemporaryFileGuard guard;
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = random_name(folder);
    fd = _wopen(temporary.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) fail(path, std::strerror(errno));
  guard.arm(temporary.string());

  const bool written = write_all(fd, bytes) && _commit(fd) == 0;
  const int error = errno;
  const bool closed = _close(fd) == 0;
  auto remove_temporary = [&] {
    DeleteFileW(temporary.c_str());
    guard.disarm();
  };
  if (!written || !closed) {
    remove_temporary();
    fail(path, std::strerror(written ? errno : error));
  }

  // MoveFileExW will not replace a read-only file; a forced replacement
  // lifts the attribute for the move and gives it to the new file.
  const bool was_read_only =
      existing_attributes != INVALID_FILE_ATTRIBUTES && (existing_attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (was_read_only)
    SetFileAttributesW(target.c_str(), existing_attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // WRITE_THROUGH returns only once the new name is on disk.
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD move_error = GetLastError();
    if (was_read_only) SetFileAttributesW(target.c_str(), existing_attributes);
    remove_temporary();
    fail(path, windows_message(move_error));
  }
  guard.disarm();
  if (was_read_only) SetFileAttributesW(target.c_str(), GetFileAttributesW(target.c_str()) | FILE_ATTRIBUTE_READONLY);
}

}  // namespace

void write_output_file(const std::string& path, std::string_view bytes, const OutputOptions& options) {
  // The names scripts use on every system for the standard streams: written
  // through the stream, never created as a file in a folder "\\dev".
  if (path == "/dev/stdout" || path == "/dev/stderr") {
    const int fd = path == "/dev/stdout" ? 1 : 2;
    std::fflush(fd == 1 ? stdout : stderr);
    _setmode(fd, _O_BINARY);
    if (!write_all(fd, bytes)) fail(path, std::strerror(errno));
    return;
  }
  const fs::path target = path_of(path);
  if (names_a_device(target)) {
    write_in_place(path, target, bytes);
    return;
  }
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) fail(path, "it is a directory");
    std::error_code ignored;
    const bool is_the_input =
        options.input && !options.input->path.empty() && fs::equivalent(path_of(options.input->path), target, ignored);
    check_replacement(path, options, is_the_input, (attributes & FILE_ATTRIBUTE_READONLY) != 0);
  }
  replace_regular(path, target, attributes, bytes);
}

}  // namespace kavro_sp
