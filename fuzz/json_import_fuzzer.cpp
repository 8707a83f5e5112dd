// kavro-sp's settings file import (set --from) on arbitrary bytes as the
// file, applied as the tool applies it over a fixed record: one whose every
// byte differs from its neighbours, reserved bytes and bytes behind text
// terminators included. Either the import reports problems, each naming
// the file, and the tool writes nothing; or the record it leaves is one the
// library takes and builds back, and every setting the file does not name,
// and every field the file names neither as a setting nor among its record
// bytes, holds the base record's value and bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_host.h"
#include "host/host_error.h"
#include "host/json_format.h"
#include "host/json_input.h"
#include "host/line_loading.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"
#include "support/json_tree.h"

namespace {

using fuzz_host::check;

const std::string kFileName = "settings.json";

kavro_host::RecordImage base_record() {
  kavro_host::RecordImage image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 151 + 7);
  return image;
}

// The members a file names, as a JSON reader of its own sees them.
struct NamedMembers {
  std::set<std::string> settings;
  std::set<std::string> masked;
  std::set<std::string> record_bytes;
};

// The file as a tree (tests/support/json_tree.h), which the import's event
// reader never builds; it is asked only once the import took the file,
// which then nests no deeper than the import allows.
bool read_names(std::string_view text, NamedMembers& named) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::optional<kavro_test::JsonTree> document = kavro_test::parse_json_tree(text);
  if (!document || document->kind != kavro_test::JsonTree::Kind::Object) return false;
  const kavro_test::JsonTree& settings = (*document)[kavro_host::kSettingsMember];
  for (const auto& [name, value] : settings.members) {
    named.settings.insert(name);
    if (value.kind == kavro_test::JsonTree::Kind::Object) named.masked.insert(name);
  }
  for (const auto& member : (*document)[kavro_host::kRecordBytesMember].members) named.record_bytes.insert(member.name);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kavro_host::RecordImage base = base_record();
  kavro_host::load_record(base);
  const kavro_host::Snapshot base_settings = kavro_host::read_all_settings();

  // As set --from does it: the file is read, the line loaded, the file
  // applied; any problem and the tool stops before it writes.
  kavro_host::Problems problems;
  try {
    const kavro_host::SettingsFile file = kavro_host::parse_settings_file(text, kFileName, problems);
    kavro_host::load_record(base);
    kavro_host::apply_settings_file(file, kFileName, problems);
  } catch (const kavro_host::Error& error) {
    // The tool's own refusal, which it reports before it writes anything.
    // Anything else thrown (a parser's exception) is a finding: its text
    // is not one of the tool's messages, which never quote the file.
    check(std::string_view(error.what()).find(kFileName) != std::string_view::npos,
          "the import's error does not name the file");
    return 0;
  }
  if (!problems.empty()) {
    for (const std::string& problem : problems.lines) {
      check(problem.rfind(kFileName, 0) == 0, "a problem of the settings file does not name the file");
      check(problem.find('\n') == std::string::npos, "a problem of the settings file takes more than a line");
    }
    return 0;
  }

  NamedMembers named;
  check(read_names(text, named), "the import took a file that is no JSON object");
  const kavro_host::RecordImage after = kavro_host::current_record();
  const std::string line = kavro_host::built_settings_line();
  fuzz_host::RecordBytes decoded{};
  check(fuzz_host::decode_line(line, decoded), "the imported record builds no settings line");
  check(std::memcmp(decoded.data(), after.data(), after.size()) == 0, "the imported record's line is another record");

  const std::vector<kavro_host::Setting>& settings = kavro_host::all_settings();
  const kavro_host::Snapshot after_settings = kavro_host::read_all_settings();
  for (std::size_t i = 0; i < settings.size(); ++i) {
    const std::string key(settings[i].key);
    const bool untouched = named.settings.count(key) == 0 || named.masked.count(key) != 0;
    if (untouched && named.record_bytes.count(key) == 0) {
      check(after_settings[i] == base_settings[i], key + ", which the file does not set, lost the base's value");
    }
  }
  for (const kavro_host::RecordField& field : kavro_host::record_fields()) {
    const std::string name(field.name);
    const bool as_setting =
        field.setting != nullptr && named.settings.count(name) != 0 && named.masked.count(name) == 0;
    if (as_setting || named.record_bytes.count(name) != 0) continue;
    check(std::memcmp(after.data() + field.offset, base.data() + field.offset, field.width) == 0,
          "the bytes of " + name + ", which the file does not name, changed");
  }
  return 0;
}
