// write: sends a settings line to the device, once the library has taken it.

#include "atomic_output.h"
#include "command.h"
#include "command_line.h"
#include "device_link.h"
#include "host/host_error.h"
#include "host/line_loading.h"
#include "input_source.h"

namespace kavro_sp {

namespace {

// Sends a line to the device as it is given, without a question. The line is loaded and rebuilt by
// the library before the port is opened; then, unless --no-backup is given, the device's own line
// is read so that it can be saved. write_to_device does the rest, steered by a DeviceWrite that
// differs from set's in asking nothing, showing no differences and verifying only on request.
class Write : public Command {
 public:
  CLI::App& add_to(CLI::App& app) override {
    CommandOptions command = add_command(
        app, "write",
        "Send a settings line to the device: the library checks it first, and nothing is sent for a line it "
        "refuses.");
    command.add_option("FILE", file_, "the settings line or a device log (default: standard input)").type_name("");
    add_port_option(command, link_, false);
    command.add_flag("--verify", verify_,
                     "then read the device's line back (on --request, if given) and compare its settings; "
                     "the line echoed back by a port is not taken as the device's answer");
    add_link_options(command, link_, RequestSent::AroundTheLine);
    add_last_flag(command, pick_);
    add_no_backup_flag(command, no_backup_);
    command.footer(command_footer(
        {"Before the line is sent, the device's own line is read and saved in the backups folder (see \"kavro-sp "
         "help backups\"); a write whose backup cannot be saved is not made, unless --no-backup. write asks no "
         "question: it sends the line it is given, even one the device holds already.",
         "With --verify, a port or device that echoes hands the line sent straight back, and that copy cannot be "
         "told from the device's answer, so the device must send its line once more: on --request, or when it "
         "sends its line by itself."},
        {"kavro-sp write --port COM3 --verify examples/device-settings.sp",
         "kavro-sp write --port /dev/ttyUSB0 new.sp"},
        "Exit status: 0 when the line was sent (and, with --verify, verified), 1 on an error, 2 on a wrong command "
        "line."));
    return command.app();
  }

  int run() override {
    // Nothing goes to the device, and no port is opened, for a line the
    // library refuses.
    load_settings_from(file_, pick_);
    // Taken before the device is read, since that read loads the device's line in place of this
    // one.
    const std::string line = kavro_host::built_settings_line();
    Link link = open_link(link_);
    // Stays empty with --no-backup. That goes with the choices below, under which no backup is
    // made, no differences are shown and no equal line is skipped.
    std::string before;
    if (!no_backup_) {
      try {
        before = read_device_settings(link);
      } catch (const kavro_host::Error& error) {
        // The cause is kept between two lines of context: an error with one problem comes out with
        // three, first that nothing was sent, then the cause, then the way to go on without a
        // backup.
        std::vector<std::string> problems = {"nothing sent: the device's line could not be read for the backup"};
        problems.insert(problems.end(), error.problems().begin(), error.problems().end());
        problems.emplace_back("--no-backup writes without one");
        // Leaving here comes before write_to_device, which is what makes "nothing sent" true.
        throw kavro_host::Error(problems);
      }
    }
    DeviceWrite how;
    how.ask = false;
    how.backup = !no_backup_;
    // Unlike in set and restore, the choice is the user's, because a check needs the device to
    // send its line once more.
    how.verify = verify_;
    how.show_differences = false;
    // write sends the line it is given, even one the device holds already.
    how.skip_when_same = false;
    return write_to_device(link, before, line, how);
  }

 private:
  std::string file_ = "-";
  bool verify_ = false;
  LinePick pick_ = LinePick::First;
  bool no_backup_ = false;
  LinkRequest link_;
};

}  // namespace

std::unique_ptr<Command> write_command() { return std::make_unique<Write>(); }

}  // namespace kavro_sp
