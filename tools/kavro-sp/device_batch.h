// A batch of devices: set, show and read with --port given more than once,
// or --all. Each device is opened and read in turn; a device that cannot be
// is marked failed and the rest go on (unless --stop-on-error); at the end
// a table (or JSON) says what became of each, and the exit status how many
// failed. The writing itself is write_to_device's, a piece at a time: one
// question for the whole batch, then for each device its backup, its line
// and its check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_options.h"
#include "device_link.h"

namespace kavro_sp {

// The exit status of a batch in which devices failed: this plus their
// number, so a script learns how many without reading the table; at most
// kMostFailedStatus, below the statuses a shell gives a program it could
// not run or that a signal ended.
inline constexpr int kFailedDevicesStatus = 10;
inline constexpr int kMostFailedStatus = 99;

// The batch as the command line asks for it.
struct BatchRequest {
  std::vector<std::string> ports;  // --port, each a path, COM name or usb: selector
  bool all = false;                // --all
  bool stop_on_error = false;      // --stop-on-error
};

// Adds --port (any number of times), --all and --stop-on-error.
// `in_place_of_file`: show and set, which take --port or a FILE.
void add_batch_options(CommandOptions& command, BatchRequest& batch, LinkRequest& link, bool in_place_of_file);

// What a batch is, for a command's help: a paragraph.
const char* batch_help();

// What the exit statuses of a batch mean: a sentence that follows a
// command's "Exit status: ..." in its help.
const char* batch_exit_help();

// After parsing: true for a batch. One --port without --all is the single
// device commands have always talked to: it is handed to `link` and the
// answer is false.
bool take_batch(const BatchRequest& batch, LinkRequest& link);

struct BatchDevice {
  std::string named;  // as the command line or the devices file named it
  std::string port;   // the port it was found at; "" until found
  std::string name;   // as backups name the device; "" until known
  std::optional<Link> link;
  std::string line;  // the line it held, CR LF included; "" until read

  enum class Result { Pending, Read, Unchanged, WouldChange, Written, Failed, NotTried };
  Result result = Result::Pending;
  std::string failed_at;              // "open", "read", "backup", "send", "verify"
  std::vector<std::string> problems;  // why it failed
  std::vector<std::string> changed;   // the keys a write changes
  std::string saved;                  // the backup, or the file read wrote
};

// The devices `batch` names, in order: each --port, or with --all every USB
// port present, or every port a usb: selector given with --all matches.
// `rows_named`: the devices a devices file names, when no --port or --all
// does. Throws a ToolError when they name no device, or a port twice.
std::vector<BatchDevice> batch_devices(const BatchRequest& batch, const std::vector<std::string>& rows_named);

// Opens and reads each device in turn, by the link's options (checked) and
// one wait for all. A device that cannot be opened or read is marked
// failed, and told on standard error; with `stop_on_error` the rest are
// then left untried. `absent_is_fatal`: a device not present is an error
// of the whole batch (a devices file named it), thrown as it is.
void read_devices(std::vector<BatchDevice>& devices, const LinkRequest& checked, const PortWait& wait,
                  bool stop_on_error, bool absent_is_fatal);

// Marks `device` failed at `stage` with the problems of `error`, told on
// standard error behind the device's port.
void fail_device(BatchDevice& device, const std::string& stage, const kavro_host::Error& error);

// How messages and tables name a device: its port, and its name once known.
std::string device_label(const BatchDevice& device);

// True when a device failed, or was left untried after one did.
bool batch_stopped(const std::vector<BatchDevice>& devices);

// The table at the end: port, device, result and `last_column` ("backup",
// "file", or "" for none), then a line of counts.
std::string batch_table(const std::vector<BatchDevice>& devices, const std::string& last_column);

// The same as JSON for programs; `each` adds members to a device's entry
// (show's settings).
std::string batch_json(const std::vector<BatchDevice>& devices, const std::string& last_column,
                       const std::vector<std::string>& each = {});

// The exit status: 0, or kFailedDevicesStatus plus how many failed. Says
// on standard error how many failed and how to try them again.
int batch_status(const std::vector<BatchDevice>& devices, const std::string& command);

}  // namespace kavro_sp
