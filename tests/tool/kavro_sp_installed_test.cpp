// kavro-sp as `cmake --install` leaves it: the program in bin/ working from
// the prefix, its manual page holding every command's help and every key,
// and the shell completion finding the program's commands and keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "settings/field_tables.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

using kavro_test::ChildResult;
using kavro_test::ChildRun;
using kavro_test::file_contents;
using kavro_test::run_child;

constexpr std::chrono::milliseconds kRunTimeout{120000};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

ChildResult run(const fs::path& program, std::vector<std::string> arguments, const fs::path& folder) {
  ChildRun child;
  child.program = program;
  child.arguments = std::move(arguments);
  child.working_folder = folder;
  child.timeout = kRunTimeout;
  return run_child(child);
}

class Installed : public ::testing::Test {
 protected:
  // One install for all the tests, into a prefix of this test's own.
  static void SetUpTestSuite() {
    work_ = fs::path(KAVRO_TEST_WORK_DIR);
    fs::remove_all(work_);
    fs::create_directories(work_);
    prefix_ = work_ / "prefix";
    install_ = run(KAVRO_CMAKE_COMMAND, {"--install", KAVRO_BUILD_DIR, "--prefix", prefix_.string()}, work_);
  }

  static fs::path program() { return prefix_ / "bin" / "kavro-sp"; }
  static std::string example() { return (fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp").string(); }

  // The commands, as the installed program's help lists them; the lines
  // of a wrapped description start with blanks only.
  static std::vector<std::string> commands() {
    std::vector<std::string> names;
    bool listing = false;
    for (const std::string& line : lines_of(run(program(), {"--help"}, work_).standard_output)) {
      if (line == "Subcommands:") {
        listing = true;
      } else if (listing && line.empty()) {
        break;
      } else if (listing && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
      }
    }
    return names;
  }

  static inline fs::path work_, prefix_;
  static inline ChildResult install_;
};

TEST_F(Installed, TheProgramRunsFromThePrefixAsTheBuiltOneDoes) {
  ASSERT_EQ(install_.exit_status, 0) << install_.standard_error;
  ASSERT_TRUE(fs::is_regular_file(program()));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"show", example()}, {"--version"}, {"keys"}, {"get", example(), "year"}}) {
    const ChildResult installed = run(program(), arguments, work_);
    const ChildResult built = run(KAVRO_SP_PROGRAM, arguments, work_);
    EXPECT_EQ(installed.exit_status, 0) << arguments[0] << ": " << installed.standard_error;
    EXPECT_EQ(installed.standard_output, built.standard_output) << arguments[0];
    EXPECT_FALSE(installed.standard_output.empty()) << arguments[0];
  }
}

// The schema show --json names lies in share/kavro-sp/ under that name, as
// the program writes it.
TEST_F(Installed, TheSchemaIsWhereShowJsonNamesItAsTheProgramWritesIt) {
  const ChildResult shown = run(program(), {"show", "--json", example()}, work_);
  const std::string name = "kavro-sp-settings-1.schema.json";
  EXPECT_NE(shown.standard_output.find("\"$schema\": \"" + name + "\""), std::string::npos);
  const fs::path schema = prefix_ / "share" / "kavro-sp" / name;
  ASSERT_TRUE(fs::is_regular_file(schema));
  EXPECT_EQ(file_contents(schema), run(program(), {"schema"}, work_).standard_output);
}

TEST_F(Installed, TheManualPageHoldsEveryCommandsHelpAndEveryKey) {
  const fs::path page = prefix_ / "share" / "man" / "man1" / "kavro-sp.1";
  ASSERT_TRUE(fs::is_regular_file(page));
  const std::string text = file_contents(page);
  EXPECT_EQ(text.rfind(".\\\" DO NOT MODIFY THIS FILE!", 0), 0u) << "not written by help2man";
  const std::vector<std::string> names = commands();
  ASSERT_GE(names.size(), 7u);
  for (const std::string& name : names) {
    EXPECT_NE(text.find("\n.SS " + name + "\n"), std::string::npos) << name;
    // Every line of the command's help as laid out for the page, roff's
    // backslash written as \e and a minus as \-.
    const std::string help =
        run("/usr/bin/env", {"COLUMNS=" KAVRO_MANUAL_HELP_COLUMNS, program().string(), "help", name}, work_)
            .standard_output;
    for (std::string line : lines_of(help)) {
      for (std::size_t at = line.find_first_of("\\-"); at != std::string::npos;
           at = line.find_first_of("\\-", at + 2)) {
        line.insert(at, 1, '\\');
        if (line[at + 1] == '\\') line[at + 1] = 'e';
      }
      EXPECT_NE(text.find(line), std::string::npos) << name << ": " << line;
    }
  }
  // Every key of the key reference, each with an entry of its own that
  // gives its description as the key table words it.
  const auto entry_of = [](std::string_view key, std::string_view description) {
    std::string entry = ".B " + std::string(key) + "\n";
    for (const char c : description) entry += c == '-' ? std::string("\\-") : std::string(1, c);
    return entry + "\n";
  };
  std::size_t described = 0;
  const auto check = [&](const auto& table) {
    for (const auto& field : table) {
      EXPECT_NE(text.find(entry_of(field.key, field.description)), std::string::npos) << field.key;
      ++described;
    }
  };
  check(kavro::kInt16Fields);
  check(kavro::kInt32Fields);
  check(kavro::kTextFields);
  for (const std::string_view key : kavro::kEveryKey) {
    if (key == kavro::kSettingsLineKey) continue;  // the whole line, not a setting
    EXPECT_NE(text.find("\n.B " + std::string(key) + "\n"), std::string::npos) << key;
  }
  EXPECT_EQ(described + 1, std::size(kavro::kEveryKey));
  EXPECT_NE(text.find("Exit status:"), std::string::npos);
}

TEST_F(Installed, BashCompletionOffersTheProgramsCommandsAndKeys) {
  const fs::path script = prefix_ / "share" / "bash-completion" / "completions" / "kavro-sp";
  ASSERT_TRUE(fs::is_regular_file(script));
  EXPECT_TRUE(fs::is_regular_file(prefix_ / "share" / "zsh" / "site-functions" / "_kavro-sp"));
  // Completing "kavro-sp <tab>", "kavro-sp set wifi_n<tab>", "kavro-sp diff --q<tab>".
  const auto complete = [&](const std::string& words, int current) {
    const std::string program_text = program().string();
    const std::string shell = "source '" + script.string() + "'; compopt() { :; }; COMP_WORDS=('" + program_text +
                              "' " + words + "); COMP_CWORD=" + std::to_string(current) +
                              "; _kavro_sp; printf '%s\\n' \"${COMPREPLY[@]}\"";
    const ChildResult result = run("/bin/bash", {"-c", shell}, work_);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return lines_of(result.standard_output);
  };
  std::vector<std::string> expected = commands();
  expected.push_back("--help");
  expected.push_back("--version");
  EXPECT_EQ(complete("''", 1), expected);
  EXPECT_EQ(complete("set wifi_n", 2), std::vector<std::string>{"wifi_name="});
  EXPECT_EQ(complete("diff --q", 2), std::vector<std::string>{"--quiet"});
  EXPECT_EQ(complete("get mqtt_h", 2), std::vector<std::string>{"mqtt_host"});
}

}  // namespace
