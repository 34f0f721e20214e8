// Machine-made data lines for the benchmarks (see sample_data.h).
#include "bench/sample_data.h"

#include <cstring>
#include <string_view>

namespace bench {

namespace {

// Writes `value` right-aligned, ending just before `end`; returns the first column written.
char* digits_before(char* end, uint32_t value, int at_least) {
  // Digits come out lowest first while `end` moves left, so no length is needed beforehand. Zeros
  // pad up to `at_least`: 5 with at least 2 gives "05", and a value of 0 still gives one digit.
  int count = 0;
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
    ++count;
  } while (value != 0 || count < at_least);
  return end;
}

constexpr uint32_t POWERS_OF_TEN[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// A field of `decimals` written decimals (-1: no point): up to as many
// digits as fit, fewer in 3 of 10 fields.
void make_fixed(Random& random, char* field, int decimals, uint32_t kind, bool plus) {
  const bool negative = kind < 10;
  // Seven columns less one for the point and one for a sign. A negative field with two decimals
  // has room for 5 digits, so 12345 becomes "-123.45".
  const int room = 7 - (decimals >= 0 ? 1 : 0) - (negative || plus ? 1 : 0);
  const int digits = random.below(10) < 7 ? room : 1 + static_cast<int>(random.below(static_cast<uint32_t>(room)));
  const uint32_t value = random.below(POWERS_OF_TEN[digits]);
  char* first;
  if (decimals < 0) {
    first = digits_before(field + 7, value, 1);
  } else {
    const uint32_t scale = POWERS_OF_TEN[decimals];
    // The point sits so that the decimals end in column 7: with two decimals it is field[4],
    // followed by field[5] and field[6].
    char* point = field + 6 - decimals;
    if (decimals > 0) digits_before(field + 7, value % scale, decimals);
    *point = '.';
    first = decimals < 6 ? digits_before(point, value / scale, 1) : point;
  }
  if (negative) {
    first[-1] = '-';
  } else if (plus) {
    first[-1] = '+';
  }
}

}  // namespace

bool shape_named(const char* name, Shape& shape) {
  // The order must match the enumerators of Shape, because the index found is cast straight to the
  // enum.
  constexpr std::string_view NAMES[] = {"sample", "point0", "point1", "point2", "point3", "point4", "implied", "mixed"};
  for (size_t i = 0; i < sizeof NAMES / sizeof NAMES[0]; ++i) {
    if (NAMES[i] == name) {
      shape = static_cast<Shape>(i);
      return true;
    }
  }
  return false;
}

void make_value(Random& random, char* field, Shape shape) {
  std::memset(field, ' ', 7);
  // One draw decides several things: below 4 the field stays blank, 4 to 9 makes it negative, and
  // in the sample shape 97 and up drops the point.
  const uint32_t kind = random.below(100);
  if (kind < 4) return;
  if (shape == Shape::mixed) {
    const uint32_t which = random.below(6);
    make_fixed(random, field, which == 5 ? -1 : static_cast<int>(which), kind, random.below(100) < 5);
    return;
  }
  if (shape != Shape::sample) {
    // point0 has the enum value 1, so subtracting 1 yields the number of decimals.
    make_fixed(random, field, shape == Shape::implied ? -1 : static_cast<int>(shape) - 1, kind, false);
    return;
  }
  const uint32_t hundredths = random.below(100) < 70 ? random.below(100000) : random.below(1000000);
  // From 100000 hundredths on, as in "1000.00", the number fills all seven columns and leaves no
  // place for a sign.
  const bool negative = kind < 10 && hundredths < 100000;
  char* first;
  if (kind >= 97) {
    first = digits_before(field + 7, hundredths, 1);  // two implied decimals
  } else {
    digits_before(field + 7, hundredths % 100, 2);
    field[4] = '.';
    first = digits_before(field + 4, hundredths / 100, 1);
  }
  if (negative) first[-1] = '-';
}

void make_line(Random& random, int year, char* line, Shape shape) {
  std::memset(line, ' ', LINE_BYTES);
  digits_before(line + 8, static_cast<uint32_t>(year), 4);
  for (int month = 1; month <= 12; ++month) {
    // Month 1 has its value at line[9] to line[15] and its flag at line[16]; month 12 ends with
    // its flag at line[104], just before the CR.
    make_value(random, line + 8 * month + 1, shape);
    const uint32_t kind = random.below(100);
    line[8 * month + 8] = kind < 94 ? ' ' : kind < 96 ? '+' : kind < 98 ? '#' : '*';
  }
  line[105] = '\r';
  line[106] = '\n';
}

size_t make_lines(Random& random, char* out, size_t size, Shape shape) {
  size_t lines = 0;
  int year = 1901;
  char line[LINE_BYTES];
  for (size_t at = 0; at < size; at += LINE_BYTES) {
    make_line(random, year, line, shape);
    // The line is built aside and copied, so a short remainder never writes past `size`; such a
    // cut line is not counted.
    const size_t count = size - at < LINE_BYTES ? size - at : LINE_BYTES;
    std::memcpy(out + at, line, count);
    if (count == LINE_BYTES) ++lines;
    year = year == 2050 ? 1901 : year + 1;
  }
  return lines;
}

}  // namespace bench
