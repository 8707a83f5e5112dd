// The Wi-Fi password without the command line, where every user of the
// machine could read it in the process list and the shell keeps it in its
// history: `--wifi-password-stdin` reads it from standard input, the first
// line (a pipe, a file, a password manager); when standard input is a
// terminal it asks for it there without echoing it.
#pragma once

#include "host/value_reading.h"

namespace kavro_sp {

using kavro_host::Change;
using kavro_host::Setting;

// The secret setting of the record's text table.
const Setting& secret_setting();

// Reads the password as above and returns the change that stores it.
// Throws a ToolError that never carries what was read.
Change read_wifi_password();

// The password in `line` (one line as read, its line end included or not)
// as a change: the part the interactive and the piped reading share.
Change wifi_password_change(std::string_view line);

}  // namespace kavro_sp
