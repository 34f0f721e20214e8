// Inside the files module: how the fast paths read a value field, and the
// entry points of the vector paths, each built for its processor level in
// a source file of its own. Call one only when fast::runs() says its path
// runs.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The twelve value fields and flags of a data line from column 10 on (96
// bytes): the read of Readers::read_record without the year. Stores into
// `flow` and `codes` and returns true, or returns false storing nothing.
bool read_values_sse2(const char* first_field, float* flow, char* codes);
bool read_values_avx2(const char* first_field, float* flow, char* codes);

// Readers::free_of_line_ends with 128-bit and with 256-bit vectors.
bool free_of_line_ends_sse2(const char* bytes, size_t length);
bool free_of_line_ends_avx2(const char* bytes, size_t length);

}  // namespace files::records::fast
