// How the host-side fuzz targets cut their input into the reads a file, a
// pipe or a port delivers: the input starts with a plan of read sizes and
// the rest is the stream. The same stream then arrives once whole and once
// in the planned reads, and a reader must answer the same.
//
//   byte 0        how many sizes follow, 1 to 16 (its value % 16 + 1)
//   next bytes    the sizes, used in turn and from the start again; a byte
//                 below 0xC0 is that many bytes (0: an empty read), a
//                 byte from 0xC0 on is (byte - 0xBF) * 256 bytes
//   the rest      the stream
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzz_host {

struct ChunkPlan {
  std::vector<std::size_t> sizes;  // never empty
  std::string_view stream;

  // The reads in order; a read of size 0 is an empty one, and each read is
  // at most what is left, so the reads end with the stream.
  std::vector<std::string_view> reads() const;
  std::size_t largest_read() const;
};

ChunkPlan read_chunk_plan(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz_host
