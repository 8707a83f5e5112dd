// How a command declares its options, arguments, help and footer: a thin
// face of the command-line parser (CLI11). The parser's header holds its
// whole implementation and defines its validators in every file that
// includes it, which made it most of the build of each command's file; so
// only command_options.cpp and main.cpp include it, and a command's file
// declares its options through this.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kavro_sp {

// A value an option cannot take. Thrown by the function of an option that
// takes its value itself; the parser reports it as a wrong command line,
// "--NAME: " and the message.
class OptionValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One option or argument just declared, to finish its declaration.
class DeclaredOption {
 public:
  explicit DeclaredOption(CLI::Option& option) : option_(&option) {}

  // What the help shows for its value ("" for an argument: its name).
  DeclaredOption& type_name(const std::string& name);
  DeclaredOption& required();
  // Called with each value given, as the parser takes it.
  DeclaredOption& each(std::function<void(const std::string&)> seen);
  // With false, one value for each time the option is given: the words
  // after it are not taken as more of its values.
  DeclaredOption& allow_extra_args(bool allowed);

 private:
  CLI::Option* option_;
};

class CommandOptions {
 public:
  // No command yet: add_command gives one.
  CommandOptions() = default;
  explicit CommandOptions(CLI::App& command) : command_(&command) {}

  // An option ("-o,--output") or, for a name without dashes, an argument,
  // its value or values put into `value`.
  DeclaredOption add_option(const std::string& names, std::string& value, const std::string& help);
  DeclaredOption add_option(const std::string& names, std::vector<std::string>& values, const std::string& help);
  DeclaredOption add_option(const std::string& names, unsigned& value, const std::string& help);
  DeclaredOption add_option(const std::string& names, double& value, const std::string& help);
  // An option whose value goes to `take`, which throws OptionValueError
  // for a value it refuses.
  DeclaredOption add_option_function(const std::string& names, std::function<void(const std::string&)> take,
                                     const std::string& help);

  // A flag; with a string, a flag that may also take a value
  // ("--wait=120"), "true" when given bare.
  DeclaredOption add_flag(const std::string& names, bool& given, const std::string& help);
  DeclaredOption add_flag(const std::string& names, std::string& value, const std::string& help);
  DeclaredOption add_flag_callback(const std::string& names, std::function<void()> given, const std::string& help);

  // The command's help below its options.
  void footer(const std::string& text);
  // How many times the option or argument `name` was given.
  std::size_t count(const std::string& name) const;

  CLI::App& app() const { return *command_; }

 private:
  CLI::App* command_ = nullptr;
};

// The command `name` added to the tool's `app`, with its one-line help.
CommandOptions add_command(CLI::App& app, const std::string& name, const std::string& description);

// Lays out the help of `app`, and of every command added to it afterwards,
// for `width` columns: option and command descriptions wrapped in their own
// column, descriptions and footers wrapped at blanks.
void lay_out_help(CLI::App& app, std::size_t width);

// The names of the commands added to `app`, in the order help lists them.
std::vector<std::string> command_names(const CLI::App& app);

// The help of the command `name` of `app`, as "kavro-sp NAME --help" prints
// it.
std::string command_help(const CLI::App& app, const std::string& name);

}  // namespace kavro_sp
