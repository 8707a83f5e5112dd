// How long the host library takes to read a settings file, as set --from
// and the page's import read it: a file show --json writes, and the worst
// files at the size limit, which must each be refused in well under a
// second with a bounded list of problems. The old reader looked every
// member up in an ordered tree and worked out the closest key of every
// unknown one: 125,000 unknown keys took 39 s and printed as many lines.
#include <benchmark/benchmark.h>

#include <string>

#include "host/host_error.h"
#include "host/json_input.h"
#include "host/json_output.h"
#include "host/line_loading.h"
#include "host/record_image.h"
#include "host/settings_catalog.h"

namespace {

constexpr std::string_view kHead = R"({"format":"kavro-sp settings","format_version":1,"settings":{)";

// `member(i)` for i = 0, 1, ... within an object, as long as the file
// stays within the size limit.
template <typename Member>
std::string filled(std::string head, Member member, std::string_view tail) {
  std::string text = std::move(head);
  for (std::size_t i = 0;; ++i) {
    const std::string next = (i == 0 ? "" : ",") + member(i);
    if (text.size() + next.size() + tail.size() > kavro_host::kLongestSettingsFile) break;
    text += next;
  }
  return text + std::string(tail);
}

std::string unknown_keys() {
  return filled(
      std::string(kHead), [](std::size_t i) { return "\"k" + std::to_string(i) + "\":1"; }, "}}");
}

std::string without_format() {
  return filled(
      "{", [](std::size_t i) { return "\"k" + std::to_string(i) + "\":1"; }, "}");
}

std::string duplicates_of_year() {
  return filled(
      std::string(kHead), [](std::size_t) { return std::string("\"year\":2027"); }, "}}");
}

std::string near_miss_keys() {
  return filled(
      std::string(kHead), [](std::size_t i) { return "\"timzone" + std::to_string(i) + "\":1"; }, "}}");
}

std::string deep_nesting() { return std::string(kavro_host::kLongestSettingsFile, '['); }

std::string shown_example() {
  kavro_host::load_zeroed_record();
  return kavro_host::show_json(kavro_host::current_record(), kavro_host::read_all_settings(), true);
}

void read_file(benchmark::State& state, const std::string& text) {
  std::size_t lines = 0;
  for (auto _ : state) {
    kavro_host::Problems problems;
    const kavro_host::SettingsFile file = kavro_host::parse_settings_file(text, "settings.json", problems);
    benchmark::DoNotOptimize(file.values.size());
    lines = problems.lines.size();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["problem_lines"] = static_cast<double>(lines);
}

}  // namespace

BENCHMARK_CAPTURE(read_file, ShownSettings, shown_example())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(read_file, UnknownKeysAtTheLimit, unknown_keys())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, KeysWithoutFormatAtTheLimit, without_format())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, DuplicatesOfYearAtTheLimit, duplicates_of_year())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, NearMissKeysAtTheLimit, near_miss_keys())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, NestingAtTheLimit, deep_nesting())->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
