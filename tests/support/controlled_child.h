// A child process the test holds on to while it runs, for what running to
// completion (child_process.h) cannot show: a signal at a chosen moment,
// standard input fed as the test pleases, and the peak memory the child
// used (its maximum resident set, from wait4). POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kavro_test {

struct ControlledEnd {
  bool killed_at_limit = false;
  int exit_status = -1;  // when it exited
  int end_signal = 0;    // the signal that ended it, else 0
  long peak_resident_kib = 0;
  std::string standard_output;
  std::string standard_error;
};

class ControlledChild {
 public:
  // Starts `program` in `working_folder` with standard input from the write
  // end of a pipe this object holds (or from `input_file` when one is
  // named); standard output and standard error go to files beside the
  // working folder, so the folder holds only what the program left there.
  //
  // `measured`: the peak memory is the program's own. A child forked from
  // the test carries the test's resident pages until it executes the
  // program, and the kernel counts them in its peak; so a measured program
  // is started by a small launcher (this test program, run afresh through
  // run_measured_if_asked) that forks it and reports its end. Signals sent
  // to the child reach the program through the launcher.
  ControlledChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const std::filesystem::path& working_folder, const std::filesystem::path& input_file = {},
                  bool measured = false);
  ~ControlledChild();
  ControlledChild(const ControlledChild&) = delete;
  ControlledChild& operator=(const ControlledChild&) = delete;

  pid_t pid() const { return pid_; }
  // The program's own process: the launcher's child when measured.
  pid_t program_pid();
  // Writes all of `bytes` to the child's standard input; false once the
  // child has closed it (it read what it needed and ended).
  bool feed(std::string_view bytes);
  void close_input();
  void send(int signal_number);
  // Waits for the end, and reads what the child wrote. Standard input stays
  // as it is: open, if the test has not closed it. A child still running
  // after `limit` is killed and the end says so; the limit only keeps a
  // broken program from hanging the run, it measures nothing.
  ControlledEnd wait(std::chrono::seconds limit = std::chrono::seconds(120));

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::filesystem::path output_file_;
  std::filesystem::path error_file_;
  std::filesystem::path report_file_;  // the launcher's report, when measured
  bool waited_ = false;
};

// The launcher's side of a measured child: when this program was started
// as one, runs the program, reports and returns the exit status for main;
// otherwise returns -1 and main goes on with the tests.
int run_measured_if_asked(int argc, char** argv);

}  // namespace kavro_test
