// Inside the number field reader: the legacy two-step decimal scaling, the
// general field scanner and the fast reader of the common data-field shape.
// Shared by fields.cpp, record.cpp and their tests only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/files.h"

namespace files::fields {

// Exact powers of ten for the first factor, 10^0 .. 10^13.
inline constexpr double POW10_SMALL[14] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,
                                           1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13};

// The second factor 10^(14q - 56) for q = -1 .. 7. The legacy table runs
// from q = 0; q = -1 only arises from long digit strings in number replies
// and takes one more step of the same table.
inline constexpr double POW10_STEP[9] = {1e-70, 1e-56, 1e-42, 1e-28, 1e-14, 1e0, 1e14, 1e28, 1e42};

// Smallest decimal exponent k that scale_decimal() takes; with at most 19
// digits in D and a magnitude of at least 10^-46 nothing lower reaches it.
inline constexpr int MIN_SCALE_EXPONENT = -70;
inline constexpr int MAX_SCALE_EXPONENT = 55;

// D x 10^k the legacy way: v = D x 10^a, then v x 10^(14q-56), with
// k + 56 = 14q + a and 0 <= a <= 13, each product rounded to nearest in
// double. Takes k in [MIN_SCALE_EXPONENT, MAX_SCALE_EXPONENT].
inline double scale_decimal(double D, int k) {
  const int shifted = k - MIN_SCALE_EXPONENT;  // = 14(q+1) + a, never negative
  const int step = shifted / 14;
  const int a = shifted - 14 * step;
  return (D * POW10_SMALL[a]) * POW10_STEP[step];
}

// The whole field grammar and conversion, character by character, for any
// width. read_fixed_field() gives the same result; the fast reader below
// takes over only the shapes it can read.
FieldResult read_fixed_general(const char* text, size_t width, int implied_decimals, float& value);

namespace swar {

inline constexpr uint64_t ONES = 0x0101010101010101ull;
inline constexpr uint64_t HIGH = 0x8080808080808080ull;
inline constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
inline constexpr uint64_t FIELD_HIGH = 0x0080808080808080ull;  // bytes 0-6 of a 7-byte field

// High bit of every byte of x equal to c (exact, no false positives).
inline uint64_t equal_bytes(uint64_t x, char c) {
  const uint64_t y = x ^ (ONES * static_cast<unsigned char>(c));
  return ~(((y & LOW7) + LOW7) | y) & HIGH;
}

// Eight digit values, the most significant in byte 0, as one integer.
inline uint64_t eight_digits(uint64_t digits) {
  digits = (digits * 10) + (digits >> 8);
  return (((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
          (((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
         32;
}

}  // namespace swar

// Reads a 7-byte value field of the common shape: blanks, at most one sign,
// then digits with at most one decimal point to the end of the field (or a
// field of blanks only). Stores the value exactly as read_fixed_general()
// would and returns true; returns false, storing nothing, for every other
// shape. `text` must hold 7 readable bytes.
inline bool read_fixed7_fast(const char* text, int implied_decimals, float& value) {
  using namespace swar;
  if constexpr (std::endian::native != std::endian::little) return false;
  uint32_t head;
  uint32_t tail;
  std::memcpy(&head, text, 4);
  std::memcpy(&tail, text + 3, 4);
  const uint64_t x = head | (static_cast<uint64_t>(tail) << 24);  // bytes 0-6, byte 7 zero

  if (x & FIELD_HIGH) return false;  // a byte above 0x7F
  const uint64_t blank = equal_bytes(x, ' ') & FIELD_HIGH;
  const uint64_t filled = FIELD_HIGH & ~blank;
  if (filled == 0) {
    value = 0.0f;
    return true;
  }
  const uint64_t first = filled & (0 - filled);
  if (blank != ((first - 1) & FIELD_HIGH)) return false;  // blanks only in front
  const uint64_t minus = equal_bytes(x, '-') & first;
  const uint64_t sign = minus | (equal_bytes(x, '+') & first);
  const uint64_t body = filled & ~sign;
  // Bytes 0x30..0x39: at least '0' and not past '9'; no carries, every byte is below 0x80.
  const uint64_t digit = (x + ONES * 0x50) & ~(x + ONES * 0x46) & FIELD_HIGH;
  const uint64_t point = equal_bytes(x, '.') & FIELD_HIGH;
  if ((digit | point) != body) return false;
  if (point & (point - 1)) return false;  // a second point

  // Digit values, moved one byte up so that the last column is byte 7.
  uint64_t digits = ((x & (ONES * 0x0F)) & ((digit >> 7) * 0xFF)) << 8;
  int k = -implied_decimals;
  if (point) {
    const int at = std::countr_zero(point) / 8 + 1;  // byte of the point after the move
    const uint64_t before = (1ull << (8 * at)) - 1;
    digits = (digits & ~before) | ((digits & before) << 8);
    k = at - 7;
  }
  if (digits == 0) {
    value = 0.0f;
    return true;
  }
  const int trailing_zeros = std::countl_zero(digits) / 8;
  digits <<= 8 * trailing_zeros;
  k += trailing_zeros;
  const float magnitude = static_cast<float>(scale_decimal(static_cast<double>(swar::eight_digits(digits)), k));
  value = minus ? -magnitude : magnitude;
  return true;
}

}  // namespace files::fields
