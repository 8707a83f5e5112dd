// get: single values for scripts, each alone on its line in the form set
// takes, so `kavro-sp set LINE "KEY=$(kavro-sp get LINE KEY)"` changes
// nothing.
#pragma once

#include <string>
#include <vector>

namespace kavro_sp {

struct GetRequest {
  std::string file = "-";
  std::vector<std::string> keys;
  bool show_secrets = false;
};

// Checks every key first (unknown, given twice, a secret without
// show_secrets) and reports all that is wrong at once; then reads the line.
std::string run_get(const GetRequest& request);

// get takes [FILE] KEY...: the first word is the file unless it is a key.
// A file named like a key is given as ./NAME.
GetRequest get_request_of(const std::vector<std::string>& words, bool show_secrets);

}  // namespace kavro_sp
