// Runs every case folder under tests/tool/cases/ against the real kavro-sp,
// each as a test of its own (cases/README.md says what a folder holds). A
// case is its files: a new case is a new folder, never new code here.
//
// The program's standard output and standard error must be exactly the
// expected ones, its exit status the expected one, and its work folder must
// end holding exactly the files of in/ and out/: those of out/ with out/'s
// bytes, the other ones of in/ untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

using kavro_test::file_contents;
using kavro_test::program_path;

// A Windows program writes its text with CR LF line ends where kavro-sp on
// any other system writes LF; both sides are compared with LF alone.
#ifdef _WIN32
constexpr bool kTextLinesEndInCrLf = true;
#else
constexpr bool kTextLinesEndInCrLf = false;
#endif

// Longer than any case takes even under Wine: a program that hangs fails
// its case instead of stopping the whole run.
constexpr std::chrono::milliseconds kCaseTimeout{120000};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string expand_version(const std::string& text) { return replace_all(text, "@VERSION@", KAVRO_PROJECT_VERSION); }

std::string as_lf(const std::string& text) { return kTextLinesEndInCrLf ? replace_all(text, "\r\n", "\n") : text; }

// One argument per line; a last line end ends the last argument.
std::vector<std::string> read_arguments(const fs::path& path) {
  std::string text = file_contents(path);
  std::vector<std::string> arguments;
  if (text.empty()) return arguments;
  if (text.back() == '\n') text.pop_back();
  const std::string examples = program_path(KAVRO_EXAMPLES_DIR).string();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    arguments.push_back(replace_all(text.substr(start, end - start), "@EXAMPLES@", examples));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

// A relative name of files_below() and the path it stands for. Names are
// UTF-8 on every system: a narrow path on Windows would be read in the ANSI
// code page, and a case's file named in UTF-8 would not be found.
std::string name_of(const fs::path& path) {
  const std::u8string name = path.generic_u8string();
  return std::string(name.begin(), name.end());
}
fs::path path_of(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

// Every file below `folder`, as a path relative to it, with '/' between
// the parts; folders count only by the files they hold.
std::set<std::string> files_below(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_directory() && !fs::is_empty(entry.path())) continue;
    names.insert(name_of(fs::relative(entry.path(), folder)));
  }
  return names;
}

// The files below `from` into the same places below `to`, file by file:
// the Windows build's fs::copy refuses to copy into a folder that exists.
void copy_files(const fs::path& from, const fs::path& to) {
  for (const std::string& name : files_below(from)) {
    if (fs::is_directory(from / path_of(name))) {
      fs::create_directories(to / path_of(name));
      continue;
    }
    fs::create_directories((to / path_of(name)).parent_path());
    fs::copy_file(from / path_of(name), to / path_of(name));
  }
}

// --- showing a difference ---------------------------------------------------

// A line as the reader needs to see it: the bytes that do not print, CR
// above all, as escapes.
std::string visible(const std::string& line) {
  static const char digits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\\') {
      shown += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "  (no line end)");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The lines of `expected` and `actual` as a unified diff: '-' for a line
// only expected, '+' for one only found, and two lines of context around
// each change. Outputs are short, so the longest common subsequence is
// found by the plain table.
std::string unified_diff(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> a = lines_of(expected), b = lines_of(actual);
  std::vector<std::vector<std::size_t>> common(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  struct Step {
    char mark;
    std::string line;
  };
  std::vector<Step> steps;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      steps.push_back({' ', a[i++]});
      ++j;
    } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
      steps.push_back({'-', a[i++]});
    } else {
      steps.push_back({'+', b[j++]});
    }
  }
  constexpr std::size_t kContext = 2;
  std::string diff = "--- expected\n+++ actual\n";
  std::size_t last_shown = 0;
  bool shown_any = false;
  for (std::size_t at = 0; at < steps.size(); ++at) {
    bool near_change = false;
    for (std::size_t k = at >= kContext ? at - kContext : 0; k <= std::min(at + kContext, steps.size() - 1); ++k) {
      near_change = near_change || steps[k].mark != ' ';
    }
    if (!near_change) continue;
    if (!shown_any || at > last_shown + 1) diff += "@@\n";
    diff += steps[at].mark + visible(steps[at].line) + "\n";
    last_shown = at;
    shown_any = true;
  }
  return diff;
}

// --- one case ---------------------------------------------------------------

void expect_same(const std::string& what, const std::string& expected, const std::string& actual) {
  if (expected == actual) return;
  ADD_FAILURE() << what << " differs from the expected one:\n" << unified_diff(expected, actual);
}

class ToolCase : public ::testing::Test {
 public:
  explicit ToolCase(fs::path folder) : folder_(std::move(folder)) {}

  void TestBody() override {
    const fs::path work = program_path(KAVRO_TEST_WORK_DIR) / folder_.filename();
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path in = folder_ / "in", out = folder_ / "out";
    copy_files(in, work);

    ASSERT_TRUE(fs::is_regular_file(folder_ / "args")) << folder_.string() << " has no args file";
    kavro_test::ChildRun run;
    run.program = program_path(KAVRO_SP_PROGRAM);
    run.arguments = read_arguments(folder_ / "args");
    run.working_folder = work;
    run.input_bytes = file_contents(folder_ / "stdin");
    run.timeout = kCaseTimeout;
    const kavro_test::ChildResult result = kavro_test::run_child(run);

    ASSERT_FALSE(result.timed_out) << "kavro-sp ran longer than " << kCaseTimeout.count() << " ms";
    ASSERT_EQ(result.end_signal, 0) << "kavro-sp was ended by signal " << result.end_signal;
    int status = 0;
    if (fs::exists(folder_ / "status")) {
      const std::string text = file_contents(folder_ / "status");
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), status);
      ASSERT_TRUE(error == std::errc() &&
                  std::string(end, text.data() + text.size()).find_first_not_of("\r\n") == std::string::npos)
          << "the status file holds \"" << text << "\", not a number";
    }
    EXPECT_EQ(result.exit_status, status) << "standard error:\n" << result.standard_error;
    expect_same("standard output", as_lf(expand_version(file_contents(folder_ / "stdout"))),
                as_lf(result.standard_output));
    expect_same("standard error", as_lf(expand_version(file_contents(folder_ / "stderr"))),
                as_lf(result.standard_error));

    std::set<std::string> wanted = files_below(in);
    const std::set<std::string> written = files_below(out);
    wanted.insert(written.begin(), written.end());
    const std::set<std::string> found = files_below(work);
    for (const std::string& name : wanted) {
      if (!found.count(name)) {
        ADD_FAILURE() << "the work folder lacks " << name;
        continue;
      }
      const fs::path expected_file = written.count(name) ? out / path_of(name) : in / path_of(name);
      expect_same(name, expand_version(file_contents(expected_file)), file_contents(work / path_of(name)));
    }
    for (const std::string& name : found) {
      if (!wanted.count(name)) ADD_FAILURE() << "the work folder holds " << name << ", which no case file names";
    }
  }

 private:
  fs::path folder_;
};

// GoogleTest takes '-' in a filter to begin the excluded names, so the
// test's name has '_' where the folder's has '-'.
std::string test_name_of(const fs::path& folder) {
  std::string name = folder.filename().string();
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::vector<fs::path> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(program_path(KAVRO_TOOL_CASES_DIR))) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  if (folders.empty()) {
    std::fprintf(stderr, "no case folders in %s\n", KAVRO_TOOL_CASES_DIR);
    return 1;
  }
  for (const fs::path& folder : folders) {
    ::testing::RegisterTest("ToolCase", test_name_of(folder).c_str(), nullptr, folder.filename().string().c_str(),
                            __FILE__, __LINE__, [folder]() -> ::testing::Test* { return new ToolCase(folder); });
  }
  return RUN_ALL_TESTS();
}
