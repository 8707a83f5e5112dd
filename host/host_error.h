// How a rule of the host library says it cannot do what it was asked. Every
// problem is one sentence that names keys, files, ports and positions but
// never a value (a password typed into the wrong place must not reach a log
// or a screen) and never a program: each host shows problems in its own way
// (kavro-sp on standard error, the page beside its fields), and adds its own
// words for where to look next.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kavro_host {

// Where a host can send its user next, in the host's own words.
enum class Hint {
  None,
  KeyList,   // the problems name a key that does not exist
  PortList,  // the problems name a port that is not there
};

// Problems gathered by several checks, to be reported together: one run
// shows everything that must be fixed.
struct Problems {
  std::vector<std::string> lines;
  Hint hint = Hint::None;

  void add(std::string line, Hint line_hint = Hint::None) {
    lines.push_back(std::move(line));
    if (line_hint != Hint::None) hint = line_hint;
  }
  bool empty() const { return lines.empty(); }
};

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& problem, Hint hint = Hint::None) : Error(std::vector{problem}, hint) {}
  explicit Error(std::vector<std::string> problems, Hint hint = Hint::None)
      : std::runtime_error(joined(problems)), problems_(std::move(problems)), hint_(hint) {}
  explicit Error(Problems problems) : Error(std::move(problems.lines), problems.hint) {}

  // One sentence each, in the order they were found.
  const std::vector<std::string>& problems() const { return problems_; }
  Hint hint() const { return hint_; }

 private:
  static std::string joined(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) text += (text.empty() ? "" : "\n") + problem;
    return text;
  }

  std::vector<std::string> problems_;
  Hint hint_;
};

}  // namespace kavro_host
