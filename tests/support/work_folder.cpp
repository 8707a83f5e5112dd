/*
 * Gives the running test an empty folder of its own and lists folders in a stable order.
 */
#include "support/work_folder.h"

#include <algorithm>

#include "support/child_process.h"

namespace kavro_test {

std::filesystem::path fresh_work_folder(const std::filesystem::path& base) {
  // Null outside a running test, in which case `base` itself is emptied and used.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path folder = base;
  // Test Bar of suite Foo gets base/Foo.Bar.
  if (test != nullptr) folder /= std::string(test->test_suite_name()) + "." + test->name();
  // Clears what an earlier run left behind; a folder that does not exist is no error.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::filesystem::path test_work_base(const std::string& built_path) { return program_path(built_path); }

}  // namespace kavro_test
