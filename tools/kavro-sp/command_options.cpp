/*
 * Turns the declarations a command makes into CLI11 options and replaces CLI11's help layout with
 * one wrapped to a given width. CommandOptions and DeclaredOption own nothing: they hold pointers
 * to an App and an Option that the parser owns, so they are cheap to copy but must not be used
 * after the tool's App is gone. Parsed values go straight into the variables bound at declaration.
 * The layout has to be set on the App before commands are added, since a subcommand takes over its
 * parent's formatter when it is created.
 */
#include "command_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <utility>

#include "command_line.h"

namespace kavro_sp {

namespace {

// Help in two columns, the descriptions wrapped in the second, and the
// commands' descriptions and footers wrapped at blanks.
class HelpLayout : public CLI::Formatter {
 public:
  // The first column is half the width, held between 18 and 34, less 8: width 80 gives 34 - 8 =
  // 26, width 60 gives 30 - 8 = 22, and width 20 gives 18 - 8 = 10.
  explicit HelpLayout(std::size_t width) : width_(width) {
    // The widest option name ("--wifi-password-stdin") and its indent fit
    // in 26 columns; a narrow terminal gives the descriptions the room.
    column_width(std::clamp<std::size_t>(width / 2, 18, 34) - 8);
  }

  // A blank line between the description and the usage, as between the
  // other parts.
  std::string make_description(const CLI::App* app) const override {
    // The line ends CLI11 puts after the description are dropped first, so exactly one blank line
    // follows whatever their number. An empty description stays empty, or the help would open with
    // blank lines.
    std::string description = CLI::Formatter::make_description(app);
    while (!description.empty() && description.back() == '\n') description.pop_back();
    return description.empty() ? description : wrapped_text(description, width_) + "\n\n";
  }

  std::string make_usage(const CLI::App* app, std::string name) const override {
    return wrapped_text(CLI::Formatter::make_usage(app, std::move(name)), width_);
  }

  std::string make_footer(const CLI::App* app) const override {
    const std::string footer = app->get_footer();
    return footer.empty() ? std::string() : wrapped_text(footer, width_) + "\n";
  }

  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    return two_columns(make_option_name(option, is_positional) + make_option_opts(option), make_option_desc(option));
  }

  // The display name is asked for with its aliases, so a command that has some shows them in the
  // first column.
  std::string make_subcommand(const CLI::App* command) const override {
    return two_columns(command->get_display_name(true), command->get_description());
  }

 private:
  // "  NAME   description", the description's lines under its first; a name
  // too wide for its column stands on a line of its own. Two blanks at
  // least part a name from its description, as the shell completions read
  // them: "--port PORT" is one option and what it takes.
  std::string two_columns(const std::string& name, const std::string& description) const {
    const std::size_t column = get_column_width();
    std::string text = "  " + name;
    // The subtraction is unsigned, so the width must not be below the column, which is at least
    // 10. At width 80 the descriptions get 80 - 26 = 54 columns, at width 20 they get 10.
    const std::string lines = wrapped_text(description, std::max(width_ - column, kNarrowestHelp / 2));
    if (lines.empty()) return text + "\n";
    // With a column of 26, a name of up to 22 characters shares its line: 2 for the indent, 22,
    // and 2 blanks make 26. One of 23 pushes the description to the next line.
    if (columns_of(text) + 2 > column) {
      text += "\n" + std::string(column, ' ');
    } else {
      text += std::string(column - columns_of(text), ' ');
    }
    // The closing line end guarantees that the search below finds one every time, so the loop
    // needs no case for a last line without it.
    const std::string ended = lines.back() == '\n' ? lines : lines + "\n";
    for (std::size_t at = 0; at < ended.size();) {
      const std::size_t end = ended.find('\n', at);
      // The first line is already in place after the name or its padding; only the later ones need
      // the indent.
      if (at > 0) text += std::string(column, ' ');
      text += ended.substr(at, end + 1 - at);
      at = end + 1;
    }
    return text;
  }

  std::size_t width_;
};

}  // namespace

// This and the setters below return the object itself, so that a declaration can be chained:
// add_option(...).type_name("").required().
DeclaredOption& DeclaredOption::type_name(const std::string& name) {
  option_->type_name(name);
  return *this;
}

DeclaredOption& DeclaredOption::required() {
  option_->required();
  return *this;
}

DeclaredOption& DeclaredOption::each(std::function<void(const std::string&)> seen) {
  option_->each(std::move(seen));
  return *this;
}

DeclaredOption& DeclaredOption::allow_extra_args(bool allowed) {
  option_->allow_extra_args(allowed);
  return *this;
}

// The parser keeps a reference to the variable and writes to it while parsing, so the variable
// must outlive the parse; commands bind their own members. The same holds for the overloads below
// and for add_flag.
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

// CLI11 throws for a name that was never declared, so 0 means declared but not given.
std::size_t CommandOptions::count(const std::string& name) const { return command_->count(name); }

CommandOptions add_command(CLI::App& app, const std::string& name, const std::string& description) {
  return CommandOptions(*app.add_subcommand(name, description));
}

void lay_out_help(CLI::App& app, std::size_t width) { app.formatter(std::make_shared<HelpLayout>(width)); }

std::vector<std::string> command_names(const CLI::App& app) {
  std::vector<std::string> names;
  // The empty filter selects the overload that lists every subcommand added; without an argument,
  // CLI11 returns only those found on the parsed command line.
  for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
  return names;
}

std::string command_help(const CLI::App& app, const std::string& name) {
  // The tool's name is passed as the prefix of the usage line, which would otherwise start with
  // the bare command name. An unknown name makes CLI11 throw.
  return app.get_subcommand(name)->help(app.get_name());
}

}  // namespace kavro_sp
