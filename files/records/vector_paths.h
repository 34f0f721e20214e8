// Inside the files module: how the fast paths read a value field, and the
// entry points of the vector paths, each built for its processor level in
// a source file of its own. Call one only when fast::runs() says its path
// runs. What is defined here has internal linkage (see vector_record.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/records/year_field.h"
#include "flowtable/flowtable.h"

namespace files::records::fast {

// How the fast paths read a value field, all alike. A field with a point
// reads as N, ten times the integer D of its digits with the point
// taken out, divided by 10^(d + 1) for d decimals; one without as N = D
// divided by 10^2. The legacy scaling of a field (D x 10^-d, D below 10^7)
// gives D / 10^d rounded once to binary32, and so does that one division
// (the tests check every field of these shapes on every path). The point
// is found as the first point byte, or NO_POINT in byte 7 for a field
// without one; the q bytes in front of it give the divisor, DIVISORS[q].
inline constexpr uint64_t NO_POINT = 1ull << 56;
inline constexpr float DIVISORS[8] = {1e7f, 1e6f, 1e5f, 1e4f, 1e3f, 1e2f, 1e1f, 1e2f};

// Readers::read_record with 128-bit and with 256-bit vectors.
bool read_record_sse2(const char* columns, flowtable::RecordBuffer& record);
bool read_record_avx2(const char* columns, flowtable::RecordBuffer& record);

namespace {

// Readers::read_record from a reader of the twelve value fields and flags
// (from January's value field on, 96 bytes), which stores into `flow` and `codes` and
// returns true, or returns false storing nothing.
template <bool (*read_values)(const char* first_field, float* flow, char* codes)>
[[gnu::always_inline]] inline bool read_record_with(const char* columns, flowtable::RecordBuffer& record) {
  constexpr int FIRST_FIELD = value_column(1) - 1;  // evaluated here, never a call into another header
  int32_t year;
  if (!fields::read_year(columns, year)) return false;
  if (!read_values(columns + FIRST_FIELD, record.value, record.flag)) return false;
  record.year = year;
  return true;
}

}  // namespace

// Readers::free_of_line_ends with 128-bit and with 256-bit vectors.
bool free_of_line_ends_sse2(const char* bytes, size_t length);
bool free_of_line_ends_avx2(const char* bytes, size_t length);

}  // namespace files::records::fast
