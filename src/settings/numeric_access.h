// Reading and writing the numeric settings, with the conversions the 16-bit
// and 32-bit accessors apply on each side of the boundary.
#pragma once

#include <cstdint>

#include "settings/field_tables.h"

namespace kavro {

// The value a GetInt16Value host receives: 8-bit fields widened (the time
// zone with its sign), fftscale as thousandths, 16-bit fields unchanged.
std::uint16_t read_int16(const NumericField& field);

// Stores what SetInt16Value received; only the low 16 bits of the word reach
// here, and 8-bit fields keep the low 8 of those.
void write_int16(const NumericField& field, std::uint16_t value);

std::int32_t read_int32(const Int32Field& field);
void write_int32(const Int32Field& field, std::int32_t value);

// The fftscale conversions, in single precision both ways. With these two
// constants every signed 16-bit value written reads back unchanged.
float fftscale_from_thousandths(std::int16_t thousandths);
std::uint16_t fftscale_to_thousandths(float scale);

}  // namespace kavro
