// Machine-made data lines for the benchmarks: the years 1901 to 2050 over
// and over, values such as " 123.45" with some blank fields, negatives,
// values without a point and flags; the same bytes for the same seed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

inline constexpr size_t LINE_BYTES = 107;  // 105 columns, CR, LF

// A small fixed generator, so that every machine writes the same data.
struct Random {
  uint64_t state = 1;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

// How the value fields of a file are written.
enum class Shape {
  sample,   // mostly "ddd.dd", some blank, negative or without a point
  point0,   // "  1234.": a point and no decimals (F7.0)
  point1,   // "  123.4" (F7.1)
  point2,   // "  12.34" (F7.2)
  point3,   // " 12.345" (F7.3)
  point4,   // " 1.2345" (F7.4)
  implied,  // "   1234": no point, two implied decimals
  mixed,    // each field any of the shapes above, "+" signs too
};

// The shape named `name` ("sample", "point0" ... "point4", "implied",
// "mixed"); false for any other name.
bool shape_named(const char* name, Shape& shape);

// One value field of 7 columns in `shape`, right-aligned: 4 in 100 blank,
// about 6 in 100 negative, the digits as many as the field holds or fewer.
// The sample shape: mostly "ddd.dd"; 3 in 100 written without a point.
void make_value(Random& random, char* field, Shape shape = Shape::sample);

// One whole data line of LINE_BYTES bytes for `year`, ended by CR LF;
// 6 in 100 flags are "+", "#" or "*", the others blank.
void make_line(Random& random, int year, char* line, Shape shape = Shape::sample);

// Fills `out` with whole lines (years 1901, 1902, ... 2050, 1901, ...) up
// to `size` bytes, the last line cut short if it does not fit. Returns the
// number of whole lines.
size_t make_lines(Random& random, char* out, size_t size, Shape shape = Shape::sample);

}  // namespace bench
