// The settings line written and read apart from the library, so that the
// tests and the fuzz targets can hold the library's codec against it: the
// two can only agree by both being right.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/settings_record.h"

namespace host_support {

using RecordBytes = std::array<unsigned char, kavro::kRecordSize>;

// A copy of the kRecordSize bytes at `raw`.
RecordBytes copy_record(const unsigned char* raw);

enum class DigitCase : std::uint8_t { Upper, Lower, Mixed };

// "SP#", two digits per record byte (high digit first) and CR LF; Mixed
// takes the case of digit i from bit i % 8 of `case_bits`.
std::string encode_line(const RecordBytes& record, DigitCase digit_case = DigitCase::Upper, std::uint8_t case_bits = 0);

// Whether the library must accept `text` (everything up to its NUL): the
// prefix and then kLineDigits hexadecimal digits of either case. When it
// must, `decoded` receives the record the digits stand for.
bool decode_line(std::string_view text, RecordBytes& decoded);

}  // namespace host_support
