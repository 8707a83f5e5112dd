// Runs a program as a child process the way a shell or a script does, and
// hands back what it wrote and how it ended: the one way the tests start
// kavro-sp (and, later, anything else that must run as a real process).
//
// POSIX: fork and exec, standard output and standard error through pipes.
// Windows: CreateProcess, standard output and standard error into files
// beside the working folder (a Windows program under Wine writes to a file,
// not to a pipe), which are read and removed when the program has ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavro_test {

struct ChildRun {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program's name, taken literally
  // The program's working directory. The capture files of a Windows run
  // are its siblings (NAME.stdin, NAME.stdout, NAME.stderr), never inside
  // it, so that the folder holds only what the program itself left there.
  std::filesystem::path working_folder;
  // Standard input: this file when one is named, else these bytes.
  std::filesystem::path input_file;
  std::string input_bytes;
  // Killed when it runs longer; unlimited when not set.
  std::optional<std::chrono::milliseconds> timeout;
};

struct ChildResult {
  std::string standard_output;  // the bytes, as written
  std::string standard_error;
  int exit_status = -1;  // the exit code, when the program exited
  int end_signal = 0;    // POSIX: the signal that ended it, else 0
  bool timed_out = false;
};

// Throws std::runtime_error when the program cannot be started at all.
ChildResult run_child(const ChildRun& run);

// A path the build wrote down (a target's file, a source folder) as this
// program must name it: under Wine, a cross build's Unix path lies on Z:.
std::filesystem::path program_path(const std::string& built_path);

// Every byte of a file; empty when it cannot be read.
std::string file_contents(const std::filesystem::path& path);

}  // namespace kavro_test
