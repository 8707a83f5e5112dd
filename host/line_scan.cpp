#include "host/line_scan.h"

#include <algorithm>
#include <cstddef>

#if KAVRO_LINE_SCAN_SSE2
#include <emmintrin.h>
#endif
#if KAVRO_LINE_SCAN_AVX2
#include <immintrin.h>
#endif

namespace kavro_host::line_scan {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// A '#' at `at` that the finder must look at: behind "SP", or behind "P"
// and a NUL, the prefix in UTF-16 read as bytes.
bool may_end_a_prefix(const char* at) { return (at[-1] == 'P' && at[-2] == 'S') || (at[-1] == '\0' && at[-2] == 'P'); }

}  // namespace

PlainRun skip_plain_bytes_portable(const char* from, const char* end) {
  std::uint64_t line_ends = 0;
  std::uint64_t with_characters = 0;
  for (const char* at = from; at < end; ++at) {
    const char c = *at;
    if (c == '#') {
      if (may_end_a_prefix(at)) return {at, line_ends, with_characters};
      continue;
    }
    if (!is_line_end(c) || (c == '\n' && at[-1] == '\r')) continue;
    ++line_ends;
    if (!is_line_end(at[-1])) ++with_characters;
  }
  return {end, line_ends, with_characters};
}

const char* find_candidate_stop_portable(const char* from, const char* end) {
  for (const char* at = from; at < end; ++at) {
    if (is_line_end(*at) || *at == '#') return at;
  }
  return end;
}

#if KAVRO_LINE_SCAN_SSE2

namespace {

// The sum of a vector's 16 byte counters.
std::uint64_t sum_of_counters(__m128i counters) {
  const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
  return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}

constexpr std::size_t kBlock = 64;
// Each byte counter grows by at most 4 in a block (one per 16 bytes), so
// it is summed before 255 would overflow it.
constexpr std::size_t kBlocksPerSum = 63;

struct Counters {
  __m128i ends;
  __m128i with;
};

// Where a byte is 'P' or NUL, and also DLE or '@': no bits but those of
// 'P' (0x50), one test in place of two, and the block is looked at closely
// anyway.
inline __m128i may_be_p_or_nul(__m128i bytes) {
  return _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(~'P'))), _mm_setzero_si128());
}

// Counts the line ends in the 16 bytes at `at` into `counters` and
// returns where a '#' may be behind a "P" or a NUL: the few among a log's
// '#' that may end a prefix. A compare gives -1 where it holds, so counting is
// subtracting.
inline __m128i count_sixteen(const char* at, Counters& counters) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
  const __m128i is_lf = _mm_cmpeq_epi8(bytes, lf);
  const __m128i is_cr = _mm_cmpeq_epi8(bytes, cr);
  const __m128i behind_cr = _mm_cmpeq_epi8(behind, cr);
  const __m128i behind_end = _mm_or_si128(behind_cr, _mm_cmpeq_epi8(behind, lf));
  counters.ends = _mm_sub_epi8(counters.ends, _mm_or_si128(is_cr, _mm_andnot_si128(behind_cr, is_lf)));
  counters.with = _mm_sub_epi8(counters.with, _mm_andnot_si128(behind_end, _mm_or_si128(is_cr, is_lf)));
  return _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('#')), may_be_p_or_nul(behind));
}

// The '#' of the block at `at` behind a "P" or a NUL, as bits.
std::uint64_t hashes_behind_p(const char* at) {
  std::uint64_t bits = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
    const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part - 1));
    const __m128i behind_p =
        _mm_or_si128(_mm_cmpeq_epi8(behind, _mm_set1_epi8('P')), _mm_cmpeq_epi8(behind, _mm_setzero_si128()));
    const __m128i found = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('#')), behind_p);
    bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << (16U * part);
  }
  return bits;
}

// Whether one of the '#' of the block at `at` may end a prefix.
bool prefix_in_block(const char* at) {
  for (std::uint64_t bits = hashes_behind_p(at); bits != 0; bits &= bits - 1) {
    if (may_end_a_prefix(at + __builtin_ctzll(bits))) return true;
  }
  return false;
}

}  // namespace

// A line end is a CR, or a LF not behind a CR; it ends a line holding a
// character when the byte behind it is no line end. Both are counted in
// byte counters, 16 lanes at once, from the bytes and the same bytes
// shifted by one (an unaligned load one byte back, which the caller's two
// readable bytes allow). A block holding a '#' behind a "P" or a NUL is
// looked at closely; where one may end a prefix, the portable scan takes
// over at the block, so where it stops and what it counts are the same.
PlainRun skip_plain_bytes_sse2(const char* from, const char* end) {
  std::uint64_t line_ends = 0;
  std::uint64_t with_characters = 0;
  const char* at = from;
  bool prefix_ahead = false;
  while (!prefix_ahead && static_cast<std::size_t>(end - at) >= kBlock) {
    const std::size_t blocks = std::min(static_cast<std::size_t>(end - at) / kBlock, kBlocksPerSum);
    const char* const sum_at = at + blocks * kBlock;
    Counters counters{_mm_setzero_si128(), _mm_setzero_si128()};
    for (; at < sum_at; at += kBlock) {
      Counters block{_mm_setzero_si128(), _mm_setzero_si128()};
      const __m128i hashes = _mm_or_si128(_mm_or_si128(count_sixteen(at, block), count_sixteen(at + 16, block)),
                                          _mm_or_si128(count_sixteen(at + 32, block), count_sixteen(at + 48, block)));
      if (_mm_movemask_epi8(hashes) != 0 && prefix_in_block(at)) {
        prefix_ahead = true;
        break;
      }
      counters.ends = _mm_add_epi8(counters.ends, block.ends);
      counters.with = _mm_add_epi8(counters.with, block.with);
    }
    line_ends += sum_of_counters(counters.ends);
    with_characters += sum_of_counters(counters.with);
  }
  PlainRun rest = skip_plain_bytes_portable(at, end);
  rest.line_ends += line_ends;
  rest.lines_with_characters += with_characters;
  return rest;
}

#if KAVRO_LINE_SCAN_AVX2

namespace {

// Two vectors a block: the counters, the bytes and their compares all stay
// in registers. Each counter grows by at most 2 a block.
constexpr std::size_t kWideBlocksPerSum = 127;

struct WideCounters {
  __m256i ends;
  __m256i with;
};

// As count_sixteen(), on 32 bytes.
__attribute__((target("avx2"))) inline __m256i count_thirty_two(const char* at, WideCounters& counters) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i behind = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
  const __m256i is_lf = _mm256_cmpeq_epi8(bytes, lf);
  const __m256i is_cr = _mm256_cmpeq_epi8(bytes, cr);
  const __m256i behind_cr = _mm256_cmpeq_epi8(behind, cr);
  const __m256i behind_end = _mm256_or_si256(behind_cr, _mm256_cmpeq_epi8(behind, lf));
  counters.ends = _mm256_sub_epi8(counters.ends, _mm256_or_si256(is_cr, _mm256_andnot_si256(behind_cr, is_lf)));
  counters.with = _mm256_sub_epi8(counters.with, _mm256_andnot_si256(behind_end, _mm256_or_si256(is_cr, is_lf)));
  const __m256i behind_p =
      _mm256_cmpeq_epi8(_mm256_and_si256(behind, _mm256_set1_epi8(static_cast<char>(~'P'))), _mm256_setzero_si256());
  return _mm256_and_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('#')), behind_p);
}

__attribute__((target("avx2"))) std::uint64_t sum_of_wide_counters(__m256i counters) {
  const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  // Each of the four sums is at most 8 times 255, so the halves add up as
  // 32-bit numbers, which the 32-bit build can take out of a vector too.
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si32(halves)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
}

}  // namespace

// skip_plain_bytes_sse2() on 32 bytes at once, for the processors that
// have AVX2 (most x86 of the last decade): a log is counted at about the
// speed the kernel copies it out of the page cache.
__attribute__((target("avx2"))) PlainRun skip_plain_bytes_avx2(const char* from, const char* end) {
  std::uint64_t line_ends = 0;
  std::uint64_t with_characters = 0;
  const char* at = from;
  bool prefix_ahead = false;
  while (!prefix_ahead && static_cast<std::size_t>(end - at) >= kBlock) {
    const std::size_t blocks = std::min(static_cast<std::size_t>(end - at) / kBlock, kWideBlocksPerSum);
    const char* const sum_at = at + blocks * kBlock;
    WideCounters counters{_mm256_setzero_si256(), _mm256_setzero_si256()};
    for (; at < sum_at; at += kBlock) {
      WideCounters block{_mm256_setzero_si256(), _mm256_setzero_si256()};
      const __m256i hashes = _mm256_or_si256(count_thirty_two(at, block), count_thirty_two(at + 32, block));
      if (_mm256_movemask_epi8(hashes) != 0 && prefix_in_block(at)) {
        prefix_ahead = true;
        break;
      }
      counters.ends = _mm256_add_epi8(counters.ends, block.ends);
      counters.with = _mm256_add_epi8(counters.with, block.with);
    }
    line_ends += sum_of_wide_counters(counters.ends);
    with_characters += sum_of_wide_counters(counters.with);
  }
  PlainRun rest = skip_plain_bytes_sse2(at, end);
  rest.line_ends += line_ends;
  rest.lines_with_characters += with_characters;
  return rest;
}

bool has_avx2() {
  static const bool available = __builtin_cpu_supports("avx2") != 0;
  return available;
}

#endif

const char* find_candidate_stop_sse2(const char* from, const char* end) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i hash = _mm_set1_epi8('#');
  const char* at = from;
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)), _mm_cmpeq_epi8(bytes, hash));
    const int found = _mm_movemask_epi8(stops);
    if (found != 0) return at + __builtin_ctz(static_cast<unsigned>(found));
  }
  return find_candidate_stop_portable(at, end);
}

#endif

PlainRun skip_plain_bytes(const char* from, const char* end) {
#if KAVRO_LINE_SCAN_AVX2
  if (has_avx2()) return skip_plain_bytes_avx2(from, end);
#endif
#if KAVRO_LINE_SCAN_SSE2
  return skip_plain_bytes_sse2(from, end);
#else
  return skip_plain_bytes_portable(from, end);
#endif
}

}  // namespace kavro_host::line_scan
