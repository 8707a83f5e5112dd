/*
 * Reads a named file or standard input in two ways. load_settings_from has scan_input feed the
 * input to a LogScanner in chunks, then hands the report to the host library and tells the
 * notices; read_settings_file takes in a whole settings file up to a size limit. Both platform
 * branches offer the same small set of descriptor functions, so scan_input is written once.
 * Standard input is announced and prepared before its first byte is read.
 */
#include "input_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "host/host_error.h"
#include "host/json_input.h"
#include "messages.h"
#include "standard_input.h"
#include "utf8_arguments.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavro_sp {

using kavro_host::Error;
using kavro_host::LogScanner;

namespace {

std::string system_message(int error) { return std::strerror(error); }

#ifdef _WIN32

using Descriptor = int;
constexpr Descriptor kStandardInput = 0;

int read_some(Descriptor fd, char* buffer, std::size_t size) {
  return _read(fd, buffer, static_cast<unsigned int>(size));
}

Descriptor open_for_reading(const std::string& path) { return _wopen(path_of(path).c_str(), _O_RDONLY | _O_BINARY); }

void close_descriptor(Descriptor fd) { _close(fd); }

struct Kind {
  bool open = true;
  bool directory = false;
  bool regular = false;
};

Kind kind_of(Descriptor fd) {
  struct _stat64 status {};
  if (_fstat64(fd, &status) != 0) return {false, false, false};
  return {true, (status.st_mode & _S_IFMT) == _S_IFDIR, (status.st_mode & _S_IFMT) == _S_IFREG};
}

void prepare_standard_input() {
  // Text mode would turn CR LF into LF and stop at a Ctrl-Z.
  _setmode(_fileno(stdin), _O_BINARY);
}

// With device and inode left at 0, the path alone tells files apart here; standard input has no
// path and so gets no identity.
std::optional<FileIdentity> identity_of(Descriptor /*fd*/, const std::string& path) {
  if (path == "-") return std::nullopt;
  return FileIdentity{0, 0, path};
}

#else

using Descriptor = int;
constexpr Descriptor kStandardInput = STDIN_FILENO;

// A signal can interrupt the call with EINTR before any byte arrives, and the read is then tried
// again. Otherwise 0 means the end, and a negative result leaves the reason in errno.
long read_some(Descriptor fd, char* buffer, std::size_t size) {
  while (true) {
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

Descriptor open_for_reading(const std::string& path) {
  while (true) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

void close_descriptor(Descriptor fd) { close(fd); }

struct Kind {
  bool open = true;
  bool directory = false;
  bool regular = false;
};

Kind kind_of(Descriptor fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return {false, false, false};
  return {true, S_ISDIR(status.st_mode), S_ISREG(status.st_mode)};
}

void prepare_standard_input() {}

// Device and inode identify the file behind a redirection too, so "< line.txt" and the name
// line.txt give the same pair, though the path is empty for standard input.
std::optional<FileIdentity> identity_of(Descriptor fd, const std::string& path) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                      path == "-" ? std::string() : path};
}

#endif

// Closes a file this reader opened, however the scan ends.
struct ClosedOnReturn {
  Descriptor fd;
  // False for standard input, which this reader did not open and leaves open.
  bool owned;
  ~ClosedOnReturn() {
    if (owned) close_descriptor(fd);
  }
};

}  // namespace

ScannedInput scan_input(const std::string& path, LinePick pick) {
  ScannedInput input;
  const bool standard = path == "-";
  input.name = standard ? "standard input" : path;

  Descriptor fd = kStandardInput;
  if (standard) {
    announce_terminal_input();
    prepare_standard_input();
  } else {
#ifdef _WIN32
    // Windows will not open a folder for reading at all, and says only
    // "Permission denied" when asked to.
    std::error_code ignored;
    if (std::filesystem::is_directory(path_of(path), ignored)) {
      throw Error(input.name + " is a directory, not a settings line or a device log");
    }
#endif
    fd = open_for_reading(path);
    if (fd < 0) throw Error("cannot open " + input.name + ": " + system_message(errno));
  }
  const ClosedOnReturn closer{fd, !standard};

  const Kind kind = kind_of(fd);
  if (!kind.open) throw Error(input.name + " is closed; give a FILE or a settings line on standard input");
  if (kind.directory) throw Error(input.name + " is a directory, not a settings line or a device log");
  input.regular_file = kind.regular;
  input.identity = identity_of(fd, path);

  // A log named or redirected from a file is scanned whole, but the same log through a pipe with
  // LinePick::First stops at the first good line, so the report then covers just the part read.
  const bool to_the_end = kind.regular || pick == LinePick::Last;
  LogScanner scanner(to_the_end ? LogScanner::Until::End : LogScanner::Until::FirstGoodLine);
  std::vector<char> buffer(kReadChunk);
  while (true) {
    const auto got = read_some(fd, buffer.data(), buffer.size());
    if (got < 0) {
      // Saved at once, because building the message may call functions that change errno.
      const int error = errno;
      if (error == EISDIR) throw Error(input.name + " is a directory, not a settings line or a device log");
      throw Error("cannot read " + input.name + ": " + system_message(error));
    }
    // Zero bytes mean the end of the input, which the scanner is told through finish. When feed
    // returns false instead, the loop ends without it.
    if (got == 0) {
      scanner.finish();
      break;
    }
    if (!scanner.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
  }
  input.report = scanner.report();
  return input;
}

LoadedInput load_settings_from(const std::string& path, LinePick pick, bool offers_last) {
  const ScannedInput scanned = scan_input(path, pick);
  std::vector<std::string> notices;
  kavro_host::load_scanned_line(scanned.report, scanned.name, pick, notices);
  if (offers_last && pick == LinePick::First && scanned.report.different_lines > 1) {
    notices.emplace_back("--last takes the newest");
  }
  tell(notices);
  LoadedInput loaded;
  loaded.name = scanned.name;
  loaded.regular_file = scanned.regular_file;
  loaded.identity = scanned.identity;
  // The count is unsigned, so an input without lines must give 0 rather than wrap; five lines give
  // 4.
  loaded.other_lines = scanned.report.lines > 0 ? scanned.report.lines - 1 : 0;
  return loaded;
}

std::string input_name(const std::string& path) { return path == "-" ? "standard input" : path; }

namespace {

// Up to `limit` + 1 bytes of `stream`, so that a longer input is seen.
std::string read_bounded(std::istream& stream, std::size_t limit) {
  std::string text;
  char buffer[65536];
  // A short last chunk sets failbit but still has a gcount, so it is appended before the next read
  // yields 0: 70000 bytes come as 65536 and 4464. Chunks are added whole while the text is not
  // above `limit`, so it can pass the limit by up to 65536 bytes.
  while (text.size() <= limit && stream.read(buffer, sizeof buffer).gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(stream.gcount()));
  }
  return text;
}

}  // namespace

std::string read_settings_file(const std::string& path) {
  std::string text;
  if (path == "-") {
    announce_terminal_input();
    prepare_standard_input();
    text = read_bounded(std::cin, kavro_host::kLongestSettingsFile);
    // Reaching the end sets eofbit and failbit, which is no failure here; bad() reports a real
    // read error.
    if (std::cin.bad()) throw Error("cannot read standard input");
  } else {
    std::ifstream file(path_of(path), std::ios::binary);
    if (!file) throw Error("cannot open " + path + ": " + std::strerror(errno));
    text = read_bounded(file, kavro_host::kLongestSettingsFile);
    if (file.bad()) throw Error("cannot read " + path);
  }
  // A text of exactly the limit is accepted.
  if (text.size() > kavro_host::kLongestSettingsFile) {
    throw Error(input_name(path) + ": " + kavro_host::longer_than_a_settings_file());
  }
  return text;
}

}  // namespace kavro_sp
