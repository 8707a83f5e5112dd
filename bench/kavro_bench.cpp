// What a host pays for each call, measured through the exported functions,
// beside the yardsticks it is judged by: copying a line with memcpy (the
// floor: no code handling a line can beat it) and the line codec a host
// would write for itself with snprintf and sscanf.
//
// kavro-bench [benchmark flags]       runs the benchmarks
// kavro-bench --count OPERATION N     calls one operation N times and exits,
//                                     for counting instructions under callgrind
// kavro-bench --list-operations       prints the operations --count knows
//
// Before anything runs, the yardsticks are checked against the library on
// the example device line: a yardstick that produced a different line or
// record would be measuring something else.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "KAVRO_USBinterface.h"
#include "line/line_format.h"
#include "settings/field_tables.h"

namespace {

using kavro::kLineDigitsEnd;
using kavro::kLineEnd;
using kavro::kLineLength;
using kavro::kLinePrefix;
using kavro::kRecordSize;
using kavro::kStoreTextSize;

using RecordBytes = std::array<unsigned char, kRecordSize>;

// What the callbacks last received. The library is a shared library, so the
// compiler cannot drop a call; the callbacks still store what they get, as a
// host's would.
std::uint16_t last_int16;
std::int32_t last_int32;
const char* last_text;

void KAVRO_CALL take_int16(std::uint16_t value) { last_int16 = value; }
void KAVRO_CALL take_int32(std::int32_t value) { last_int32 = value; }
void KAVRO_CALL take_text(const char* text) { last_text = text; }

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "kavro-bench: %s\n", why.c_str());
  std::exit(EXIT_FAILURE);
}

std::string read_device_line() {
  std::ifstream file(KAVRO_DEVICE_LINE_FILE, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  if (!file) fail("cannot read " KAVRO_DEVICE_LINE_FILE);
  return contents.str();
}

// The device line every benchmark starts from, as the host received it.
const std::string& device_line() {
  static const std::string line = read_device_line();
  return line;
}

// The buffers the line is copied, parsed and built from. A heap string and a
// stack array sit at a different distance from each other on every run
// (address randomisation), and memcpy's speed depends on that distance, so
// the floor would move between runs. Static buffers keep the distance and
// the alignment the same in every run.
alignas(64) char line_in[kStoreTextSize];
alignas(64) char line_out[kStoreTextSize];

const char* device_line_text() {
  if (line_in[0] == '\0') {
    const std::string& line = device_line();
    if (line.size() >= sizeof line_in) fail("the device line does not fit a host's line buffer");
    std::memcpy(line_in, line.c_str(), line.size() + 1);
  }
  return line_in;
}

const char* text_of(void (*get)(const char*, TextCallback), const char* key) {
  last_text = nullptr;
  get(key, take_text);
  if (last_text == nullptr) fail(std::string("no answer for ") + key);
  return last_text;
}

void load_device_line() {
  if (std::string_view(text_of(parseSP, device_line_text())) != "OK") fail("the device line was refused");
}

RecordBytes record_snapshot() {
  RecordBytes bytes;
  std::memcpy(bytes.data(), text_of(GetData, "version"), kRecordSize);
  return bytes;
}

// --- The yardsticks, written the way a host writes them ----------------------

void naive_build_line(const unsigned char* record, char* out) {
  std::memcpy(out, kLinePrefix.data(), kLinePrefix.size());
  for (std::size_t i = 0; i < kRecordSize; ++i) {
    std::snprintf(out + kLinePrefix.size() + 2 * i, 3, "%02X", record[i]);
  }
  std::memcpy(out + kLineDigitsEnd, kLineEnd.data(), kLineEnd.size());
  out[kLineLength] = '\0';
}

bool naive_parse_line(const char* line, unsigned char* record) {
  if (std::strncmp(line, kLinePrefix.data(), kLinePrefix.size()) != 0) return false;
  unsigned char decoded[kRecordSize];
  for (std::size_t i = 0; i < kRecordSize; ++i) {
    if (std::sscanf(line + kLinePrefix.size() + 2 * i, "%2hhx", &decoded[i]) != 1) return false;
  }
  std::memcpy(record, decoded, kRecordSize);
  return true;
}

void check_yardsticks() {
  const std::string& line = device_line();
  if (line.size() != kLineLength) fail("the device line is not " + std::to_string(kLineLength) + " characters");
  load_device_line();
  const RecordBytes record = record_snapshot();
  const std::string library_line = text_of(GetData, "store");

  RecordBytes naive_record{};
  if (!naive_parse_line(line.c_str(), naive_record.data())) fail("the naive parser refused the device line");
  if (naive_record != record) fail("the naive parser and parseSP read different records");

  char naive_line[kStoreTextSize];
  naive_build_line(record.data(), naive_line);
  if (library_line != naive_line) fail("the naive builder and GetData(\"store\") built different lines");

  char copied[kStoreTextSize] = {};
  std::memcpy(copied, line.data(), kLineLength);
  if (library_line != copied) fail("the device line does not come back unchanged from the library");
}

// --- The benchmarks ----------------------------------------------------------

// The C library's memcpy itself: with the length hidden from the compiler it
// cannot substitute an inline copy (GCC's rep movsq here is several times
// slower than the library's vector copy), nor drop the copy.
void copy_line_memcpy(benchmark::State& state) {
  const char* line = device_line_text();
  for (auto _ : state) {
    std::size_t length = kLineLength;
    benchmark::DoNotOptimize(line);
    benchmark::DoNotOptimize(length);
    std::memcpy(line_out, line, length);
    benchmark::ClobberMemory();
  }
}

void build_line_library(benchmark::State& state) {
  load_device_line();
  for (auto _ : state) {
    GetData("store", take_text);
    benchmark::DoNotOptimize(last_text);
  }
}

void build_line_naive(benchmark::State& state) {
  load_device_line();
  const RecordBytes record = record_snapshot();
  for (auto _ : state) {
    naive_build_line(record.data(), line_out);
    benchmark::ClobberMemory();
  }
}

void parse_line_library(benchmark::State& state) {
  const char* line = device_line_text();
  for (auto _ : state) {
    parseSP(line, take_text);
    benchmark::DoNotOptimize(last_text);
  }
}

void parse_line_naive(benchmark::State& state) {
  const char* line = device_line_text();
  RecordBytes record{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(naive_parse_line(line, record.data()));
    benchmark::ClobberMemory();
  }
}

// The keys as a host holds them: its own NUL-terminated strings.
template <typename Table>
std::vector<std::string> keys_of(const Table& table) {
  std::vector<std::string> keys;
  for (const auto& field : table) keys.emplace_back(field.key);
  return keys;
}

const std::vector<std::string> int16_keys = keys_of(kavro::kInt16Fields);
const std::vector<std::string> int32_keys = keys_of(kavro::kInt32Fields);
const std::vector<std::string> text_keys = keys_of(kavro::kTextFields);

void read_every_setting(benchmark::State& state) {
  load_device_line();
  for (auto _ : state) {
    for (const std::string& key : int16_keys) GetInt16Value(key.c_str(), take_int16);
    for (const std::string& key : int32_keys) GetInt32Value(key.c_str(), take_int32);
    for (const std::string& key : text_keys) GetStringValue(key.c_str(), take_text);
  }
  benchmark::DoNotOptimize(last_int16);
  benchmark::DoNotOptimize(last_int32);
  benchmark::DoNotOptimize(last_text);
  state.counters["calls"] = static_cast<double>(int16_keys.size() + int32_keys.size() + text_keys.size());
}

// Writes back every setting's own value, so the record stays the device's.
void write_every_setting(benchmark::State& state) {
  load_device_line();
  std::vector<std::int16_t> int16_values;
  for (const std::string& key : int16_keys) {
    GetInt16Value(key.c_str(), take_int16);
    int16_values.push_back(static_cast<std::int16_t>(last_int16));
  }
  std::vector<std::int32_t> int32_values;
  for (const std::string& key : int32_keys) {
    GetInt32Value(key.c_str(), take_int32);
    int32_values.push_back(last_int32);
  }
  std::vector<std::string> texts;
  for (const std::string& key : text_keys) texts.emplace_back(text_of(GetStringValue, key.c_str()));

  for (auto _ : state) {
    for (std::size_t i = 0; i < int16_keys.size(); ++i) SetInt16Value(int16_keys[i].c_str(), int16_values[i]);
    for (std::size_t i = 0; i < int32_keys.size(); ++i) SetInt32Value(int32_keys[i].c_str(), int32_values[i]);
    for (std::size_t i = 0; i < text_keys.size(); ++i) SetStringValue(text_keys[i].c_str(), texts[i].c_str());
    benchmark::ClobberMemory();
  }
  state.counters["calls"] = static_cast<double>(int16_keys.size() + int32_keys.size() + text_keys.size());
}

// One getter call for one key: the first and the last key of each table
// show what key matching costs as a table is walked.
template <typename Callback>
void get_one(benchmark::State& state, void (*get)(const char*, Callback), Callback callback, const std::string& key) {
  load_device_line();
  state.SetLabel(key);
  for (auto _ : state) get(key.c_str(), callback);
  benchmark::DoNotOptimize(last_int16);
  benchmark::DoNotOptimize(last_int32);
  benchmark::DoNotOptimize(last_text);
}

void register_benchmarks() {
  benchmark::RegisterBenchmark("copy_line/memcpy", copy_line_memcpy);
  benchmark::RegisterBenchmark("build_line/library", build_line_library);
  benchmark::RegisterBenchmark("build_line/naive", build_line_naive);
  benchmark::RegisterBenchmark("parse_line/library", parse_line_library);
  benchmark::RegisterBenchmark("parse_line/naive", parse_line_naive);
  benchmark::RegisterBenchmark("read_every_setting", read_every_setting);
  benchmark::RegisterBenchmark("write_every_setting", write_every_setting);
  benchmark::RegisterBenchmark("key/GetInt16Value/first", get_one<Int16Callback>, GetInt16Value, take_int16,
                               int16_keys.front());
  benchmark::RegisterBenchmark("key/GetInt16Value/last", get_one<Int16Callback>, GetInt16Value, take_int16,
                               int16_keys.back());
  benchmark::RegisterBenchmark("key/GetInt32Value/first", get_one<Int32Callback>, GetInt32Value, take_int32,
                               int32_keys.front());
  benchmark::RegisterBenchmark("key/GetInt32Value/last", get_one<Int32Callback>, GetInt32Value, take_int32,
                               int32_keys.back());
  benchmark::RegisterBenchmark("key/GetStringValue/first", get_one<TextCallback>, GetStringValue, take_text,
                               text_keys.front());
  benchmark::RegisterBenchmark("key/GetStringValue/last", get_one<TextCallback>, GetStringValue, take_text,
                               text_keys.back());
}

// --- Counting mode -----------------------------------------------------------

// The operations --count repeats: building and parsing the line, and every
// getter with every key it knows, so the costliest one can be found.
struct Operation {
  std::string name;
  std::function<void()> call;
};

std::vector<Operation> operations() {
  std::vector<Operation> all;
  all.push_back({"build_line", [] { GetData("store", take_text); }});
  all.push_back({"parse_line", [] { parseSP(device_line_text(), take_text); }});
  for (const std::string& key : int16_keys) {
    all.push_back({"GetInt16Value:" + key, [&key] { GetInt16Value(key.c_str(), take_int16); }});
  }
  for (const std::string& key : int32_keys) {
    all.push_back({"GetInt32Value:" + key, [&key] { GetInt32Value(key.c_str(), take_int32); }});
  }
  for (const std::string& key : text_keys) {
    all.push_back({"GetStringValue:" + key, [&key] { GetStringValue(key.c_str(), take_text); }});
  }
  return all;
}

int count_calls(const char* name, const char* count) {
  char* end = nullptr;
  const unsigned long long calls = std::strtoull(count, &end, 10);
  if (end == count || *end != '\0') fail(std::string("not a number of calls: ") + count);
  for (const Operation& operation : operations()) {
    if (operation.name != name) continue;
    for (unsigned long long i = 0; i < calls; ++i) operation.call();
    return EXIT_SUCCESS;
  }
  fail(std::string("no operation ") + name + " (see --list-operations)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--list-operations") {
    for (const Operation& operation : operations()) std::printf("%s\n", operation.name.c_str());
    return EXIT_SUCCESS;
  }
  check_yardsticks();
  if (argc == 4 && std::string_view(argv[1]) == "--count") return count_calls(argv[2], argv[3]);

  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
