// See child_process.h. The two halves share nothing but the interface: a
// POSIX child is watched through its pipes, a Windows child through its
// process handle and the files it wrote.
#include "support/child_process.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#endif

namespace kavro_test {

std::filesystem::path program_path(const std::string& built_path) {
#ifdef _WIN32
  // A cross build names its files by their Unix paths. Under Wine, drive Z:
  // is the whole Unix file system; a path the build made on Windows itself
  // already begins with its drive.
  if (!built_path.empty() && built_path.front() == '/') {
    return std::filesystem::path("Z:" + built_path).make_preferred();
  }
#endif
  return std::filesystem::path(built_path);
}

std::string file_contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
  return result;
}

// One argument as the C runtime's command-line parser splits it back out:
// quoted when it holds a blank or a quote or is empty, backslashes doubled
// only where they come before a quote.
void append_quoted(std::wstring& command_line, const std::wstring& argument) {
  if (!command_line.empty()) command_line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    command_line += argument;
    return;
  }
  command_line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    command_line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    command_line += c;
  }
  command_line.append(backslashes * 2, L'\\');
  command_line += L'"';
}

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A file the child inherits as one of its standard handles.
HANDLE open_inheritable(const std::filesystem::path& path, bool for_writing) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.wstring().c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::runtime_error windows_failure(const std::string& what) {
  return std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

}  // namespace

ChildResult run_child(const ChildRun& run) {
  // The capture files go beside the working folder, never into it.
  std::filesystem::path base = run.working_folder;
  if (base.empty()) base = std::filesystem::temp_directory_path() / "kavro-child";
  if (!base.has_filename()) base = base.parent_path();
  const std::filesystem::path input_path = run.input_file.empty() ? base.string() + ".stdin" : run.input_file;
  const std::filesystem::path output_path = base.string() + ".stdout";
  const std::filesystem::path error_path = base.string() + ".stderr";
  // Removed however the run ends, a failure to start included.
  struct CaptureFiles {
    std::vector<std::filesystem::path> paths;
    ~CaptureFiles() {
      std::error_code ignored;
      for (const std::filesystem::path& path : paths) std::filesystem::remove(path, ignored);
    }
  } capture{{output_path, error_path}};
  if (run.input_file.empty()) {
    capture.paths.push_back(input_path);
    std::ofstream(input_path, std::ios::binary) << run.input_bytes;
  }

  ChildResult result;
  {
    std::wstring command_line;
    append_quoted(command_line, run.program.wstring());
    for (const std::string& argument : run.arguments) append_quoted(command_line, wide(argument));
    const std::wstring folder = run.working_folder.wstring();

    // Under Wine, on a loaded machine, a child now and then dies while Wine
    // is still setting it up, before any of the program's own code runs;
    // CreateProcess then fails with ERROR_INTERNAL_ERROR. The program under
    // test never started, so the start is tried again with fresh capture
    // files; any other failure, or this one again and again, is reported
    // with what the child wrote to standard error.
    constexpr int kStartAttempts = 4;
    PROCESS_INFORMATION process{};
    for (int attempt = 1;; ++attempt) {
      const Handle input(open_inheritable(input_path, false));
      const Handle output(open_inheritable(output_path, true));
      const Handle error(open_inheritable(error_path, true));
      if (!input.valid() || !output.valid() || !error.valid()) {
        throw windows_failure("cannot open the standard handles for " + run.program.string());
      }
      STARTUPINFOW startup{};
      startup.cb = sizeof(startup);
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = input.get();
      startup.hStdOutput = output.get();
      startup.hStdError = error.get();
      std::wstring writable_command_line = command_line;  // CreateProcessW may write into it
      if (CreateProcessW(run.program.wstring().c_str(), writable_command_line.data(), nullptr, nullptr, TRUE, 0,
                         nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        break;
      }
      const DWORD start_error = GetLastError();
      if (start_error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) {
        const std::string said = file_contents(error_path);
        throw std::runtime_error("cannot start " + run.program.string() + " (error " + std::to_string(start_error) +
                                 (attempt > 1 ? ", attempt " + std::to_string(attempt) : "") + ")" +
                                 (said.empty() ? "" : ": " + said));
      }
    }
    const Handle process_handle(process.hProcess);
    const Handle thread_handle(process.hThread);

    const DWORD wait_for = run.timeout ? static_cast<DWORD>(run.timeout->count()) : INFINITE;
    if (WaitForSingleObject(process_handle.get(), wait_for) == WAIT_TIMEOUT) {
      result.timed_out = true;
      TerminateProcess(process_handle.get(), 1);
      WaitForSingleObject(process_handle.get(), INFINITE);
    }
    DWORD exit_code = 0;
    GetExitCodeProcess(process_handle.get(), &exit_code);
    result.exit_status = static_cast<int>(exit_code);
  }
  result.standard_output = file_contents(output_path);
  result.standard_error = file_contents(error_path);
  return result;
}

#else  // POSIX

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void reset(int fd) {
    close();
    fd_ = fd;
  }

 private:
  int fd_;
};

struct Pipe {
  Descriptor read_end, write_end;
};

void make_pipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  pipe.read_end.reset(ends[0]);
  pipe.write_end.reset(ends[1]);
}

// Only async-signal-safe calls between fork and exec: the child of a
// threaded test program may find any lock held. Every string it needs is
// made before the fork.
[[noreturn]] void become_child(const char* program, char* const* argv, const char* folder, const char* input_file,
                               int input_fd, int output_fd, int error_fd, int report_fd) {
  // The test program's own dispositions and mask are not the child's: a
  // program under test starts as a shell would start it.
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int failed_step = 0;
  if (folder != nullptr && chdir(folder) != 0) failed_step = 1;
  if (failed_step == 0 && input_file != nullptr) {
    // Opened here, not in the test: a FIFO blocks its reader until a
    // writer comes, and that reader is the child, under the timeout.
    input_fd = open(input_file, O_RDONLY);
    if (input_fd < 0) failed_step = 2;
  }
  if (failed_step == 0 && (dup2(input_fd, 0) < 0 || dup2(output_fd, 1) < 0 || dup2(error_fd, 2) < 0)) failed_step = 3;
  if (failed_step == 0) {
    execv(program, argv);
    failed_step = 4;
  }
  const int report[2] = {failed_step, errno};
  [[maybe_unused]] const ssize_t written = write(report_fd, report, sizeof(report));
  _exit(127);
}

// Writing into a pipe the child has closed must fail, not end the test:
// SIGPIPE is ignored while a child runs, and as it was before afterwards.
class IgnoredBrokenPipes {
 public:
  IgnoredBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous_);
  }
  IgnoredBrokenPipes(const IgnoredBrokenPipes&) = delete;
  IgnoredBrokenPipes& operator=(const IgnoredBrokenPipes&) = delete;
  ~IgnoredBrokenPipes() { sigaction(SIGPIPE, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

ChildResult run_child(const ChildRun& run) {
  const std::string program = run.program.string();
  std::vector<std::string> argument_storage;
  argument_storage.push_back(program);
  argument_storage.insert(argument_storage.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argument_storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string folder = run.working_folder.string();
  const std::string input_file = run.input_file.string();

  Pipe input, output, error, report;
  make_pipe(input);
  make_pipe(output);
  make_pipe(error);
  make_pipe(report);

  const IgnoredBrokenPipes ignored_broken_pipes;
  const pid_t child = fork();
  if (child < 0) {
    throw std::system_error(errno, std::generic_category(), "fork");
  }
  if (child == 0) {
    become_child(program.c_str(), argv.data(), folder.empty() ? nullptr : folder.c_str(),
                 input_file.empty() ? nullptr : input_file.c_str(), input.read_end.get(), output.write_end.get(),
                 error.write_end.get(), report.write_end.get());
  }
  input.read_end.close();
  output.write_end.close();
  error.write_end.close();
  report.write_end.close();

  if (!run.input_file.empty() || run.input_bytes.empty()) input.write_end.close();
  if (input.write_end.open()) set_nonblocking(input.write_end.get());
  std::size_t input_written = 0;

  ChildResult result;
  const auto deadline =
      run.timeout ? std::chrono::steady_clock::now() + *run.timeout : std::chrono::steady_clock::time_point::max();
  const auto remaining_ms = [&]() -> int {
    if (!run.timeout) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  };
  const auto kill_for_time = [&] {
    result.timed_out = true;
    kill(child, SIGKILL);
  };

  // The report pipe closes unread when the exec happens and carries the
  // failing step when it does not; it is watched with the outputs, under
  // the same timeout, because the child may wait before its exec (on a
  // FIFO for its input).
  int report_words[2] = {0, 0};
  std::size_t reported = 0;
  while (output.read_end.open() || error.read_end.open() || report.read_end.open()) {
    pollfd watched[4];
    nfds_t count = 0;
    Descriptor* owners[4];
    const auto watch = [&](Descriptor& fd, short events) {
      if (!fd.open()) return;
      watched[count] = pollfd{fd.get(), events, 0};
      owners[count++] = &fd;
    };
    watch(output.read_end, POLLIN);
    watch(error.read_end, POLLIN);
    watch(input.write_end, POLLOUT);
    watch(report.read_end, POLLIN);
    const int wait_ms = remaining_ms();
    if (run.timeout && wait_ms == 0) {
      kill_for_time();
      break;
    }
    const int ready = poll(watched, count, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::system_error(errno, std::generic_category(), "poll");
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      Descriptor& fd = *owners[i];
      if (&fd == &input.write_end) {
        const ssize_t n =
            write(fd.get(), run.input_bytes.data() + input_written, run.input_bytes.size() - input_written);
        if (n > 0) input_written += static_cast<std::size_t>(n);
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || input_written == run.input_bytes.size()) fd.close();
        continue;
      }
      if (&fd == &report.read_end) {
        const ssize_t n =
            read(fd.get(), reinterpret_cast<char*>(report_words) + reported, sizeof(report_words) - reported);
        if (n > 0) reported += static_cast<std::size_t>(n);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN) || reported == sizeof(report_words)) fd.close();
        continue;
      }
      char buffer[65536];
      const ssize_t n = read(fd.get(), buffer, sizeof(buffer));
      if (n > 0) {
        (&fd == &output.read_end ? result.standard_output : result.standard_error)
            .append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.close();
      }
    }
  }
  input.write_end.close();

  // Both outputs are closed; the child may still be running.
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(child, &status, run.timeout && !result.timed_out ? WNOHANG : 0);
    if (ended == child) break;
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0) throw std::system_error(errno, std::generic_category(), "waitpid");
    if (remaining_ms() == 0) {
      kill_for_time();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (reported > 0 && !result.timed_out) {
    static const char* const steps[] = {"", "cannot enter the working folder of", "cannot open the standard input of",
                                        "cannot set the standard handles of", "cannot execute"};
    const int step = report_words[0] >= 1 && report_words[0] <= 4 ? report_words[0] : 4;
    throw std::runtime_error(std::string(steps[step]) + " " + program + ": " + std::strerror(report_words[1]));
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.end_signal = WTERMSIG(status);
  return result;
}

#endif

}  // namespace kavro_test
