// diff: the settings in which two lines differ, every byte of the record
// counted.
#include "host/diff.h"

#include "atomic_output.h"
#include "command.h"
#include "command_line.h"
#include "host/json_output.h"
#include "host/record_bytes.h"
#include "host/record_image.h"
#include "host/text_output.h"
#include "tool_error.h"

namespace kavro_sp {

namespace {

// One line's settings and record image, kept together because the hidden differences need both.
struct LoadedRecord {
  kavro_host::Snapshot settings;
  kavro_host::RecordImage image;
};

// The load fills a record that the next call overwrites, so both parts are taken here, right after
// it.
LoadedRecord record_of(const std::string& file, LinePick pick) {
  load_settings_from(file, pick);
  return {kavro_host::read_all_settings(), kavro_host::current_record()};
}

class Diff : public Command {
 public:
  // Only a reference is kept: the words must outlive the command, as run() still reads them.
  explicit Diff(const CommandLineWords& words) : words_(words) {}

  CLI::App& add_to(CLI::App& app) override {
    command_ = add_command(app, "diff", "Print the settings in which two lines differ, as \"key: old -> new\".");
    command_.add_option("A", old_file_, "the old line or device log (\"-\": standard input)").type_name("").required();
    command_.add_option("B", new_file_, "the new line or device log (\"-\": standard input)").type_name("").required();
    command_.add_flag("--json", json_, "write the differences as JSON, secrets as {\"masked\": true}");
    command_.add_flag("-q,--quiet", quiet_, "print nothing; only the exit status tells");
    command_.add_flag("--show-secrets", show_secrets_, "show wifi_password instead of ********");
    // One pick serves both inputs, so the flag applies to A and B alike.
    add_last_flag(command_, pick_);
    command_.footer(command_footer(
        {"Every byte of the record counts: differences no key shows are named too, as \"reserved: 00000000 -> "
         "DEADBEEF\" or \"pm_name behind its terminator: ...\"."},
        {"kavro-sp diff examples/device-settings.sp new.sp", "kavro-sp diff --json examples/device-settings.sp new.sp"},
        "Exit status: 0 when the records are the same, 1 when they differ, 2 on an error or a wrong command line, "
        "as diff has it."));
    return command_.app();
  }

  int run() override {
    // Comes before any file is opened, so that a KEY=VALUE typed here never gets as far as an
    // error about opening it.
    refuse_assignment_as_file(old_file_, words_);
    refuse_assignment_as_file(new_file_, words_);
    // Standard input can be read through only once, so the second record would find nothing left
    // of it.
    if (old_file_ == "-" && new_file_ == "-") {
      throw ToolError(ErrorKind::Usage, "standard input can be only one of the two lines");
    }
    // The order matters for the result as well: the first is the old side of each "old -> new".
    const LoadedRecord old_record = record_of(old_file_, pick_);
    const LoadedRecord new_record = record_of(new_file_, pick_);
    const std::vector<kavro_host::Difference> found = kavro_host::differences(old_record.settings, new_record.settings);
    // Every byte counts: what no setting's value shows differs too.
    const std::vector<kavro_host::HiddenDifference> hidden =
        kavro_host::hidden_differences(old_record.image, old_record.settings, new_record.image, new_record.settings);
    // Either list is enough. If only the reserved bytes went from 00000000 to DEADBEEF, found is
    // empty, hidden is not, and the status is 1.
    const bool differ = !found.empty() || !hidden.empty();
    // Quiet skips only the output; both comparisons have been made by now, so the status is the
    // same with and without it.
    if (!quiet_) {
      write_standard_output(
          json_ ? kavro_host::diff_json(found, hidden, show_secrets_)
                : kavro_host::diff_text(found, show_secrets_) + kavro_host::hidden_diff_text(hidden, show_secrets_),
          false);
    }
    return differ ? 1 : 0;
  }

  // 1 already says "the lines differ", so a failure is 2, as diff's own.
  int failure_status() const override { return 2; }

 private:
  // A reference to the caller's words, used to refuse an assignment given as a file.
  const CommandLineWords& words_;
  CommandOptions command_;
  std::string old_file_;
  std::string new_file_;
  LinePick pick_ = LinePick::First;
  bool json_ = false;
  bool quiet_ = false;
  bool show_secrets_ = false;
};

}  // namespace

std::unique_ptr<Command> diff_command(const CommandLineWords& words) { return std::make_unique<Diff>(words); }

}  // namespace kavro_sp
