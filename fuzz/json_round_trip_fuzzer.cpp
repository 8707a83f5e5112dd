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
#include "json_input.h"
#include "json_output.h"
#include "line_input.h"
#include "record_image.h"
#include "settings_view.h"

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
  kavro_sp::RecordImage image{};
  std::copy_n(data, std::min(size, image.size()), image.begin());
  kavro_sp::load_record(image);
  check(kavro_sp::current_record() == image, "the library did not take the record");
  const std::string file = kavro_sp::show_json(image, kavro_sp::read_all_settings(), true);

  std::vector<std::string> problems;
  const kavro_sp::SettingsFile parsed = kavro_sp::parse_settings_file(file, kFileName, problems);
  kavro_sp::load_zeroed_record();
  kavro_sp::apply_settings_file(parsed, kFileName, problems);
  check(problems.empty(), "the file show --json wrote did not import:" + joined(problems));
  const kavro_sp::RecordImage back = kavro_sp::current_record();
  for (std::size_t i = 0; i < image.size(); ++i) {
    check(back[i] == image[i], "record byte " + std::to_string(i) + " did not come back from the settings file");
  }
  return 0;
}
