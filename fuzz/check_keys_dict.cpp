// The fuzzing dictionary spells out the keys for libFuzzer, which cannot
// read the field tables; this check keeps it from drifting away from them.
//   check_keys_dict <keys.dict>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "settings/field_tables.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: check_keys_dict <keys.dict>\n");
    return 2;
  }
  std::ifstream dict(argv[1]);
  if (!dict) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }

  const std::set<std::string> expected(kavro::kEveryKey.begin(), kavro::kEveryKey.end());

  // Entries are "text" or name="text", one a line; # starts a comment. The
  // keys need no escapes, so none are decoded.
  std::set<std::string> listed;
  std::string line;
  while (std::getline(dict, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t open = line.find('"');
    const std::size_t close = line.rfind('"');
    if (open == std::string::npos || close == open) {
      std::fprintf(stderr, "not a dictionary entry: %s\n", line.c_str());
      return 1;
    }
    listed.insert(line.substr(open + 1, close - open - 1));
  }

  int differences = 0;
  for (const auto& key : expected) {
    if (listed.count(key) == 0) {
      std::fprintf(stderr, "missing from the dictionary: %s\n", key.c_str());
      ++differences;
    }
  }
  for (const auto& key : listed) {
    if (expected.count(key) == 0) {
      std::fprintf(stderr, "not a key: %s\n", key.c_str());
      ++differences;
    }
  }
  if (differences != 0) return 1;
  std::printf("%zu keys, all in the dictionary\n", expected.size());
  return 0;
}
