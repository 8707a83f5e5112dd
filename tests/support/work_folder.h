// A test's own folder for what it writes: under the build tree (the test
// target's KAVRO_TEST_WORK_DIR), one per test, emptied before the test and
// removed after it unless it failed, so a failure leaves its files to look at.
// Nothing a test writes goes anywhere else.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kavro_test {

// The folder of the running test: `base`/TEST NAME, fresh and empty.
std::filesystem::path fresh_work_folder(const std::filesystem::path& base);

// The names in `folder`, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

// What this test program's folder is: the build names it for each test
// target (KAVRO_TEST_WORK_DIR), a path as this program must name it.
std::filesystem::path test_work_base(const std::string& built_path);

#ifdef KAVRO_TEST_WORK_DIR
// A fixture with its test's own folder, under KAVRO_TEST_WORK_DIR.
class WorkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = fresh_work_folder(test_work_base(KAVRO_TEST_WORK_DIR)); }
  void TearDown() override {
    std::error_code ignored;
    if (!HasFailure()) std::filesystem::remove_all(folder_, ignored);
  }

  const std::filesystem::path& folder() const { return folder_; }
  std::vector<std::string> entries() const { return folder_entries(folder_); }

 private:
  std::filesystem::path folder_;
};
#endif

}  // namespace kavro_test
