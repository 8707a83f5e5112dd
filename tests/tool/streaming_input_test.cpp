// kavro-sp's input as a stream: a pipe that stays open gets its answer the
// moment the line arrives, and no input, however large or endless, costs
// more than a bounded amount of memory (the peak resident set of the run,
// from wait4, is held against kResidentBound).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/controlled_child.h"
#include "support/work_folder.h"

namespace {

namespace fs = std::filesystem;

using kavro_test::ControlledChild;
using kavro_test::ControlledEnd;
using kavro_test::file_contents;
using kavro_test::program_path;

const fs::path kProgram = program_path(KAVRO_SP_PROGRAM);
const std::string kExample = program_path(KAVRO_EXAMPLES_DIR "/device-settings.sp").string();

// What any input may cost the tool at most. Under AddressSanitizer the
// sanitizer's own memory comes on top, so there the bound is on what a
// large input adds to a run over the example line. Every program measured
// here is started through a launcher (see controlled_child.h), so the peak
// is kavro-sp's own even when this test runs under valgrind.
constexpr long kResidentBoundKib = 16 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr std::uint64_t kGibibyte = std::uint64_t{1} << 30;

const std::string kLine = file_contents(kExample).substr(0, 547) + "\r\n";

// 64 KiB of the lines a device logs between its settings lines.
std::string log_chunk() {
  std::string chunk;
  const std::string line = "2026-12-24 01:00:00.125 vib axis=2 rms=0.0123 peak=0.0456 temp=21.5 #ok\r\n";
  while (chunk.size() + line.size() <= 64 * 1024) chunk += line;
  return chunk;
}

class StreamingInput : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = kavro_test::fresh_work_folder(KAVRO_TEST_WORK_DIR); }
  void TearDown() override { fs::remove_all(folder_); }

  std::string show_of_example() {
    ControlledChild child(kProgram, {"show", kExample}, folder_, {}, true);
    child.close_input();
    const ControlledEnd end = child.wait();
    baseline_kib_ = end.peak_resident_kib;
    return end.standard_output;
  }

  long bound_kib() const { return kSanitized ? baseline_kib_ + kResidentBoundKib : kResidentBoundKib; }

  static void report(const char* what, const ControlledEnd& end) {
    std::cout << what << ": peak resident " << end.peak_resident_kib << " KiB\n";
    ::testing::Test::RecordProperty(what, std::to_string(end.peak_resident_kib) + " KiB");
  }

  fs::path folder_;
  long baseline_kib_ = 0;
};

// A serial port's stream piped in: the line, then silence, the pipe still
// open. show must answer and end without waiting for the end of input.
TEST_F(StreamingInput, AnOpenPipeIsAnsweredWhenTheLineArrives) {
  const std::string expected = show_of_example();
  ControlledChild child(kProgram, {"show"}, folder_, {}, true);
  ASSERT_TRUE(child.feed("boot 1.2\r\nSP#00\r\n" + kLine));
  const ControlledEnd end = child.wait(std::chrono::seconds(60));
  EXPECT_FALSE(end.killed_at_limit) << "show waited for the end of its input";
  EXPECT_EQ(end.exit_status, 0);
  EXPECT_EQ(end.standard_output, expected);
  child.close_input();
}

TEST_F(StreamingInput, AGibibyteLogThroughAPipeInBoundedMemory) {
  const std::string expected = show_of_example();
  ControlledChild child(kProgram, {"show"}, folder_, {}, true);
  const std::string chunk = log_chunk();
  for (std::uint64_t sent = 0; sent < kGibibyte; sent += chunk.size()) ASSERT_TRUE(child.feed(chunk));
  ASSERT_TRUE(child.feed(kLine));
  child.close_input();
  const ControlledEnd end = child.wait();
  report("1 GiB log through a pipe", end);
  EXPECT_EQ(end.exit_status, 0) << end.standard_error;
  EXPECT_EQ(end.standard_output, expected);
  EXPECT_LT(end.peak_resident_kib, bound_kib());
}

TEST_F(StreamingInput, AGibibyteLineWithoutALineEndInBoundedMemory) {
  show_of_example();
  ControlledChild child(kProgram, {"show"}, folder_, {}, true);
  ASSERT_TRUE(child.feed("SP#"));
  const std::string digits(64 * 1024, '0');
  for (std::uint64_t sent = 0; sent < kGibibyte; sent += digits.size()) ASSERT_TRUE(child.feed(digits));
  child.close_input();
  const ControlledEnd end = child.wait();
  report("1 GiB line without a line end", end);
  EXPECT_EQ(end.exit_status, 1);
  EXPECT_EQ(end.standard_error, "kavro-sp: standard input, line 1: the line has " + std::to_string(kGibibyte + 3) +
                                    " characters where 547 are needed (\"SP#\" and 544 hexadecimal digits)\n");
  EXPECT_LT(end.peak_resident_kib, bound_kib());
}

// A file is read to its end, to count its settings lines: a sparse one of
// 1 GiB costs no disk, and its line is at the very end.
TEST_F(StreamingInput, AGibibyteFileWithItsLineAtTheEndInBoundedMemory) {
  const fs::path log = folder_ / "device.log";
  {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string head = "boot 1.2\r\n";
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    const std::string tail = "\r\n" + kLine;
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(kGibibyte)), static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  const std::string expected = show_of_example();
  ControlledChild child(kProgram, {"show", "device.log"}, folder_, {}, true);
  child.close_input();
  const ControlledEnd end = child.wait();
  report("1 GiB sparse file", end);
  EXPECT_EQ(end.exit_status, 0) << end.standard_error;
  EXPECT_EQ(end.standard_output, expected);
  EXPECT_LT(end.peak_resident_kib, bound_kib());
}

// An input that never ends, until the user stops it: 1 GiB read, then
// Ctrl-C. Reading /dev/zero is safe; nothing is written anywhere.
TEST_F(StreamingInput, AnEndlessInputUntilInterruptedInBoundedMemory) {
  show_of_example();
  ControlledChild child(kProgram, {"show", "/dev/zero"}, folder_, {}, true);
  child.close_input();
  const fs::path io = "/proc/" + std::to_string(child.program_pid()) + "/io";
  std::uint64_t read_so_far = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (read_so_far < kGibibyte && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream counters(io);
    std::string name;
    std::uint64_t value = 0;
    while (counters >> name >> value) {
      if (name == "rchar:") read_so_far = value;
    }
  }
  EXPECT_GE(read_so_far, kGibibyte);
  child.send(SIGINT);
  const ControlledEnd end = child.wait();
  report("/dev/zero until interrupted", end);
  EXPECT_EQ(end.end_signal, SIGINT);
  EXPECT_LT(end.peak_resident_kib, bound_kib());
}

// Opens the FIFO `path` for writing once a reader has it open, trying until
// the deadline; -1 if none came.
int open_for_writing_once_read(const fs::path& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// A file is closed as soon as its line has been read, not when the run
// ends: a program writing a device's log into a FIFO learns at once that
// nobody reads it any more (EPIPE), instead of filling the pipe for a
// reader that has moved on. diff reads its first FILE, then its second:
// the moment it opens the second it is done with the first.
TEST_F(StreamingInput, AFileIsClosedOnceItsLineIsRead) {
  const fs::path first = folder_ / "first.fifo", second = folder_ / "second.fifo";
  ASSERT_EQ(mkfifo(first.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(second.c_str(), 0600), 0);
  ControlledChild child(kProgram, {"diff", "first.fifo", "second.fifo"}, folder_);
  child.close_input();
  const int first_writer = open_for_writing_once_read(first);
  ASSERT_GE(first_writer, 0) << "kavro-sp never opened the first FIFO";
  ASSERT_EQ(write(first_writer, kLine.data(), kLine.size()), static_cast<ssize_t>(kLine.size()));
  const int second_writer = open_for_writing_once_read(second);
  ASSERT_GE(second_writer, 0) << "kavro-sp never opened the second FIFO";

  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  const std::string more = "boot 1.2\r\n";
  const ssize_t written = write(first_writer, more.data(), more.size());
  const int error = errno;
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(written, -1) << "the first FIFO is still open for reading";
  EXPECT_EQ(error, EPIPE);

  ASSERT_EQ(write(second_writer, kLine.data(), kLine.size()), static_cast<ssize_t>(kLine.size()));
  close(second_writer);
  close(first_writer);
  const ControlledEnd end = child.wait(std::chrono::seconds(60));
  EXPECT_EQ(end.exit_status, 0) << end.standard_error;
  EXPECT_EQ(end.standard_output, "");
}

}  // namespace

// This program is also the launcher of the programs it measures.
int main(int argc, char** argv) {
  const int launched = kavro_test::run_measured_if_asked(argc, argv);
  if (launched >= 0) return launched;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
