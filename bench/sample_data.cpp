// Machine-made data lines for the benchmarks (see sample_data.h).
#include "bench/sample_data.h"

#include <cstring>

namespace bench {

namespace {

// Writes `value` right-aligned, ending just before `end`; returns the first column written.
char* digits_before(char* end, uint32_t value, int at_least) {
  int count = 0;
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
    ++count;
  } while (value != 0 || count < at_least);
  return end;
}

}  // namespace

void make_value(Random& random, char* field) {
  std::memset(field, ' ', 7);
  const uint32_t kind = random.below(100);
  if (kind < 4) return;
  const uint32_t hundredths = random.below(100) < 70 ? random.below(100000) : random.below(1000000);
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

void make_line(Random& random, int year, char* line) {
  std::memset(line, ' ', LINE_BYTES);
  digits_before(line + 8, static_cast<uint32_t>(year), 4);
  for (int month = 1; month <= 12; ++month) {
    make_value(random, line + 8 * month + 1);
    const uint32_t kind = random.below(100);
    line[8 * month + 8] = kind < 94 ? ' ' : kind < 96 ? '+' : kind < 98 ? '#' : '*';
  }
  line[105] = '\r';
  line[106] = '\n';
}

size_t make_lines(Random& random, char* out, size_t size) {
  size_t lines = 0;
  int year = 1901;
  char line[LINE_BYTES];
  for (size_t at = 0; at < size; at += LINE_BYTES) {
    make_line(random, year, line);
    const size_t count = size - at < LINE_BYTES ? size - at : LINE_BYTES;
    std::memcpy(out + at, line, count);
    if (count == LINE_BYTES) ++lines;
    year = year == 2050 ? 1901 : year + 1;
  }
  return lines;
}

}  // namespace bench
