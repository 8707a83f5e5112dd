#include "chunk_plan.h"

#include <algorithm>

namespace fuzz_host {

namespace {

constexpr std::size_t kMostSizes = 16;
constexpr unsigned kFirstLargeSize = 0xC0;
constexpr std::size_t kLargeSizeUnit = 256;

std::size_t read_size(std::uint8_t code) {
  return code < kFirstLargeSize ? code : (code - kFirstLargeSize + 1) * kLargeSizeUnit;
}

}  // namespace

ChunkPlan read_chunk_plan(const std::uint8_t* data, std::size_t size) {
  ChunkPlan plan;
  std::size_t at = 0;
  const std::size_t count = size > 0 ? data[at++] % kMostSizes + 1 : 1;
  for (std::size_t i = 0; i < count && at < size; ++i) plan.sizes.push_back(read_size(data[at++]));
  // An input too short for its plan reads its stream one byte at a time.
  if (plan.sizes.empty()) plan.sizes.push_back(1);
  plan.stream = std::string_view(reinterpret_cast<const char*>(data) + at, size - at);
  return plan;
}

std::vector<std::string_view> ChunkPlan::reads() const {
  std::vector<std::string_view> all;
  std::string_view rest = stream;
  // Empty reads are kept, but only so many in a row that a plan of zeros
  // still ends.
  std::size_t empty_in_a_row = 0;
  for (std::size_t i = 0; !rest.empty(); i = (i + 1) % sizes.size()) {
    const std::size_t take = std::min(sizes[i], rest.size());
    if (take == 0 && ++empty_in_a_row > sizes.size()) {
      all.push_back(rest.substr(0, 1));
      rest.remove_prefix(1);
      empty_in_a_row = 0;
      continue;
    }
    if (take != 0) empty_in_a_row = 0;
    all.push_back(rest.substr(0, take));
    rest.remove_prefix(take);
  }
  return all;
}

std::size_t ChunkPlan::largest_read() const {
  std::size_t largest = 0;
  for (const std::string_view read : reads()) largest = std::max(largest, read.size());
  return largest;
}

}  // namespace fuzz_host
