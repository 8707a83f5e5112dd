#include "command_options.h"

#include <CLI/CLI.hpp>
#include <utility>

namespace kavro_sp {

DeclaredOption& DeclaredOption::type_name(const std::string& name) {
  option_->type_name(name);
  return *this;
}

DeclaredOption& DeclaredOption::required() {
  option_->required();
  return *this;
}

DeclaredOption& DeclaredOption::each(std::function<void(const std::string&)> seen) {
  option_->each([seen = std::move(seen)](const std::string& value) { seen(value); });
  return *this;
}

DeclaredOption& DeclaredOption::allow_extra_args(bool allowed) {
  option_->allow_extra_args(allowed);
  return *this;
}

DeclaredOption CommandOptions::add_option(const std::string& names, std::string& value, const std::string& help) {
  return DeclaredOption(*command_->add_option(names, value, help));
}

DeclaredOption CommandOptions::add_option(const std::string& names, std::vector<std::string>& values,
                                          const std::string& help) {
  return DeclaredOption(*command_->add_option(names, values, help));
}

DeclaredOption CommandOptions::add_option(const std::string& names, unsigned& value, const std::string& help) {
  return DeclaredOption(*command_->add_option(names, value, help));
}

DeclaredOption CommandOptions::add_option(const std::string& names, double& value, const std::string& help) {
  return DeclaredOption(*command_->add_option(names, value, help));
}

DeclaredOption CommandOptions::add_option_function(const std::string& names,
                                                   std::function<void(const std::string&)> take,
                                                   const std::string& help) {
  return DeclaredOption(*command_->add_option_function<std::string>(
      names,
      [take = std::move(take), names](const std::string& value) {
        try {
          take(value);
        } catch (const OptionValueError& refused) {
          throw CLI::ValidationError(names, refused.what());
        }
      },
      help));
}

DeclaredOption CommandOptions::add_flag(const std::string& names, bool& given, const std::string& help) {
  return DeclaredOption(*command_->add_flag(names, given, help));
}

DeclaredOption CommandOptions::add_flag(const std::string& names, std::string& value, const std::string& help) {
  return DeclaredOption(*command_->add_flag(names, value, help));
}

DeclaredOption CommandOptions::add_flag_callback(const std::string& names, std::function<void()> given,
                                                 const std::string& help) {
  return DeclaredOption(*command_->add_flag_callback(names, std::move(given), help));
}

void CommandOptions::footer(const std::string& text) { command_->footer(text); }

std::size_t CommandOptions::count(const std::string& name) const { return command_->count(name); }

CommandOptions add_command(CLI::App& app, const std::string& name, const std::string& description) {
  return CommandOptions(*app.add_subcommand(name, description));
}

}  // namespace kavro_sp
