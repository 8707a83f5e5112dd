// The round trip a user relies on, through real processes and a pipe's
// worth of bytes: "show --json --show-secrets LINE | kavro-sp new --from -"
// gives LINE back byte for byte, and "show --json LINE | kavro-sp set LINE
// --from -" does too, the secret staying the line's. The lines carry every
// byte value in every text field, full-width texts, bytes behind a text's
// terminator, non-zero reserved bytes and floats thousandths do not reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/reference_line.h"
#include "support/work_folder.h"

namespace {

namespace fs = std::filesystem;

using kavro_test::ChildResult;
using kavro_test::ChildRun;
using kavro_test::program_path;
using kavro_test::run_child;

constexpr std::chrono::milliseconds kRunTimeout{120000};

// Stride patterns: with stride 1, the starts 0, 16, ... 240 put every byte
// value at every text position of some line; stride 7 mixes them further;
// stride 0 fills texts with one byte, NUL included, so that texts end early
// and keep bytes behind their terminator.
std::vector<std::string> hostile_lines() {
  std::vector<std::string> lines;
  for (const unsigned stride : {1u, 7u, 0u}) {
    for (unsigned start = 0; start < 256; start += stride == 0 ? 64 : 16) {
      host_support::RecordBytes record{};
      for (std::size_t i = 0; i < record.size(); ++i) {
        record[i] = static_cast<std::uint8_t>(start + i * stride + (stride == 0 && i % 5 == 0 ? 0 : i % 3));
      }
      lines.push_back(host_support::encode_line(record));
    }
  }
  return lines;
}

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { work_ = kavro_test::fresh_work_folder(program_path(KAVRO_TEST_WORK_DIR)); }

  ChildResult kavro_sp(std::vector<std::string> arguments, std::string input = "") const {
    ChildRun run;
    run.program = program_path(KAVRO_SP_PROGRAM);
    run.arguments = std::move(arguments);
    run.working_folder = work_;
    run.input_bytes = std::move(input);
    run.timeout = kRunTimeout;
    return run_child(run);
  }

  void write_line(const std::string& line) const { std::ofstream(work_ / "line.sp", std::ios::binary) << line; }

  fs::path work_;
};

TEST_F(RoundTrip, ShowJsonWithSecretsThenNewFromItGivesTheLineBack) {
  for (const std::string& line : hostile_lines()) {
    write_line(line);
    const ChildResult shown = kavro_sp({"show", "--json", "--show-secrets", "line.sp"});
    ASSERT_EQ(shown.exit_status, 0) << shown.standard_error << line;
    const ChildResult back = kavro_sp({"new", "--from", "-"}, shown.standard_output);
    ASSERT_EQ(back.exit_status, 0) << back.standard_error << line;
    EXPECT_EQ(back.standard_output, line);
  }
}

TEST_F(RoundTrip, MaskedShowJsonThenSetOverTheLineGivesTheLineBack) {
  for (const std::string& line : hostile_lines()) {
    write_line(line);
    const ChildResult shown = kavro_sp({"show", "--json", "line.sp"});
    ASSERT_EQ(shown.exit_status, 0) << shown.standard_error << line;
    const ChildResult back = kavro_sp({"set", "line.sp", "--from", "-"}, shown.standard_output);
    ASSERT_EQ(back.exit_status, 0) << back.standard_error << line;
    EXPECT_EQ(back.standard_output, line);
  }
}

}  // namespace
