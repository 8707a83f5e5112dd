// set for a batch of devices: one profile (--from, the KEY=VALUE words)
// on every device, each device's own values (--each DEVICES.csv) on top,
// the changes of every device shown and confirmed once, then each device
// backed up, written and verified in turn.
#pragma once

#include <string>

#include "change_path.h"
#include "command_options.h"
#include "device_batch.h"

namespace kavro_sp {

struct BatchWrite {
  bool ask = true;        // no --yes
  bool dry_run = false;   // --dry-run: show what would change, write nothing
  bool json = false;      // --json: the table as JSON
  bool backup = true;     // no --no-backup
  std::string each_file;  // --each: the devices' own values, "" for none
};

// Adds --each, --dry-run and --json.
void add_batch_write_options(CommandOptions& command, BatchWrite& how);

// What --each and --dry-run do, for set's help.
const char* batch_write_help();

// True when the command line asks for what only a batch run does (--each,
// --dry-run, --json), even of one device.
bool wants_batch_run(const BatchWrite& how);

// Runs set over the batch; returns the exit status (see batch_help()).
int set_on_devices(const ChangeOptions& options, const BatchRequest& batch, const LinkRequest& link,
                   const BatchWrite& how);

}  // namespace kavro_sp
