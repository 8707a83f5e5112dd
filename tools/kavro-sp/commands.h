// The commands, apart from the command line that asks for them. Each
// does all its work and checking first and returns its whole output, so a
// command that fails has written nothing.
#pragma once

#include <string>
#include <vector>

namespace kavro_sp {

struct ShowRequest {
  std::string file = "-";
  bool json = false;
  bool show_secrets = false;
};

struct ChangeRequest {
  std::string file = "-";  // ignored when starting from the zeroed record
  bool from_zeroed_record = false;
  std::string settings_file;         // --from: a settings file applied first, "" for none
  std::vector<std::string> changes;  // KEY=VALUE, applied after it
};

struct DiffRequest {
  std::string old_file;
  std::string new_file;
  bool show_secrets = false;
  bool json = false;
  bool quiet = false;  // exit status only
};

struct DiffResult {
  std::string text;
  bool differ = false;
};

std::string run_show(const ShowRequest& request);

// The new settings line, CR LF included.
std::string run_change(const ChangeRequest& request);

DiffResult run_diff(const DiffRequest& request);

std::string run_keys(bool json);

}  // namespace kavro_sp
