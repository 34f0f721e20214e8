// Inside the number field reader: the legacy two-step decimal scaling, the
// general field scanner and the fast readers of the common data-field
// shapes. Shared by fields.cpp, record.cpp and their tests only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/records/powers_of_ten.h"
#include "files/records/records.h"
#include "files/records/year_field.h"

namespace files::records::fields {

// Smallest decimal exponent k that scale_decimal() takes: the first scale
// step with a = 0. With a magnitude of at least 10^-46 and at most 200
// digits in D, k stays above -247.
inline constexpr int MIN_SCALE_EXPONENT = 14 * powers_of_ten::FIRST_STEP - 56;

// D x 10^k the legacy way: v = D x 10^a, then v x 10^(14q-56), with
// k + 56 = 14q + a and 0 <= a <= 13, each product rounded to nearest in
// double. Takes k from MIN_SCALE_EXPONENT to 55.
inline double scale_decimal(double D, int k) {
  const int shifted = k - MIN_SCALE_EXPONENT;  // = 14(q - FIRST_STEP) + a, never negative
  const int step = shifted / 14;
  const int a = shifted - 14 * step;
  return (D * powers_of_ten::EXACT[a]) * powers_of_ten::STEP[step];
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

// Bytes 0-6 of a 7-byte field as one word, byte 0 lowest; byte 7 is zero.
inline uint64_t load_field7(const char* text) {
  uint32_t head;
  uint32_t tail;
  std::memcpy(&head, text, 4);
  std::memcpy(&tail, text + 3, 4);
  return head | (static_cast<uint64_t>(tail) << 24);
}

// The two factors of scale_decimal() for k = 0, -1, ... -7.
struct ScaleFactors {
  double small;
  double step;
};
inline constexpr ScaleFactors FAST_SCALE[8] = {
    {1e0, 1e0}, {1e13, 1e-14}, {1e12, 1e-14}, {1e11, 1e-14}, {1e10, 1e-14}, {1e9, 1e-14}, {1e8, 1e-14}, {1e7, 1e-14},
};

// The shape answer rows are written in: a point before the last two
// columns, a digit before it, and in front of that blanks, an optional "-"
// and digits ("   0.00", " -12.50", "1234.56"). Same contract as
// read_fixed7_word(); fewer steps for the shape met most.
inline bool read_fixed7_two_decimals(uint64_t x, float& value) {
  using namespace swar;
  // Bytes 3, 5, 6 become digit values 0-9 and the point 0; in front a blank becomes 0x10, "-" 0x1D.
  const uint64_t y = x ^ 0x0030302E30303030ull;
  if ((x & HIGH) | ((y + 0x0076767F76000000ull) & 0x0080808080000000ull)) return false;
  const uint64_t front = (((y + 0x767676ull) & 0x808080ull) >> 7) * 0xFF;  // bytes 0-2 not digits
  if ((front + 1) & front) return false;
  const uint64_t marks = (y & front) ^ (front & 0x101010ull);  // 0 for a blank, 0x0D for "-"
  if ((marks != 0) & (marks != ((front ^ (front >> 8)) & 0x0D0D0Dull))) return false;
  const uint64_t digits = y & ~front;
  const uint64_t D = eight_digits(((digits & 0xFFFFFFFFull) << 16) | ((digits & 0x00FFFF0000000000ull) << 8));
  const float magnitude = static_cast<float>((static_cast<double>(D) * FAST_SCALE[2].small) * FAST_SCALE[2].step);
  const uint32_t sign = static_cast<uint32_t>((marks != 0) & (D != 0)) << 31;
  value = std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) | sign);
  return true;
}

// Reads a value field of the common shape, given as load_field7() gives it
// (byte 7 zero): blanks, at most one "-" or "+", then digits with at most one
// decimal point to the end of the field, or blanks only. Stores the value
// exactly as read_fixed_general() would and returns true; returns false,
// storing nothing, for every other field. The digits are scaled as written,
// without dropping trailing zeros: for fields of this shape that gives the
// same binary32 (the test of this reader checks every such field).
inline bool read_fixed7_word(uint64_t x, int implied_decimals, float& value) {
  using namespace swar;
  if constexpr (std::endian::native != std::endian::little) return false;
  if (read_fixed7_two_decimals(x, value)) return true;
  if (x & HIGH) return false;  // a byte above 0x7F
  // Digits become 0-9; a blank 0x10, "+" 0x1B, "-" 0x1D, "." 0x1E.
  const uint64_t y = x ^ (ONES * 0x30);
  const uint64_t not_digit = (y + ONES * 0x76) & FIELD_HIGH;  // no carries: every byte is below 0x80
  const uint64_t point = equal_bytes(y, 0x1E) & FIELD_HIGH;
  if (point & (point - 1)) return false;  // a second point
  // Blanks and a "-" may only stand in front, blanks first: their bytes
  // form one run from byte 0 in which every byte is 0x10 but perhaps the last.
  const uint64_t front = ((not_digit ^ point) >> 7) * 0xFF;
  if ((front + 1) & front) return false;
  const uint64_t marks = (y & front) ^ (front & (ONES * 0x10));  // 0 for a blank, 0x0D for "-", 0x0B for "+"
  const uint64_t last = front ^ (front >> 8);
  const uint64_t minus = last & (ONES * 0x0D);
  if ((marks != 0) & (marks != minus) & (marks != (last & (ONES * 0x0B)))) return false;

  // Digit values with the point's byte taken out and the last column in byte 7.
  const uint64_t digits = y & ~(front | ((point >> 7) * 0xFF));
  uint64_t placed;
  int decimals;
  if (point) {
    const uint64_t before = (point >> 7) - 1;  // the bytes in front of the point
    placed = ((digits & before) << 16) | ((digits & ~before) << 8);
    decimals = 6 - std::countr_zero(point) / 8;
  } else {
    placed = digits << 8;
    decimals = implied_decimals;
  }
  if (decimals < 0 || decimals > 7) return false;
  const uint64_t D = eight_digits(placed);
  const ScaleFactors& scale = FAST_SCALE[decimals];
  const float magnitude = static_cast<float>((static_cast<double>(D) * scale.small) * scale.step);
  // No digit 1 to 9 reads as 0.0 without a sign.
  const uint32_t sign = static_cast<uint32_t>((marks != 0) & (marks == minus) & (D != 0)) << 31;
  value = std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) | sign);
  return true;
}

inline bool read_fixed7_fast(const char* text, int implied_decimals, float& value) {
  return read_fixed7_word(load_field7(text), implied_decimals, value);
}

}  // namespace files::records::fields
