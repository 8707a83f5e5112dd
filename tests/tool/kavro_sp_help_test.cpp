// kavro-sp's help and manual as a reader meets them: no line wider than the
// terminal (80 columns where standard output is no terminal, else COLUMNS
// or the terminal's own width), every command with its own examples and
// exit status and none with the tool's, the examples working from the top
// of the source tree, and the manual page within 80 columns as man renders
// it, with the sections a manual has.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/work_folder.h"

namespace {

namespace fs = std::filesystem;

using kavro_test::ChildResult;
using kavro_test::ChildRun;
using kavro_test::program_path;
using kavro_test::run_child;

constexpr std::chrono::milliseconds kRunTimeout{120000};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Columns on a terminal: a character each, counted by its UTF-8 lead byte.
std::size_t columns_of(const std::string& line) {
  std::size_t columns = 0;
  for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

std::size_t widest(const std::string& text) {
  std::size_t most = 0;
  for (const std::string& line : lines_of(text)) most = std::max(most, columns_of(line));
  return most;
}

// The lines wider than `width`, for a failure to show.
std::string too_wide(const std::string& text, std::size_t width) {
  std::string found;
  for (const std::string& line : lines_of(text)) {
    if (columns_of(line) > width) found += "  " + std::to_string(columns_of(line)) + ": " + line + "\n";
  }
  return found;
}

// The lines of the block that `heading` opens: the indented ones after it.
std::vector<std::string> block(const std::string& text, const std::string& heading) {
  std::vector<std::string> lines;
  bool in_block = false;
  for (const std::string& line : lines_of(text)) {
    if (line == heading) {
      in_block = true;
    } else if (in_block && line.rfind("  ", 0) == 0) {
      lines.push_back(line.substr(2));
    } else if (in_block) {
      break;
    }
  }
  return lines;
}

class Help : public kavro_test::WorkFolderTest {
 protected:
  void SetUp() override {
    WorkFolderTest::SetUp();
    // Each case says what width it asks for; the children inherit this.
    unsetenv("COLUMNS");
  }
  void TearDown() override {
    unsetenv("COLUMNS");
    WorkFolderTest::TearDown();
  }

  ChildResult kavro_sp(std::vector<std::string> arguments) const {
    ChildRun run;
    run.program = program_path(KAVRO_SP_PROGRAM);
    run.arguments = std::move(arguments);
    run.working_folder = folder();
    run.timeout = kRunTimeout;
    return run_child(run);
  }

  // The commands, as the tool's help lists them.
  std::vector<std::string> commands() const {
    std::vector<std::string> names;
    for (const std::string& line : block(kavro_sp({"help"}).standard_output, "Subcommands:")) {
      if (!line.empty() && line.front() != ' ') names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
  }

  // Every help the tool gives: its own and each command's, asked for both
  // ways.
  std::vector<std::vector<std::string>> every_help() const {
    std::vector<std::vector<std::string>> asked = {{"help"}, {"--help"}};
    for (const std::string& name : commands()) {
      asked.push_back({"help", name});
      asked.push_back({name, "--help"});
    }
    return asked;
  }
};

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

TEST_F(Help, NoLineIsWiderThan80ColumnsWhenStandardOutputIsNoTerminal) {
  ASSERT_GE(commands().size(), 12u);
  for (const std::vector<std::string>& asked : every_help()) {
    const ChildResult help = kavro_sp(asked);
    EXPECT_EQ(help.exit_status, 0) << joined(asked);
    EXPECT_NE(help.standard_output, "") << joined(asked);
    EXPECT_EQ(too_wide(help.standard_output, 80), "") << joined(asked);
  }
  // The width is used, not a narrower one kept to.
  EXPECT_GT(widest(kavro_sp({"help", "set"}).standard_output), 75u);
}

TEST_F(Help, ColumnsSetsTheWidth) {
  for (const std::size_t width : {40u, 60u, 100u, 132u}) {
    setenv("COLUMNS", std::to_string(width).c_str(), 1);
    for (const std::vector<std::string>& asked : every_help()) {
      const std::string text = kavro_sp(asked).standard_output;
      EXPECT_EQ(too_wide(text, width), "") << "COLUMNS=" << width << " " << joined(asked);
    }
    // The whole width is taken where the text is long enough to need it.
    EXPECT_GT(widest(kavro_sp({"help", "set"}).standard_output), width - 10) << "COLUMNS=" << width;
  }
}

// kavro-sp with a pseudo-terminal of `columns` as standard output; what it
// wrote there.
std::string help_on_terminal(unsigned short columns, const char* columns_variable, const std::string& command) {
  int terminal = -1, device = -1;
  winsize size{};
  size.ws_row = 50;
  size.ws_col = columns;
  if (openpty(&terminal, &device, nullptr, nullptr, &size) != 0) return "openpty failed";
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    dup2(device, STDOUT_FILENO);
    close(terminal);
    close(device);
    if (columns_variable != nullptr) setenv("COLUMNS", columns_variable, 1);
    execl(KAVRO_SP_PROGRAM, "kavro-sp", "help", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(device);
  std::string text;
  char buffer[4096];
  while (true) {
    pollfd wait_for{terminal, POLLIN, 0};
    // A guard against a hung program, not a measure of anything.
    if (poll(&wait_for, 1, 60000) <= 0) break;
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program has closed its side
    text.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  return text;
}

TEST_F(Help, OnATerminalTheTerminalsWidthUnlessColumnsSaysOtherwise) {
  const std::string wide = help_on_terminal(100, nullptr, "set");
  EXPECT_EQ(too_wide(wide, 100), "");
  EXPECT_GT(widest(wide), 90u) << wide;
  const std::string narrow = help_on_terminal(50, nullptr, "set");
  EXPECT_EQ(too_wide(narrow, 50), "");
  EXPECT_GT(widest(narrow), 40u) << narrow;
  const std::string asked = help_on_terminal(100, "70", "set");
  EXPECT_EQ(too_wide(asked, 70), "");
  EXPECT_GT(widest(asked), 60u) << asked;
}

TEST_F(Help, OptionDescriptionsContinueUnderTheirColumn) {
  const std::vector<std::string> lines = lines_of(kavro_sp({"help", "read"}).standard_output);
  const auto baud = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& line) { return line.rfind("  --baud N ", 0) == 0; });
  ASSERT_NE(baud, lines.end());
  const std::size_t column = baud->find("the line's rate");
  ASSERT_NE(column, std::string::npos) << *baud;
  // The rates run on over the next lines, each starting at the column.
  ASSERT_NE(baud + 1, lines.end());
  EXPECT_EQ((baud + 1)->find_first_not_of(' '), column) << *(baud + 1);
  EXPECT_NE((baud + 1)->find("921600"), std::string::npos) << *(baud + 1);
}

TEST_F(Help, EveryCommandHasItsOwnExamplesAndExitStatusAndNotTheTools) {
  const std::string tool = kavro_sp({"help"}).standard_output;
  const std::vector<std::string> tool_examples = block(tool, "Examples:");
  ASSERT_GE(tool_examples.size(), 5u);
  std::string tool_block;
  for (const std::string& example : tool_examples) tool_block += "  " + example + "\n";
  for (const std::string& name : commands()) {
    const std::string help = kavro_sp({"help", name}).standard_output;
    EXPECT_EQ(help.find(tool_block), std::string::npos) << name << " shows the tool's examples";
    const std::vector<std::string> examples = block(help, "Examples:");
    EXPECT_FALSE(examples.empty()) << name;
    for (const std::string& example : examples) {
      EXPECT_NE((example + " ").find("kavro-sp " + name + " "), std::string::npos) << name << ": " << example;
    }
    EXPECT_NE(help.find("\nExit status: 0 "), std::string::npos) << name;
  }
  // The two the first reader found repeating the tool's, by name.
  for (const char* name : {"ports", "read"}) {
    const std::string help = kavro_sp({"help", name}).standard_output;
    for (const std::string& example : tool_examples) {
      if (example.find(std::string("kavro-sp ") + name) != std::string::npos) continue;
      EXPECT_EQ(help.find(example), std::string::npos) << name << ": " << example;
    }
  }
}

TEST_F(Help, SetDescribesTheDeviceWrite) {
  // Unwrapped, so that what is said is looked for, not where a line breaks.
  setenv("COLUMNS", "100000", 1);
  const std::string help = kavro_sp({"help", "set"}).standard_output;
  // The steps in their order, then what -o saves and the status of a no.
  std::size_t at = 0;
  for (const char* step :
       {"With --port PORT", "1. its line is read", "2. the changes", "3. the differences", "standard error", "--yes",
        "4. the line the device held is saved", "backups", "5. the new line is written", "verify",
        "-o OUT saves the device's line as it was before", "exits with status 3", "Exit status:", "3 when the"}) {
    const std::size_t found = help.find(step, at);
    EXPECT_NE(found, std::string::npos) << "\"" << step << "\" after position " << at;
    if (found != std::string::npos) at = found;
  }
}

// Every example that needs no device, run as a user would from the top of
// the source tree, one after the other (later ones read what earlier ones
// wrote). An example for a device (--port, --all, --each) is not run: a
// device may be on that port.
TEST_F(Help, TheExamplesWorkFromTheTopOfTheSourceTree) {
  fs::create_directories(folder() / "examples");
  fs::copy_file(program_path(KAVRO_EXAMPLES_DIR) / "device-settings.sp", folder() / "examples" / "device-settings.sp");
  const std::string tools = program_path(KAVRO_SP_PROGRAM).parent_path().string();
  std::vector<std::string> examples = block(kavro_sp({"help"}).standard_output, "Examples:");
  for (const std::string& name : commands()) {
    for (const std::string& example : block(kavro_sp({"help", name}).standard_output, "Examples:")) {
      examples.push_back(example);
    }
  }
  std::size_t run = 0;
  for (const std::string& example : examples) {
    const bool names_devices = example.find("--port") != std::string::npos ||
                               example.find("--all") != std::string::npos ||
                               example.find("--each") != std::string::npos;
    if (names_devices || example.rfind("kavro-sp ", 0) != 0) continue;
    ChildRun shell;
    shell.program = "/bin/sh";
    shell.arguments = {
        "-c", "PATH='" + tools + "':\"$PATH\" KAVRO_BACKUPS='" + (folder() / "backups").string() + "' " + example};
    shell.working_folder = folder();
    shell.timeout = kRunTimeout;
    const ChildResult result = run_child(shell);
    const bool differ = example.rfind("kavro-sp diff ", 0) == 0 && result.exit_status == 1;
    EXPECT_TRUE(result.exit_status == 0 || differ) << example << ": " << result.exit_status << "\n"
                                                   << result.standard_error;
    EXPECT_EQ(result.standard_error, "") << example;
    ++run;
  }
  EXPECT_GE(run, 15u);
}

#ifdef KAVRO_MANUAL_PAGE
TEST_F(Help, TheManualFitsIn80ColumnsAndHasTheSectionsOfAManual) {
#ifndef KAVRO_MAN
  GTEST_SKIP() << "man is not installed (Debian: man-db)";
#else
  // The page as man lays it out on an 80-column terminal.
  ChildRun man;
  man.program = "/usr/bin/env";
  man.arguments = {"MANWIDTH=80", KAVRO_MAN, "-l", KAVRO_MANUAL_PAGE};
  man.working_folder = folder();
  man.timeout = kRunTimeout;
  const ChildResult rendered = run_child(man);
  ASSERT_EQ(rendered.exit_status, 0) << rendered.standard_error;
  const std::string& page = rendered.standard_output;
  const std::vector<std::string> lines = lines_of(page);
  ASSERT_GT(lines.size(), 300u);
  EXPECT_EQ(too_wide(page, 80), "");
  for (const char* section : {"DESCRIPTION", "OPTIONS", "COMMANDS", "EXIT STATUS", "PORT PERMISSIONS", "KEY REFERENCE",
                              "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), section), lines.end()) << section;
  }
  const std::string environment = page.substr(std::min(page.find("\nENVIRONMENT\n"), page.size()));
  for (const char* variable : {"KAVRO_PORT", "KAVRO_BAUD", "KAVRO_REQUEST", "KAVRO_BACKUPS", "XDG_STATE_HOME",
                               "LOCALAPPDATA", "COLUMNS", "KAVRO_SYSFS_ROOT"}) {
    EXPECT_NE(environment.find("\n       " + std::string(variable) + "\n"), std::string::npos) << variable;
  }
  for (const char* words :
       {"dialout", "uucp", "udev", "kavro-sp ports", "/dev/serial/by-id/", "usermod", "usb:SERIAL", "usb:VID:PID"}) {
    EXPECT_NE(page.find(words), std::string::npos) << words;
  }
  const std::string exit_status = page.substr(std::min(page.find("\nEXIT STATUS\n"), page.size()));
  for (const char* status : {"\n       0 ", "\n       1 ", "\n       2 ", "\n       3 ", "\n       11 to 99\n"}) {
    EXPECT_NE(exit_status.find(status), std::string::npos) << status;
  }
  EXPECT_NE(page.find("keys.txt"), std::string::npos);
  // An installation has no README to point to.
  EXPECT_EQ(page.find("README"), std::string::npos);
#endif
}
#endif

}  // namespace
