// The byte scans under the line finder (line_finder.h): the loops that
// pass over the bytes no settings line is in, which is nearly all of a
// device log. Outside a candidate only line ends and a "SP#" matter; inside
// one, only a line end or another '#'. Each scan comes portable, one byte
// at a time, and on x86 also on 16 bytes at once with SSE2, which every
// x86-64 processor has and the 32-bit build is compiled for; the plain scan
// also on 32 bytes with AVX2 where the processor has it. The finder takes
// the fastest, the tests hold each to the portable one.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#define KAVRO_LINE_SCAN_SSE2 1
#else
#define KAVRO_LINE_SCAN_SSE2 0
#endif
// AVX2 is asked of the processor at run time: the build assumes no more
// than SSE2, and GCC and clang compile the one function for AVX2 alone.
#if KAVRO_LINE_SCAN_SSE2 && defined(__GNUC__)
#define KAVRO_LINE_SCAN_AVX2 1
#else
#define KAVRO_LINE_SCAN_AVX2 0
#endif

namespace kavro_host::line_scan {

// What a pass over plain bytes found: where it stopped, how many lines
// ended on the way (CR LF, LF and CR alone each end one; a LF right after a
// CR belongs to it) and how many of those held a character.
struct PlainRun {
  const char* stop;
  std::uint64_t line_ends;
  std::uint64_t lines_with_characters;
};

// Passes over [from, end) up to the first '#' behind "SP" (a candidate) or
// behind "P" and a NUL (a prefix in UTF-16 that nothing decoded, worth a
// word to the user), and stops at that '#', or at `end`. The two bytes
// before `from` must be readable and be the input's own, so that a line
// end or a prefix cut at `from` is seen whole.
PlainRun skip_plain_bytes_portable(const char* from, const char* end);
#if KAVRO_LINE_SCAN_SSE2
PlainRun skip_plain_bytes_sse2(const char* from, const char* end);
#endif
#if KAVRO_LINE_SCAN_AVX2
PlainRun skip_plain_bytes_avx2(const char* from, const char* end);  // only where has_avx2()
bool has_avx2();
#endif
// The fastest this processor has.
PlainRun skip_plain_bytes(const char* from, const char* end);

// The first CR, LF or '#' in [from, end), or `end`: what ends or may
// replace the candidate being read.
const char* find_candidate_stop_portable(const char* from, const char* end);
#if KAVRO_LINE_SCAN_SSE2
const char* find_candidate_stop_sse2(const char* from, const char* end);
#endif

inline const char* find_candidate_stop(const char* from, const char* end) {
#if KAVRO_LINE_SCAN_SSE2
  return find_candidate_stop_sse2(from, end);
#else
  return find_candidate_stop_portable(from, end);
#endif
}

}  // namespace kavro_host::line_scan
