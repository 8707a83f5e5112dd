/*
 * Runs a program with its output in files beside the working folder and its input from a file or a
 * pipe, so that a test can feed it, signal it and wait for its end. In a measured run the test
 * program executes itself again as a launcher, which forks the real program and writes its pid,
 * then its end and peak memory, to a report file. program_pid and wait read that file back.
 */
#include "support/controlled_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"

namespace kavro_test {

namespace {

constexpr const char* kLauncherFlag = "--kavro-measured-run";

// At file scope because a signal handler receives nothing but the signal number. The check for a
// positive value matters, as kill with -1 or 0 would reach many processes.
pid_t launched = -1;
void forward(int signal_number) {
  if (launched > 0) kill(launched, signal_number);
}

}  // namespace

// Returns -1 when the arguments are not a launcher's, so that the caller carries on; any other
// value is the launcher's exit status.
int run_measured_if_asked(int argc, char** argv) {
  if (argc < 4 || std::string(argv[1]) != kLauncherFlag) return -1;
  const char* report = argv[2];
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) signal(signal_number, forward);
  launched = fork();
  if (launched < 0) return 126;
  if (launched == 0) {
    // Until exec the child would still run forward, which drops the signal while launched is 0.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) signal(signal_number, SIG_DFL);
    execv(argv[3], argv + 3);
    _exit(127);
  }
  // Written before the wait, so that program_pid can find the pid while the program runs.
  std::ofstream(report) << "pid " << launched << "\n" << std::flush;
  int status = 0;
  struct rusage usage {};
  while (wait4(launched, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 126;
  }
  // Appended, to keep the pid line. Exit code 3 with a peak of 2048 gives "end 3 0 2048"; death by
  // signal 9 gives "end -1 9 2048".
  std::ofstream(report, std::ios::app) << "end " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << " "
                                       << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << " " << usage.ru_maxrss
                                       << "\n";
  return 0;
}

ControlledChild::ControlledChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& working_folder, const std::filesystem::path& input_file,
                                 bool measured) {
  const std::filesystem::path base = working_folder.parent_path() / working_folder.filename();
  output_file_ = base.string() + ".stdout";
  error_file_ = base.string() + ".stderr";

  int input_pipe[2] = {-1, -1};
  // Without close-on-exec the program would inherit the writing end of its own input and never see
  // it end.
  if (input_file.empty() && pipe2(input_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> words;
  if (measured) {
    report_file_ = base.string() + ".report";
    // A report left by an earlier run would give program_pid an old pid.
    std::filesystem::remove(report_file_);
    words = {std::filesystem::read_symlink("/proc/self/exe").string(), kLauncherFlag, report_file_.string()};
  }
  words.push_back(program.string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    const int input = input_file.empty() ? input_pipe[0] : open(input_file.c_str(), O_RDONLY);
    const int output = open(output_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = open(error_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The files are opened before the folder changes, so their relative paths still count from the
    // test's folder.
    if (input < 0 || output < 0 || error < 0 || chdir(working_folder.c_str()) != 0) _exit(127);
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(error, STDERR_FILENO);
    // The test's own dispositions (an ignored SIGPIPE) must not leak in.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(signal_number, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (input_file.empty()) {
    close(input_pipe[0]);
    input_ = input_pipe[1];
  }
}

ControlledChild::~ControlledChild() {
  close_input();
  // After wait has reaped the child, its pid may belong to another process and must not be killed.
  if (!waited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove(output_file_, ignored);
  std::filesystem::remove(error_file_, ignored);
  if (!report_file_.empty()) std::filesystem::remove(report_file_, ignored);
}

// In a measured run pid_ is the launcher, so the program's pid comes from the report, tried every
// millisecond up to 100000 times; -1 when none appears.
pid_t ControlledChild::program_pid() {
  if (report_file_.empty()) return pid_;
  // The launcher writes it as soon as it has forked.
  for (int attempt = 0; attempt < 100000; ++attempt) {
    std::ifstream report(report_file_);
    std::string word;
    pid_t pid = -1;
    if (report >> word >> pid && word == "pid") return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// Repeats after partial writes. False means a write failed, as when the program has closed its
// input; SIGPIPE has to be ignored for that to come back as an error.
bool ControlledChild::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(input_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void ControlledChild::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

// In a measured run this reaches the launcher, which passes on SIGINT, SIGTERM and SIGHUP.
void ControlledChild::send(int signal_number) { kill(pid_, signal_number); }

ControlledEnd ControlledChild::wait(std::chrono::seconds limit) {
  int status = 0;
  struct rusage usage {};
  ControlledEnd end;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const pid_t ended = wait4(pid_, &status, WNOHANG, &usage);
    if (ended == pid_) break;
    if (ended < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
    // Killed once only; the loop then goes on until the child is reaped.
    if (std::chrono::steady_clock::now() > deadline && !end.killed_at_limit) {
      kill(pid_, SIGKILL);
      end.killed_at_limit = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waited_ = true;
  if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.end_signal = WTERMSIG(status);
  end.peak_resident_kib = usage.ru_maxrss;
  if (!report_file_.empty()) {
    std::ifstream report(report_file_);
    std::string word;
    pid_t pid = -1;
    // The launcher's own figures give way to the report's. With no end line there, reading stops
    // early and these values stand.
    end.exit_status = -1;
    end.end_signal = 0;
    end.peak_resident_kib = -1;
    report >> word >> pid >> word >> end.exit_status >> end.end_signal >> end.peak_resident_kib;
  }
  end.standard_output = file_contents(output_file_);
  end.standard_error = file_contents(error_file_);
  return end;
}

}  // namespace kavro_test
