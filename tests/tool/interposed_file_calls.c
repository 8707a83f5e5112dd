/* Loaded into kavro-sp by the output tests (LD_PRELOAD), for what replacing
 * OUT does that no file left behind shows: which descriptors were flushed
 * to disk and when, and what happens where this machine's file systems
 * never go (no O_TMPFILE, a name taken by someone else first, a signal in
 * the middle of the rename). Each part acts only when its variable is set:
 *
 *   KAVRO_INTERPOSE_TRACE=FILE  appends a line per call to FILE:
 *                               "fsync file DEV:INO", "fsync folder DEV:INO",
 *                               "rename FROM TO"
 *   KAVRO_INTERPOSE_NO_TMPFILE  open() with O_TMPFILE fails with EOPNOTSUPP,
 *                               as on a file system without it
 *   KAVRO_INTERPOSE_PLANT       the first name kavro-sp creates in a folder
 *                               (.kavro-sp-*) is made first, by "someone
 *                               else", holding KAVRO_INTERPOSE_PLANT's text
 *   KAVRO_INTERPOSE_SIGNAL_AT_RENAME=N
 *                               signal N is raised just before the rename
 *
 * For tests only; nothing of it is in any program the project ships. */
#undef _FORTIFY_SOURCE /* the checked open() would stand in front of this one */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*open_call)(const char*, int, ...);
typedef int (*openat_call)(int, const char*, int, ...);
typedef int (*fsync_call)(int);
typedef int (*rename_call)(const char*, const char*);
typedef int (*renameat_call)(int, const char*, int, const char*);
typedef int (*renameat2_call)(int, const char*, int, const char*, unsigned int);

static void* next_definition(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (found == NULL) {
    fprintf(stderr, "interposed_file_calls: no %s to call\n", name);
    abort();
  }
  return found;
}

static int real_open(const char* path, int flags, mode_t mode) {
  static open_call call;
  if (call == NULL) call = (open_call)next_definition("open");
  return call(path, flags, mode);
}

static void note(const char* format, ...) {
  const char* trace = getenv("KAVRO_INTERPOSE_TRACE");
  if (trace == NULL) return;
  char line[8192];
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(line, sizeof line - 1, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  size_t size = (size_t)length < sizeof line - 1 ? (size_t)length : sizeof line - 2;
  line[size++] = '\n';
  const int saved_errno = errno;
  const int fd = real_open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (write(fd, line, size) < 0) {
      /* a trace that cannot be written shows as a missing line */
    }
    close(fd);
  }
  errno = saved_errno;
}

static int has_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

/* Whether the call must fail as it would elsewhere; plants the name first
 * where asked to. */
static int refused(const char* path, int flags) {
  if ((flags & O_TMPFILE) == O_TMPFILE && getenv("KAVRO_INTERPOSE_NO_TMPFILE") != NULL) {
    errno = EOPNOTSUPP;
    return 1;
  }
  static int planted;
  const char* text = getenv("KAVRO_INTERPOSE_PLANT");
  const char* base = strrchr(path, '/');
  base = base != NULL ? base + 1 : path;
  if (text != NULL && !planted && (flags & O_CREAT) != 0 && strncmp(base, ".kavro-sp-", 10) == 0) {
    planted = 1;
    const int fd = real_open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (write(fd, text, strlen(text)) < 0) {
        /* the test finds the file short */
      }
      close(fd);
      note("planted %s", path);
    }
  }
  return 0;
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (has_mode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (refused(path, flags)) return -1;
  return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (has_mode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (refused(path, flags)) return -1;
  static open_call call;
  if (call == NULL) call = (open_call)next_definition("open64");
  return call(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (has_mode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (refused(path, flags)) return -1;
  static openat_call call;
  if (call == NULL) call = (openat_call)next_definition("openat");
  return call(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (has_mode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (refused(path, flags)) return -1;
  static openat_call call;
  if (call == NULL) call = (openat_call)next_definition("openat64");
  return call(folder, path, flags, mode);
}

static void note_sync(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return;
  note("fsync %s %llu:%llu", S_ISDIR(status.st_mode) ? "folder" : "file", (unsigned long long)status.st_dev,
       (unsigned long long)status.st_ino);
}

int fsync(int fd) {
  note_sync(fd);
  static fsync_call call;
  if (call == NULL) call = (fsync_call)next_definition("fsync");
  return call(fd);
}

int fdatasync(int fd) {
  note_sync(fd);
  static fsync_call call;
  if (call == NULL) call = (fsync_call)next_definition("fdatasync");
  return call(fd);
}

static void before_rename(const char* from, const char* to) {
  note("rename %s %s", from, to);
  const char* signal_number = getenv("KAVRO_INTERPOSE_SIGNAL_AT_RENAME");
  if (signal_number != NULL) raise(atoi(signal_number));
}

int rename(const char* from, const char* to) {
  before_rename(from, to);
  static rename_call call;
  if (call == NULL) call = (rename_call)next_definition("rename");
  return call(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  before_rename(from, to);
  static renameat_call call;
  if (call == NULL) call = (renameat_call)next_definition("renameat");
  return call(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned int flags) {
  before_rename(from, to);
  static renameat2_call call;
  if (call == NULL) call = (renameat2_call)next_definition("renameat2");
  return call(from_folder, from, to_folder, to, flags);
}
