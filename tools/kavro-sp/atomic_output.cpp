#include "atomic_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tool_error.h"
#include "utf8_arguments.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "windows_api.h"

#include <random>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace kavro_sp {

namespace {

namespace fs = std::filesystem;

std::string system_message(int error) { return std::strerror(error); }

#ifdef _WIN32

// Windows has no mkstemp: try random names until one is created anew.
int create_temporary(const fs::path& folder, const fs::path& stem, fs::path& created) {
  std::random_device seed;
  std::mt19937 generator(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    created = folder / fs::path(stem).concat(std::to_string(generator() % 1000000u));
    const int fd = _wopen(created.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const int chunk = bytes.size() > 65536 ? 65536 : static_cast<int>(bytes.size());
    const int written = _write(fd, bytes.data(), static_cast<unsigned int>(chunk));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool flush_to_disk(int fd) { return _commit(fd) == 0; }
int close_file(int fd) { return _close(fd); }
void keep_permissions(int /*fd*/, const fs::path& /*target*/) {}

// Older runtimes implement std::filesystem::rename with _wrename, which
// refuses an existing target; MoveFileExW replaces it in one step, and
// WRITE_THROUGH returns only once the new name is on disk.
std::error_code move_into_place(const fs::path& from, const fs::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

#else

int create_temporary(const fs::path& folder, const fs::path& stem, fs::path& created) {
  std::string name = (folder / fs::path(stem).concat("XXXXXX")).string();
  const int fd = mkstemp(name.data());
  created = name;
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool flush_to_disk(int fd) { return fsync(fd) == 0; }
int close_file(int fd) { return close(fd); }

// rename(2) replaces the target in one step: a reader opens the old file or
// the new one.
std::error_code move_into_place(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

// mkstemp makes the file private. A replaced file keeps the permissions it
// had; a new one gets those any program writing it would give it.
void keep_permissions(int fd, const fs::path& target) {
  struct stat existing {};
  if (stat(target.c_str(), &existing) == 0) {
    fchmod(fd, existing.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, static_cast<mode_t>(0666 & ~mask));
  }
}

#endif

}  // namespace

void replace_file_atomically(const std::string& path, std::string_view bytes) {
  const fs::path target = path_of(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const fs::path stem = fs::path(".").concat(target.filename().native()).concat(".kavro-sp-");

  fs::path temporary;
  const int fd = create_temporary(folder, stem, temporary);
  if (fd < 0) throw ToolError("cannot write " + path + ": " + system_message(errno));

  keep_permissions(fd, target);
  const bool written = write_all(fd, bytes) && flush_to_disk(fd);
  const int write_error = errno;
  const bool closed = close_file(fd) == 0;
  if (!written || !closed) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw ToolError("cannot write " + path + ": " + system_message(written ? errno : write_error));
  }

  if (const std::error_code error = move_into_place(temporary, target)) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw ToolError("cannot write " + path + ": " + error.message());
  }
}

void write_standard_output(std::string_view bytes, bool binary) {
#ifdef _WIN32
  if (binary) {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
  }
#else
  (void)binary;
#endif
  const bool complete = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (!complete || std::fflush(stdout) != 0) {
    throw ToolError("cannot write to standard output: " + system_message(errno));
  }
}

}  // namespace kavro_sp
