#include "line/settings_line.h"

#include <array>
#include <cstdint>
#include <cstring>

// A host rebuilds the line after every change and parses one after every
// device message. One byte at a time, through tables, building the line costs
// well over ten copies of it and parsing over twenty (kavro-bench measures
// both), so on x86 both directions work on 16 bytes at once with SSE2, which
// every x86-64 processor has and every 32-bit one the DLL's hosts run on. The portable codec further down is the
// same codec a byte at a time; it serves every other processor, and defining
// KAVRO_PORTABLE_LINE_CODEC selects it on x86 too, which is how the tests
// prove that both codecs behave alike.
#if defined(__SSE2__) && !defined(KAVRO_PORTABLE_LINE_CODEC)
#define KAVRO_LINE_CODEC_SSE2 1
#include <emmintrin.h>
#else
#define KAVRO_LINE_CODEC_SSE2 0
#endif

// A 32-bit Windows host calls with its stack aligned to 4 bytes only, while
// GCC keeps 16-byte values on the stack at 16-byte aligned addresses (in an
// unoptimised build, every one of them): the two entry points realign it.
#if KAVRO_LINE_CODEC_SSE2 && defined(__i386__)
#define KAVRO_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define KAVRO_REALIGN_STACK
#endif

namespace kavro {

char StoreText[kStoreTextSize];

namespace {

#if KAVRO_LINE_CODEC_SSE2

// The record is 17 blocks of 16 bytes, so no byte is left for a slower tail.
constexpr std::size_t kBlockSize = sizeof(__m128i);
static_assert(kRecordSize % kBlockSize == 0);
static_assert(kLineDigits % kBlockSize == 0);

// Unaligned loads and stores: neither the record in the line nor a host's
// line sits at any particular address.
__m128i load_block(const unsigned char* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); }
void store_block(__m128i block, void* to) { _mm_storeu_si128(static_cast<__m128i*>(to), block); }

// Each byte of `nibbles` (0 to 15) as its upper-case digit: '0' + n, and 7
// more for 10 to 15, since 'A' does not follow '9'.
__m128i upper_digits(__m128i nibbles) {
  const __m128i above_nine = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
  const __m128i digits = _mm_add_epi8(nibbles, _mm_set1_epi8('0'));
  return _mm_add_epi8(digits, _mm_and_si128(above_nine, _mm_set1_epi8('A' - '9' - 1)));
}

// 16 record bytes become 32 digits per step.
void encode_digits(const unsigned char* bytes, char* digits) {
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  for (std::size_t i = 0; i < kRecordSize; i += kBlockSize) {
    const __m128i block = load_block(bytes + i);
    // There is no 8-bit shift; a 16-bit one moves bits of the neighbouring
    // byte into the top of each byte, and the mask takes them out again.
    const __m128i high = _mm_and_si128(_mm_srli_epi16(block, 4), low_nibble);
    const __m128i low = _mm_and_si128(block, low_nibble);
    // Interleaved, high digit first: the digits of bytes i to i + 7, then
    // those of bytes i + 8 to i + 15.
    store_block(upper_digits(_mm_unpacklo_epi8(high, low)), digits + 2 * i);
    store_block(upper_digits(_mm_unpackhi_epi8(high, low)), digits + 2 * i + kBlockSize);
  }
}

// The lanes of `chars` from `first` to `last`. SSE2 compares bytes as signed
// values, so a character from 0x80 up, being negative, is in no range here.
__m128i lanes_between(__m128i chars, char first, char last) {
  return _mm_and_si128(_mm_cmpgt_epi8(chars, _mm_set1_epi8(static_cast<char>(first - 1))),
                       _mm_cmplt_epi8(chars, _mm_set1_epi8(static_cast<char>(last + 1))));
}

// Whether all kLineDigits characters are hexadecimal digits of either case.
// Setting bit 5 turns 'A' to 'F' into 'a' to 'f' and moves no other
// character into that range, so one test covers both cases of the letters.
bool all_digits(const unsigned char* digits) {
  const __m128i case_bit = _mm_set1_epi8(0x20);
  __m128i valid = _mm_set1_epi8(-1);
  for (std::size_t i = 0; i < kLineDigits; i += kBlockSize) {
    const __m128i chars = load_block(digits + i);
    const __m128i decimal = lanes_between(chars, '0', '9');
    const __m128i letter = lanes_between(_mm_or_si128(chars, case_bit), 'a', 'f');
    valid = _mm_and_si128(valid, _mm_or_si128(decimal, letter));
  }
  constexpr int kEveryLane = 0xFFFF;
  return _mm_movemask_epi8(valid) == kEveryLane;
}

// The value of every lane of `chars`, all of them digits: the low four bits
// of '0' to '9' are their values, and those of a letter, of either case, are
// 1 to 6, 9 short of its value.
__m128i digit_values(__m128i chars) {
  const __m128i low_bits = _mm_and_si128(chars, _mm_set1_epi8(0x0F));
  const __m128i is_letter = _mm_cmpgt_epi8(chars, _mm_set1_epi8('9'));
  return _mm_add_epi8(low_bits, _mm_and_si128(is_letter, _mm_set1_epi8(9)));
}

// 16 digit values to the 8 bytes they spell, each in the low half of a
// 16-bit lane: the lane's first digit (its low byte, the machine being
// little-endian) is the high nibble, its second the low nibble.
__m128i join_digit_pairs(__m128i values) {
  const __m128i high = _mm_and_si128(_mm_slli_epi16(values, 4), _mm_set1_epi16(0x00F0));
  const __m128i low = _mm_srli_epi16(values, 8);
  return _mm_or_si128(high, low);
}

// Every digit is checked before the first byte is written, so a refused line
// leaves the record as it was.
bool decode_digits(const unsigned char* digits, unsigned char* bytes) {
  if (!all_digits(digits)) return false;
  for (std::size_t i = 0; i < kRecordSize; i += kBlockSize) {
    const __m128i first = digit_values(load_block(digits + 2 * i));
    const __m128i second = digit_values(load_block(digits + 2 * i + kBlockSize));
    // Every 16-bit lane holds a byte value, so packing never saturates.
    store_block(_mm_packus_epi16(join_digit_pairs(first), join_digit_pairs(second)), bytes + i);
  }
  return true;
}

#else  // the portable codec

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Both digits of every byte value, upper case, so the builder writes a byte
// with one two-character copy.
constexpr auto kDigitPairs = [] {
  std::array<std::array<char, 2>, 256> pairs{};
  for (std::size_t byte = 0; byte < pairs.size(); ++byte) {
    pairs[byte] = {kUpperDigits[byte >> 4], kUpperDigits[byte & 0xF]};
  }
  return pairs;
}();

// The value of every character as a hexadecimal digit, either case, and
// kNotADigit for everything else.
constexpr std::uint8_t kNotADigit = 0xFF;
constexpr auto kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotADigit);
  for (std::uint8_t digit = 0; digit < 10; ++digit) values['0' + digit] = digit;
  for (std::uint8_t digit = 0; digit < 6; ++digit) {
    values['A' + digit] = static_cast<std::uint8_t>(10 + digit);
    values['a' + digit] = static_cast<std::uint8_t>(10 + digit);
  }
  return values;
}();

void encode_digits(const unsigned char* bytes, char* digits) {
  for (std::size_t i = 0; i < kRecordSize; ++i) {
    std::memcpy(digits + 2 * i, kDigitPairs[bytes[i]].data(), 2);
  }
}

// Decodes into a scratch record so that a refused line leaves the record as
// it was.
bool decode_digits(const unsigned char* digits, unsigned char* bytes) {
  unsigned char decoded[kRecordSize];
  for (std::size_t i = 0; i < kRecordSize; ++i) {
    const std::uint8_t high = kDigitValues[digits[2 * i]];
    if (high == kNotADigit) return false;
    const std::uint8_t low = kDigitValues[digits[2 * i + 1]];
    if (low == kNotADigit) return false;
    decoded[i] = static_cast<unsigned char>(high << 4 | low);
  }
  std::memcpy(bytes, decoded, kRecordSize);
  return true;
}

#endif

}  // namespace

KAVRO_REALIGN_STACK void EncodeSettingsLine(const SettingsRecord& record, char* out) {
  std::memcpy(out, kLinePrefix.data(), kLinePrefix.size());
  encode_digits(reinterpret_cast<const unsigned char*>(&record), out + kLinePrefix.size());
  std::memcpy(out + kLineDigitsEnd, kLineEnd.data(), kLineEnd.size());
  out[kLineLength] = '\0';
}

KAVRO_REALIGN_STACK bool DecodeSettingsLine(const char* line, SettingsRecord& out) {
  // strncmp stops at the line's NUL, so a line shorter than the prefix is
  // refused without being overrun.
  if (std::strncmp(line, kLinePrefix.data(), kLinePrefix.size()) != 0) return false;

  // The block codec reads the digits 16 at a time, so first make sure all of
  // them are there: a line that ends early has its NUL among them, and
  // memchr reads no further than the NUL it finds.
  const auto* digits = reinterpret_cast<const unsigned char*>(line) + kLinePrefix.size();
  if (std::memchr(digits, '\0', kLineDigits) != nullptr) return false;

  return decode_digits(digits, reinterpret_cast<unsigned char*>(&out));
}

}  // namespace kavro
