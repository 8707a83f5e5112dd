// kavro-sp.exe's -o on what Windows has: the read-only attribute, which a
// replacement by MoveFileExW would otherwise fail on or silently drop.
// Windows only (under Wine for a cross build); the other rules are cases
// under cases/ or POSIX tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/work_folder.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

namespace fs = std::filesystem;

using kavro_test::ChildResult;
using kavro_test::ChildRun;
using kavro_test::file_contents;
using kavro_test::program_path;

// Runs the kavro-sp program as a child process on Windows and checks its exit status, its messages
// and the files it leaves. Each test starts in a work folder made by SetUp, and the child runs
// there, so a relative name such as out.sp lands where the test looks for it. One test takes a
// read-only file through a refused and then a forced replacement; the other feeds the program the
// NUL device as standard input.
class WindowsOutput : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = kavro_test::fresh_work_folder(program_path(KAVRO_TEST_WORK_DIR)); }

  ChildResult run(std::vector<std::string> arguments) const {
    ChildRun run;
    run.program = program_path(KAVRO_SP_PROGRAM);
    run.arguments = std::move(arguments);
    run.working_folder = folder_;
    run.timeout = std::chrono::milliseconds(120000);
    return kavro_test::run_child(run);
  }

  fs::path folder_;
};

// The expected file after month=1, built without the program. The first 547 characters are SP# and
// 544 hex digits, two per record byte, so byte 14 starts at 3 + 2 * 14 = 31 and its two digits
// become 01. Cutting at 547 drops the example's own line ending, and CR LF is put back.
std::string example_with_month_one() {
  std::string line = file_contents(program_path(KAVRO_EXAMPLES_DIR "/device-settings.sp")).substr(0, 547);
  line.replace(3 + 2 * 14, 2, "01");
  return line + "\r\n";
}

TEST_F(WindowsOutput, AReadOnlyFileIsRefusedUnlessForcedAndStaysReadOnly) {
  const std::string example = program_path(KAVRO_EXAMPLES_DIR "/device-settings.sp").string();
  const fs::path out = folder_ / "out.sp";
  // The unnamed stream closes at the end of this statement, so the bytes are written before the
  // file turns read-only.
  std::ofstream(out, std::ios::binary) << "old\r\n";
  ASSERT_TRUE(SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_READONLY));

  const ChildResult refused = run({"set", example, "month=1", "-o", "out.sp"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.standard_error.find("kavro-sp: not writing out.sp: it is read-only; --force replaces it"),
            std::string::npos)
      << refused.standard_error;
  EXPECT_EQ(file_contents(out), "old\r\n");

  const ChildResult forced = run({"set", example, "month=1", "-o", "out.sp", "--force"});
  EXPECT_EQ(forced.exit_status, 0) << forced.standard_error;
  EXPECT_EQ(file_contents(out), example_with_month_one());
  const DWORD attributes = GetFileAttributesW(out.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so a failed query would pass the read-only check
  // below.
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"out.sp"}) << "a temporary file was left";
  // Windows does not delete a read-only file, so the attribute is cleared once the checks are
  // done.
  SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// NUL is a character device, and _isatty() says yes to it; it is no
// terminal a person types at, so nothing asks it anything.
TEST_F(WindowsOutput, NulAsStandardInputIsNoTerminal) {
  const struct {
    int line;
    std::vector<std::string> arguments;
    int status;
    const char* told;  // a part of standard error
  } cases[] = {
      {__LINE__, {"show"}, 1, "kavro-sp: standard input: no line beginning with \"SP#\""},
      {__LINE__, {"new", "--wifi-password-stdin"}, 1, "kavro-sp: the wifi_password read from standard input is empty"},
      {__LINE__,
       {"set", "--port", "COM9", "wifi_name=Site-9"},
       2,
       "kavro-sp: set --port writes to the device: give --yes when no terminal can ask"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    // Built by hand because run() sets no input file.
    ChildRun nul;
    nul.program = program_path(KAVRO_SP_PROGRAM);
    nul.arguments = c.arguments;
    nul.working_folder = folder_;
    nul.input_file = "NUL";
    nul.timeout = std::chrono::milliseconds(120000);
    const ChildResult result = kavro_test::run_child(nul);
    EXPECT_EQ(result.exit_status, c.status) << result.standard_error;
    EXPECT_NE(result.standard_error.find(c.told), std::string::npos) << result.standard_error;
    // The third case's message says "no terminal can ask", which does not contain "a terminal", so
    // this holds for every row.
    EXPECT_EQ(result.standard_error.find("a terminal"), std::string::npos) << result.standard_error;
    EXPECT_EQ(result.standard_error.find("Wi-Fi password:"), std::string::npos) << result.standard_error;
    EXPECT_EQ(result.standard_output, "");
  }
}

}  // namespace
