#include "settings/numeric_access.h"

#include <cstring>
#include <limits>

namespace kavro {
namespace {

// The nearest single to 0.001 (bit pattern 0x3A83126F) and its partner. The
// device stores the scale as a float; hosts exchange it as a whole number of
// thousandths.
constexpr float kThousandth = 0.001f;
constexpr float kThousand = 1000.0f;

// The bounds of a signed 32-bit integer as floats, both exactly representable:
// a product in [kInt32Low, kInt32High) truncates to an int32_t.
constexpr float kInt32Low = -2147483648.0f;
constexpr float kInt32High = 2147483648.0f;

unsigned char* field_bytes(std::size_t offset) { return reinterpret_cast<unsigned char*>(&settings_record) + offset; }

template <typename Value, typename Field>
Value load(const Field& field) {
  Value value;
  std::memcpy(&value, field_bytes(field.offset), sizeof value);
  return value;
}

template <typename Field, typename Value>
void store(const Field& field, Value value) {
  std::memcpy(field_bytes(field.offset), &value, sizeof value);
}

}  // namespace

float fftscale_from_thousandths(std::int16_t thousandths) { return static_cast<float>(thousandths) * kThousandth; }

std::uint16_t fftscale_to_thousandths(float scale) {
  const float product = scale * kThousand;
  // A NaN fails both comparisons. Out of range, the conversion would be
  // undefined; the device's firmware reads such a value as INT32_MIN, whose
  // low 16 bits are zero.
  std::int32_t truncated = std::numeric_limits<std::int32_t>::min();
  if (product >= kInt32Low && product < kInt32High) truncated = static_cast<std::int32_t>(product);
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(truncated) & 0xFFFFu);
}

std::uint16_t read_int16(const NumericField& field) {
  switch (field.kind) {
    case NumericKind::Unsigned8:
      return load<std::uint8_t>(field);
    case NumericKind::Signed8:
      return static_cast<std::uint16_t>(load<std::int8_t>(field));
    case NumericKind::Bits16:
      return load<std::uint16_t>(field);
    case NumericKind::FloatThousandths:
      return fftscale_to_thousandths(load<float>(field));
  }
  return 0;
}

void write_int16(const NumericField& field, std::uint16_t value) {
  switch (field.kind) {
    case NumericKind::Unsigned8:
    case NumericKind::Signed8:
      store(field, static_cast<std::uint8_t>(value & 0xFFu));
      return;
    case NumericKind::Bits16:
      store(field, value);
      return;
    case NumericKind::FloatThousandths:
      store(field, fftscale_from_thousandths(static_cast<std::int16_t>(value)));
      return;
  }
}

std::int32_t read_int32(const Int32Field& field) { return load<std::int32_t>(field); }

void write_int32(const Int32Field& field, std::int32_t value) { store(field, value); }

}  // namespace kavro
