// Any record, written as kavro-sp show --json --show-secrets writes it and
// imported as kavro-sp new --from imports it, comes back byte for byte:
// the reserved bytes, a text that fills its field, the bytes behind a
// text's terminator, a float that no whole number of thousandths gives.
// The input's first 272 bytes are the record (missing ones are zero).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "host/json_input.h"
#include "host/json_output.h"
#include "host/line_loading.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"

namespace {

using fuzz_host::check;

const std::string kFileName = "record.json";

std::string joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += "\n  " + problem;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavro_host::RecordImage image{};
  std::copy_n(data, std::min(size, image.size()), image.begin());
  kavro_host::load_record(image);
  check(kavro_host::current_record() == image, "the library did not take the record");
  const std::string file = kavro_host::show_json(image, kavro_host::read_all_settings(), true);

  kavro_host::Problems problems;
  const kavro_host::SettingsFile parsed = kavro_host::parse_settings_file(file, kFileName, problems);
  kavro_host::load_zeroed_record();
  kavro_host::apply_settings_file(parsed, kFileName, problems);
  check(problems.empty(), "the file show --json wrote did not import:" + joined(problems.lines));
  const kavro_host::RecordImage back = kavro_host::current_record();
  for (std::size_t i = 0; i < image.size(); ++i) {
    check(back[i] == image[i], "record byte " + std::to_string(i) + " did not come back from the settings file");
  }
  return 0;
}
