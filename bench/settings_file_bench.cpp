// How long the host library takes to read a settings file, as set --from
// and the page's import read it: a file show --json writes, and the worst
// files at the size limit, which must each be refused in well under a
// second with a bounded list of problems. The old reader looked every
// member up in an ordered tree and worked out the closest key of every
// unknown one: 125,000 unknown keys took 39 s and printed as many lines.
// The near misses and the brackets fill the file to the limit.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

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

// `count` names of one to three letters and digits, none of them a key:
// short enough that 125,000 members fit in a file within the limit.
std::vector<std::string> short_names(std::size_t count) {
  constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<std::string> names;
  for (std::size_t n = 1; names.size() < count; ++n) {
    std::string name;
    for (std::size_t rest = n; rest > 0; rest = (rest - 1) / kAlphabet.size()) {
      name.insert(name.begin(), kAlphabet[(rest - 1) % kAlphabet.size()]);
    }
    if (kavro_host::find_setting(name) == nullptr) names.push_back(std::move(name));
  }
  return names;
}

// An object's members as `member` writes the i-th of `count`.
template <typename Member>
std::string counted(std::string head, std::size_t count, Member member, std::string_view tail) {
  std::string text = std::move(head);
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + member(i);
  return text + std::string(tail);
}

// The worst files measured of the reader before this one: 125,000 unknown
// keys (38.8 s to refuse), as many keys and no format member (25 s), and
// 70,000 duplicates of year (2.9 s).
std::string unknown_keys() {
  const std::vector<std::string> names = short_names(125'000);
  return counted(
      std::string(kHead), names.size(), [&names](std::size_t i) { return "\"" + names[i] + "\":0"; }, "}}");
}

std::string without_format() {
  const std::vector<std::string> names = short_names(125'000);
  return counted(
      "{", names.size(), [&names](std::size_t i) { return "\"" + names[i] + "\":0"; }, "}");
}

std::string duplicates_of_year() {
  return counted(
      std::string(kHead), 70'000, [](std::size_t) { return std::string("\"year\":2027"); }, "}}");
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
  if (text.size() > kavro_host::kLongestSettingsFile) {
    state.SkipWithError("the file is longer than the limit, and would be refused unread");
    return;
  }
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
BENCHMARK_CAPTURE(read_file, UnknownKeys125000, unknown_keys())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, KeysWithoutFormat125000, without_format())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, DuplicatesOfYear70000, duplicates_of_year())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, NearMissKeysAtTheLimit, near_miss_keys())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, NestingAtTheLimit, deep_nesting())->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
