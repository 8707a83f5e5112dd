// How a device test starts kavro-sp: the native program, or kavro-sp.exe
// under Wine when the Windows build's CMake hands over its Wine command
// (KAVRO_SERIAL_WINE_RUN, KAVRO_SERIAL_PROGRAM, KAVRO_SERIAL_WINE_PREFIX).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace kavro_test {

struct ToolUnderTest {
  std::vector<std::string> command;   // the program, or wine-run.sh and its options
  std::filesystem::path wine_prefix;  // empty: native

  bool under_wine() const { return !wine_prefix.empty(); }

  // A path of the test's folder as kavro-sp must be given it.
  std::string path_for(const std::filesystem::path& path) const {
    return under_wine() ? "Z:" + path.string() : path.string();
  }

  // A run of the tool with `arguments` after what starts it.
  ChildRun run_of(const std::vector<std::string>& arguments) const {
    ChildRun run;
    run.program = command.front();
    run.arguments.assign(command.begin() + 1, command.end());
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    return run;
  }

  // `native_program` natively; what the environment names under Wine. A
  // Windows build that lost its Wine command fails rather than quietly
  // testing the native program in its place.
  static ToolUnderTest from_environment(const std::string& native_program) {
    const auto environment = [](const char* name) -> std::string {
      const char* value = std::getenv(name);
      return value != nullptr ? value : "";
    };
    ToolUnderTest tool;
    const std::string wine_run = environment("KAVRO_SERIAL_WINE_RUN");
    if (wine_run.empty() && !environment("KAVRO_SERIAL_PROGRAM").empty()) {
      throw std::runtime_error("KAVRO_SERIAL_PROGRAM is set, KAVRO_SERIAL_WINE_RUN is not");
    }
    if (wine_run.empty()) {
      tool.command = {native_program};
      return tool;
    }
    // The command's words are joined by '|', as CMake lists them.
    for (std::size_t start = 0;;) {
      const std::size_t end = wine_run.find('|', start);
      tool.command.push_back(wine_run.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    tool.command.push_back(environment("KAVRO_SERIAL_PROGRAM"));
    tool.wine_prefix = environment("KAVRO_SERIAL_WINE_PREFIX");
    return tool;
  }
};

}  // namespace kavro_test
