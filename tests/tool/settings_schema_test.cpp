// The settings file's schema, as kavro-sp schema prints it, judged by an
// independent validator (python3-jsonschema, draft 2020-12,
// validate_settings_files.py) against the files this build writes and the
// files its import refuses:
// - every file show --json writes is valid: the example, records of every
//   kind a device line may bring, and 1,000 random records, each with its
//   secret masked and shown (and each of those comes back byte for byte);
// - a table of files the import refuses for a kind or a range is invalid;
// - over every key's boundaries, wrong types and forms, the schema and the
//   import agree, but for what settings_schema.h says no schema can tell,
//   which the import alone refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "host/json_input.h"
#include "host/json_output.h"
#include "host/json_text.h"
#include "host/line_loading.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"
#include "host/value_reading.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

using kavro_host::RecordImage;
using kavro_test::ChildResult;
using kavro_test::ChildRun;
using kavro_test::run_child;

fs::path work_folder(const std::string& test) {
  const fs::path folder = fs::path(KAVRO_TEST_WORK_DIR) / test;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The schema as the program prints it.
fs::path write_schema(const fs::path& folder) {
  ChildRun run;
  run.program = kavro_test::program_path(KAVRO_SP_PROGRAM);
  run.arguments = {"schema"};
  run.working_folder = folder;
  run.timeout = std::chrono::milliseconds(60000);
  const ChildResult result = run_child(run);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  const fs::path schema = folder / "schema.json";
  std::ofstream(schema, std::ios::binary) << result.standard_output;
  return schema;
}

// Files to judge, each with what the schema must say of it.
class Manifest {
 public:
  explicit Manifest(const fs::path& folder) : folder_(folder), list_(folder / "manifest.txt") {}

  void add(const std::string& text, bool valid) {
    const fs::path file = folder_ / (std::to_string(count_++) + ".json");
    std::ofstream(file, std::ios::binary) << text;
    list_ << (valid ? "valid " : "invalid ") << file.string() << '\n';
  }

  // The validator's verdict: empty when it judged every file as expected.
  std::string judged(const fs::path& schema) {
    list_.close();
    ChildRun run;
    run.program = KAVRO_PYTHON;
    run.arguments = {KAVRO_SCHEMA_VALIDATOR, schema.string(), (folder_ / "manifest.txt").string()};
    run.working_folder = folder_;
    run.timeout = std::chrono::milliseconds(300000);
    const ChildResult result = run_child(run);
    const std::string checked = std::to_string(count_) + " files checked";
    if (result.exit_status == 0 && result.standard_output.find(checked) != std::string::npos) return "";
    return "exit status " + std::to_string(result.exit_status) + "\n" + result.standard_output + result.standard_error;
  }

 private:
  fs::path folder_;
  std::ofstream list_;
  std::size_t count_ = 0;
};

// What the import makes of `text` over the zeroed record: its problems.
std::vector<std::string> import_problems(const std::string& text) {
  kavro_host::Problems problems;
  const kavro_host::SettingsFile file = kavro_host::parse_settings_file(text, "s.json", problems);
  kavro_host::load_zeroed_record();
  kavro_host::apply_settings_file(file, "s.json", problems);
  return problems.lines;
}

std::string shown(const RecordImage& image, bool show_secrets) {
  kavro_host::load_record(image);
  return kavro_host::show_json(image, kavro_host::read_all_settings(), show_secrets);
}

std::vector<RecordImage> records_of_every_kind() {
  std::vector<RecordImage> images;
  kavro_host::load_exact_line(kavro_test::file_contents(fs::path(KAVRO_EXAMPLES_DIR) / "device-settings.sp"),
                              "the example");
  images.push_back(kavro_host::current_record());
  // Every byte value at every place, full-width texts, texts with bytes
  // behind their terminator.
  for (unsigned start = 0; start < 256; start += 3) {
    for (const unsigned stride : {0u, 1u, 7u, 101u}) {
      RecordImage image{};
      for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(start + i * stride);
      images.push_back(image);
    }
  }
  // fftscale: NaN, -0, a float past 16 bits of thousandths, one between two.
  for (const float scale : {std::nanf(""), -0.0f, 70.0f, 0.2501f, -1.0e30f}) {
    RecordImage image{};
    std::memcpy(image.data() + kavro_host::find_setting("fftscale")->offset, &scale, sizeof scale);
    images.push_back(image);
  }
  std::mt19937 random(23);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 1000; ++i) {
    RecordImage image{};
    for (std::uint8_t& value : image) value = static_cast<std::uint8_t>(byte(random));
    images.push_back(image);
  }
  return images;
}

TEST(SettingsSchema, EveryFileShowJsonWritesIsValidAndComesBack) {
  const fs::path folder = work_folder("shown");
  const fs::path schema = write_schema(folder);
  Manifest manifest(folder);
  std::size_t records = 0;
  for (const RecordImage& image : records_of_every_kind()) {
    ++records;
    manifest.add(shown(image, false), true);
    const std::string file = shown(image, true);
    manifest.add(file, true);
    // show --json --show-secrets | new --from -
    ASSERT_EQ(import_problems(file), std::vector<std::string>{});
    ASSERT_EQ(kavro_host::current_record(), image) << "record " << records;
  }
  EXPECT_GT(records, 1000u);
  EXPECT_EQ(manifest.judged(schema), "");
}

std::string document(const std::string& members) {
  return R"({"format": "kavro-sp settings", "format_version": 1)" + (members.empty() ? "" : ", " + members) + "}";
}

std::string with_setting(const std::string& key, const std::string& value) {
  return document(R"("settings": {")" + key + R"(": )" + value + "}");
}

std::string with_record_bytes(const std::string& field, const std::string& value) {
  return document(R"("record_bytes": {")" + field + R"(": )" + value + "}");
}

TEST(SettingsSchema, WhatTheImportRefusesForAKindOrARangeTheSchemaRefuses) {
  struct Row {
    int line;
    std::string text;
  };
  const std::string long_name = "\"" + std::string(4 * 20 + 1, 'a') + "\"";
  const Row rows[] = {
      {__LINE__, "[1, 2]"},
      {__LINE__, R"({"settings": {}})"},
      {__LINE__, R"({"format": "kavro-sp diff", "format_version": 1})"},
      {__LINE__, R"({"format": "kavro-sp settings"})"},
      {__LINE__, R"({"format": "kavro-sp settings", "format_version": 2})"},
      {__LINE__, R"({"format": "kavro-sp settings", "format_version": 0})"},
      {__LINE__, R"({"format": "kavro-sp settings", "format_version": "1"})"},
      {__LINE__, document(R"("setings": {})")},
      {__LINE__, document(R"("$schema": 1)")},
      {__LINE__, document(R"("settings": [])")},
      {__LINE__, document(R"("record_bytes": "00000000")")},
      {__LINE__, with_setting("timzone", "1")},
      {__LINE__, with_setting("month", "256")},
      {__LINE__, with_setting("month", "-1")},
      {__LINE__, with_setting("timezone", "128")},
      {__LINE__, with_setting("timezone", "-129")},
      {__LINE__, with_setting("year", "65536")},
      {__LINE__, with_setting("year", "-32769")},
      {__LINE__, with_setting("fftscale", "32768")},
      {__LINE__, with_setting("fftscale", "0.25")},
      {__LINE__, with_setting("ubloxbaudrate", "4294967296")},
      {__LINE__, with_setting("ubloxbaudrate", "-1")},
      {__LINE__, with_setting("ubloxbaudrate", "18446744073709551616")},
      {__LINE__, with_setting("month", R"("12")")},
      {__LINE__, with_setting("month", "true")},
      {__LINE__, with_setting("month", "null")},
      {__LINE__, with_setting("pm_name", "7")},
      {__LINE__, with_setting("pm_name", long_name)},
      {__LINE__, with_setting("pm_name", R"("a\\qb")")},
      {__LINE__, with_setting("pm_name", R"("a\\")")},
      {__LINE__, with_setting("pm_name", R"("a\\x0")")},
      {__LINE__, with_setting("pm_name", R"("a\\x00b")")},
      {__LINE__, with_setting("pm_name", R"("a\u0000b")")},
      {__LINE__, with_setting("pm_name", R"({"masked": true})")},
      {__LINE__, with_setting("wifi_password", R"({"masked": false})")},
      {__LINE__, with_setting("wifi_password", R"({"masked": true, "also": 1})")},
      {__LINE__, with_setting("wifi_password", "{}")},
      {__LINE__, with_setting("wifi_password", "[]")},
      {__LINE__, with_record_bytes("reserved", R"("0011")")},
      {__LINE__, with_record_bytes("reserved", R"("0000000G")")},
      {__LINE__, with_record_bytes("reserved", R"("00000000\n")")},
      {__LINE__, with_record_bytes("reserved", "0")},
      {__LINE__, with_record_bytes("reservd", R"("00000000")")},
      {__LINE__, with_record_bytes("pm_name", R"("00")")},
  };
  const fs::path folder = work_folder("refused");
  const fs::path schema = write_schema(folder);
  Manifest manifest(folder);
  for (const Row& row : rows) {
    EXPECT_FALSE(import_problems(row.text).empty()) << "line " << row.line << ": the import takes it";
    manifest.add(row.text, false);
  }
  EXPECT_EQ(manifest.judged(schema), "");
}

// Values to try for a setting: every edge of its kind and the forms around
// it, each with what the schema cannot tell (gap) marked.
struct Candidate {
  std::string value;
  bool gap = false;  // the import refuses it for a reason no schema can say
};

std::vector<Candidate> candidates_for(const kavro_host::Setting& setting) {
  std::vector<Candidate> values = {{"true"}, {"null"}, {"[]"}, {"[1]"}, {"{}"}, {R"({"masked": true})"}, {R"("")"}};
  if (setting.kind != kavro_host::SettingKind::Text) {
    const kavro_host::ValueRange range = kavro_host::range_of(setting.kind);
    for (const std::int64_t number : {range.lowest - 1, range.lowest, range.lowest + 1, std::int64_t{0},
                                      range.highest - 1, range.highest, range.highest + 1}) {
      values.push_back({std::to_string(number)});
      values.push_back({"\"" + std::to_string(number) + "\""});
    }
    values.push_back({"0.5"});
    values.push_back({"-0"});
    values.push_back({std::to_string(range.highest) + "0000000000000000000000"});
    // JSON Schema takes a number whose fraction is zero for an integer.
    values.push_back({"1.0", true});
    values.push_back({"1e1", true});
    return values;
  }
  const std::size_t longest = kavro_host::longest_text(setting);
  for (const std::size_t length : {std::size_t{1}, longest, 4 * setting.width, 4 * setting.width + 1}) {
    // Longer than the field but within four characters a byte: only the
    // import counts the bytes.
    values.push_back({"\"" + std::string(length, 'a') + "\"", length > longest && length <= 4 * setting.width});
  }
  values.push_back({R"("M\u00fcller \\xE9 \\\\ \\\" ok")"});
  values.push_back({"\"" + std::string(longest, '\\') + std::string(longest, '\\') + "\""});
  values.push_back({"\"" + std::string(longest / 2 + 1, 'x') + "\\u00e9" + std::string(longest / 2, 'x') + "\"", true});
  for (const char* form : {R"("\\")", R"("\\n")", R"("\\x")", R"("\\xG1")", R"("\\x00")", R"("\u0000")"}) {
    values.push_back({form});
  }
  values.push_back({R"("\\x01\\xff\\x7F")"});
  values.push_back({R"({"masked": false})"});
  values.push_back({R"({"masked": 1})"});
  values.push_back({R"({"masked": true, "masked2": true})"});
  return values;
}

TEST(SettingsSchema, TheSchemaAcceptsNothingTheImportRefusesButWhatNoSchemaCanTell) {
  const fs::path folder = work_folder("agreement");
  const fs::path schema = write_schema(folder);
  Manifest manifest(folder);
  std::size_t gaps = 0;
  const auto add = [&](const std::string& text, bool gap, const std::string& what) {
    const bool taken = import_problems(text).empty();
    if (gap) {
      // Pinned, so that the documented gap stays the only one.
      EXPECT_FALSE(taken) << what << ": the import takes what the schema cannot tell";
      manifest.add(text, true);
      ++gaps;
    } else {
      manifest.add(text, taken);
    }
  };
  for (const kavro_host::Setting& setting : kavro_host::all_settings()) {
    for (const Candidate& candidate : candidates_for(setting)) {
      add(with_setting(std::string(setting.key), candidate.value), candidate.gap,
          std::string(setting.key) + " = " + candidate.value);
    }
  }
  for (const kavro_host::RecordField& field : kavro_host::record_fields()) {
    const std::string name(field.name);
    for (const std::string& value :
         {"\"" + std::string(2 * field.width, 'a') + "\"", "\"" + std::string(2 * field.width, 'F') + "\"",
          "\"" + std::string(2 * field.width - 1, '0') + "\"", "\"" + std::string(2 * field.width + 1, '0') + "\"",
          "\"" + std::string(2 * field.width - 1, '0') + "g\"", std::string("12"), std::string("null")}) {
      add(with_record_bytes(name, value), false, "record_bytes." + name + " = " + value);
    }
  }
  for (const std::string& text :
       {document(""), document(R"("$schema": "kavro-sp-settings-1.schema.json")"), document(R"("$schema": "")"),
        document(R"("settings": {}, "record_bytes": {})"), document(R"("comment": "")"),
        std::string(R"({"format": "kavro-sp settings", "format_version": 1.0})"),
        std::string(R"({"format": "kavro-sp settings", "format_version": 2})"), std::string("{}"),
        std::string("\"kavro-sp settings\"")}) {
    add(text, text.find("1.0}") != std::string::npos, text);
  }
  EXPECT_GT(gaps, 0u);
  EXPECT_EQ(manifest.judged(schema), "");
}

}  // namespace
