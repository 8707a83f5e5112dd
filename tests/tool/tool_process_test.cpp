// What the case folders cannot say: how child_process.h itself behaves (a
// long standard input, a program that cannot start, one that waits too
// long), and the settings line on standard output to the byte, where the
// cases read a Windows program's CR LF as LF.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/child_process.h"
#include "support/work_folder.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

using kavro_test::ChildResult;
using kavro_test::ChildRun;
using kavro_test::file_contents;
using kavro_test::program_path;
using kavro_test::run_child;

constexpr std::chrono::milliseconds kRunTimeout{120000};

class ToolProcess : public ::testing::Test {
 protected:
  void SetUp() override { work_ = kavro_test::fresh_work_folder(program_path(KAVRO_TEST_WORK_DIR)); }

  ChildRun kavro_sp(std::vector<std::string> arguments) const {
    ChildRun run;
    run.program = program_path(KAVRO_SP_PROGRAM);
    run.arguments = std::move(arguments);
    run.working_folder = work_;
    run.timeout = kRunTimeout;
    return run;
  }

  static std::string example() { return (program_path(KAVRO_EXAMPLES_DIR) / "device-settings.sp").string(); }

  fs::path work_;
};

// A device log far longer than any pipe holds, the settings line at its
// end: all of it reaches the program, whose answer is the one for the file.
TEST_F(ToolProcess, LongStandardInputReachesTheProgramWhole) {
  std::string log;
  while (log.size() < (1u << 20)) log += "GPS: fix 3D, 9 satellites, no settings on this line\r\n";
  log += file_contents(example());
  ChildRun from_input = kavro_sp({"show"});
  from_input.input_bytes = log;
  const ChildResult piped = run_child(from_input);
  const ChildResult named = run_child(kavro_sp({"show", example()}));
  EXPECT_EQ(piped.exit_status, 0) << piped.standard_error;
  EXPECT_EQ(piped.standard_error, "");
  EXPECT_NE(named.standard_output, "");
  EXPECT_EQ(piped.standard_output, named.standard_output);
}

TEST_F(ToolProcess, StandardInputFromAFile) {
  const fs::path log = work_.string() + ".log";
  std::ofstream(log, std::ios::binary) << "boot\r\n" << file_contents(example());
  ChildRun from_file = kavro_sp({"diff", "-", example()});
  from_file.input_file = log;
  const ChildResult result = run_child(from_file);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, "");
  fs::remove(log);
}

TEST_F(ToolProcess, AProgramThatIsNotThereCannotStart) {
  ChildRun run = kavro_sp({"show"});
  run.program = work_ / "no-such-program";
  EXPECT_THROW(run_child(run), std::runtime_error);
  EXPECT_TRUE(fs::is_empty(work_));
}

// The line kavro-sp writes to standard output is the one it writes to a
// file, byte for byte: 549 bytes ending in CR LF on every system, a Windows
// program's standard output in binary mode included.
TEST_F(ToolProcess, SettingsLineOnStandardOutputIsTheFileByteForByte) {
  const std::vector<std::string> changes = {"pm_name=FM-0001", "timezone=-1", "wifi_password=s3cr3t"};
  std::vector<std::string> to_file = {"new"};
  to_file.insert(to_file.end(), changes.begin(), changes.end());
  std::vector<std::string> to_output = to_file;
  to_file.insert(to_file.end(), {"-o", "line.sp"});

  const ChildResult written = run_child(kavro_sp(to_file));
  ASSERT_EQ(written.exit_status, 0) << written.standard_error;
  const std::string file = file_contents(work_ / "line.sp");
  ASSERT_EQ(file.size(), 549u);
  EXPECT_EQ(file.substr(0, 3), "SP#");
  EXPECT_EQ(file.substr(547), "\r\n");

  const ChildResult printed = run_child(kavro_sp(to_output));
  EXPECT_EQ(printed.exit_status, 0) << printed.standard_error;
  EXPECT_EQ(printed.standard_output, file);

  ChildRun unchanged = kavro_sp({"set"});
  unchanged.input_bytes = file;
  EXPECT_EQ(run_child(unchanged).standard_output, file);
}

#ifndef _WIN32
// A child that never gets going (here: it waits for a writer to a FIFO it
// reads its input from, before its program even starts) is ended when its
// time is up, and the run says so.
TEST_F(ToolProcess, AChildPastItsTimeIsEnded) {
  const fs::path fifo = work_ / "input";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ChildRun run = kavro_sp({"show"});
  run.input_file = fifo;
  run.timeout = std::chrono::milliseconds(200);
  const ChildResult result = run_child(run);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.end_signal, SIGKILL);
}

TEST_F(ToolProcess, AnInputThatCannotBeOpenedIsAFailureToStart) {
  ChildRun run = kavro_sp({"show"});
  run.input_file = work_ / "missing";
  EXPECT_THROW(run_child(run), std::runtime_error);
}
#endif

}  // namespace
