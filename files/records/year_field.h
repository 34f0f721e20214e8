// Inside the files module: the year field of a data line, read the quick
// way when it is four digits. Of internal linkage in every file that
// includes it, so that the vector paths' files, each built for its own
// processor, may use it without a copy built for one standing in for
// another's.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "files/records/records.h"

namespace files::records::fields {
namespace {

// A year field of four digits, the common shape: stores its value and
// returns true; returns false, storing nothing, for every other field.
inline bool read_year4_fast(const char* text, int32_t& value) {
  uint32_t x;
  std::memcpy(&x, text, 4);
  if ((x & 0xF0F0F0F0u) != 0x30303030u || ((x + 0x06060606u) & 0xF0F0F0F0u) != 0x30303030u) return false;
  if constexpr (std::endian::native == std::endian::little) {
    // The first digit in the lowest byte: pairs of digits, then the two pairs.
    x -= 0x30303030u;
    x = (x * 10 + (x >> 8)) & 0x00FF00FFu;
    value = static_cast<int32_t>((x * 100 + (x >> 16)) & 0xFFFFu);
  } else {
    int32_t year = 0;
    for (int i = 0; i < 4; ++i) year = year * 10 + (text[i] - '0');
    value = year;
  }
  return true;
}

// The year field of the data line at `columns`: four digits the quick way,
// any other shape by the integer field reader. Stores the year and returns
// true, or returns false when the field does not read.
inline bool read_year(const char* columns, int32_t& year) {
  if (read_year4_fast(columns + YEAR_COLUMN - 1, year)) return true;
  // A year of its own, so that the caller's can stay in a register.
  int32_t other = 0;
  if (read_integer_field(columns + YEAR_COLUMN - 1, YEAR_WIDTH, other).outcome != FieldOutcome::ok) return false;
  year = other;
  return true;
}

}  // namespace
}  // namespace files::records::fields
