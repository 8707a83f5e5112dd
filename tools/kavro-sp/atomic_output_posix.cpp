// The output rules of atomic_output.h on Linux and other POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>

#include "atomic_output.h"
#include "interrupt_cleanup.h"
#include "tool_error.h"

namespace kavro_sp {

namespace {

namespace fs = std::filesystem;

std::string system_message(int error) { return std::strerror(error); }

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw ToolError("cannot write " + path + ": " + why);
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

// /dev/stdout and its kin name a descriptor this process already holds:
// written through that descriptor, whatever it leads to, as a shell's
// redirection would. Replacing the name would replace a link in /dev or
// /proc, or fail with a misleading "Permission denied".
std::optional<int> standard_stream(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (path.compare(0, folder.size(), folder) != 0 || path.size() == folder.size()) continue;
    int fd = 0;
    for (std::size_t i = folder.size(); i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9' || fd > 100000) return std::nullopt;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return std::nullopt;
}

// Follows symbolic links to the file they name, which need not exist yet
// (a link to a file still to be written). The link itself stays.
fs::path followed(const std::string& path) {
  fs::path at(path);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(at.c_str(), target.data(), target.size());
    if (length < 0) fail(path, system_message(errno));
    target.resize(static_cast<std::size_t>(length));
    const fs::path next(target);
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  fail(path, "too many levels of symbolic links");
}

void write_in_place(const std::string& path, int fd, std::string_view bytes) {
  if (!write_all(fd, bytes)) fail(path, system_message(errno));
}

// A file no interrupt can leave behind: O_TMPFILE makes it without a name,
// and it gets one only for the moment before the rename. Where the file
// system has no O_TMPFILE, it is named from the start and the interrupt
// guard removes it.
struct Temporary {
  int fd = -1;
  bool unnamed = false;
  std::string name;  // its name in the folder, once it has one
};

std::string random_name(const fs::path& folder) {
  static std::mt19937_64 generator{std::random_device{}()};
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".kavro-sp-";
  for (int i = 0; i < 10; ++i) name += kLetters[generator() % (sizeof kLetters - 1)];
  return (folder / name).string();
}

Temporary create_temporary(const fs::path& folder, const std::string& path, TemporaryFileGuard& guard) {
  Temporary temporary;
#ifdef O_TMPFILE
  temporary.fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (temporary.fd >= 0) {
    temporary.unnamed = true;
    return temporary;
  }
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = random_name(folder);
    const InterruptsHeld held;
    temporary.fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (temporary.fd >= 0) {
      temporary.name = name;
      guard.arm(name);
      return temporary;
    }
    if (errno != EEXIST) break;
  }
  fail(path, system_message(errno));
}

// Gives the unnamed file its name in the folder and renames it over the
// target at once, interrupts held: the name exists for two system calls.
bool name_and_rename(Temporary& temporary, const fs::path& folder, const fs::path& target, TemporaryFileGuard& guard) {
  const InterruptsHeld held;
  if (temporary.unnamed) {
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(temporary.fd);
    for (int attempt = 0; attempt < 100 && temporary.name.empty(); ++attempt) {
      const std::string name = random_name(folder);
      // By the descriptor itself where the process may (root), else through
      // /proc; the first is the shorter moment.
      if (linkat(temporary.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
          linkat(AT_FDCWD, by_descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary.name = name;
        guard.arm(name);
      } else if (errno != EEXIST) {
        return false;
      }
    }
    if (temporary.name.empty()) return false;
  }
  if (rename(temporary.name.c_str(), target.c_str()) != 0) return false;
  guard.disarm();
  return true;
}

void remove_temporary(const Temporary& temporary, TemporaryFileGuard& guard) {
  const InterruptsHeld held;
  if (!temporary.name.empty()) unlink(temporary.name.c_str());
  guard.disarm();
}

// The mode, owner and group the new file gets: those of the file it
// replaces, or, for a new file, what any program creating it would give.
// The owner and group are kept where this process may set them (root may
// set both; an owner may set a group it belongs to).
void give_identity(int fd, const struct stat* existing) {
  if (existing != nullptr) {
    if (existing->st_uid != geteuid() || existing->st_gid != getegid()) {
      if (fchown(fd, existing->st_uid, existing->st_gid) != 0) {
        if (fchown(fd, static_cast<uid_t>(-1), existing->st_gid) != 0) {
          // Neither may be set: the file becomes this user's, as with any
          // program that writes a new file.
        }
      }
    }
    // After fchown, which clears the set-user-ID and set-group-ID bits.
    fchmod(fd, existing->st_mode & 07777);
    return;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, static_cast<mode_t>(0666 & ~mask));
}

void sync_folder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

void replace_regular(const std::string& path, const fs::path& target, const struct stat* existing,
                     std::string_view bytes) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  TemporaryFileGuard guard;
  Temporary temporary = create_temporary(folder, path, guard);

  const bool written = write_all(temporary.fd, bytes);
  int error = errno;
  bool complete = written;
  if (complete) {
    give_identity(temporary.fd, existing);
    complete = fsync(temporary.fd) == 0;
    error = errno;
  }
  if (complete) {
    complete = name_and_rename(temporary, folder, target, guard);
    error = errno;
  }
  close(temporary.fd);
  if (!complete) {
    remove_temporary(temporary, guard);
    fail(path, system_message(error));
  }
  // The rename is on disk only once the folder is.
  sync_folder(folder);
}

// Read-only as a user means it: root may write anything, so for root a
// file without any write permission counts as read-only.
bool read_only(const fs::path& target, const struct stat& status) {
  if (geteuid() == 0) return (status.st_mode & 0222) == 0;
  return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

}  // namespace

void write_output_file(const std::string& path, std::string_view bytes, const OutputOptions& options) {
  if (const std::optional<int> stream = standard_stream(path)) {
    std::fflush(stdout);
    write_in_place(path, *stream, bytes);
    return;
  }
  const fs::path target = followed(path);
  struct stat status {};
  if (stat(target.c_str(), &status) != 0) {
    if (errno != ENOENT) fail(path, system_message(errno));
    replace_regular(path, target, nullptr, bytes);
    return;
  }
  if (S_ISDIR(status.st_mode)) fail(path, "it is a directory");
  if (!S_ISREG(status.st_mode)) {
    // A device, a FIFO, a terminal, a socket: written as it is. No O_CREAT,
    // no O_TRUNC: it exists, and a device has nothing to truncate.
    const int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail(path, system_message(errno));
    const bool written = write_all(fd, bytes);
    const int error = errno;
    close(fd);
    if (!written) fail(path, system_message(error));
    return;
  }
  const bool is_the_input = options.input && options.input->device == static_cast<std::uint64_t>(status.st_dev) &&
                            options.input->inode == static_cast<std::uint64_t>(status.st_ino);
  check_replacement(path, options, is_the_input, read_only(target, status));
  replace_regular(path, target, &status, bytes);
}

}  // namespace kavro_sp
