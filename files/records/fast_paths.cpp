// The fast readers of data lines on each path, and the choice among them.
#include "files/records/fast_paths.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/records/fields_internal.h"
#include "files/records/records.h"
#include "files/records/vector_paths.h"

namespace files::records::fast {

namespace {

// The twelve value fields and flags from January's on, one field and its
// flag to a 64-bit word, read as a vector path reads a lane, without a
// branch on the shape. Stores into `flow` and `codes` and returns true,
// or returns false storing nothing.
bool read_values_scalar(const char* first_field, float* flow, char* codes) {
  using namespace fields::swar;
  if constexpr (std::endian::native != std::endian::little) return false;  // byte 0 of a field is the word's lowest
  constexpr uint64_t VALUE_BYTES = 0x00FFFFFFFFFFFFFFull;
  float values[flowtable::NMONTHS];
  char flags[flowtable::NMONTHS];
  uint64_t bad = 0;
  for (int month = 0; month < flowtable::NMONTHS; ++month) {
    uint64_t word;
    std::memcpy(&word, first_field + MONTH_COLUMNS * month, sizeof word);
    flags[month] = static_cast<char>(word >> 56);
    const uint64_t x = word & VALUE_BYTES;
    bad |= x & HIGH;  // a byte above 0x7F; below it the sums below carry nothing
    // Digits become 0-9; a blank 0x10, "+" 0x1B, "-" 0x1D, "." 0x1E.
    const uint64_t y = x ^ (ONES * 0x30 & VALUE_BYTES);
    const uint64_t not_digit = (y + ONES * 0x76) & FIELD_HIGH;
    const uint64_t is_point = equal_bytes(y, 0x1E) & FIELD_HIGH;
    // In front of the digits and the point one run of blanks, the last of
    // them perhaps a sign: 0 for each blank, 0x0B for "+", 0x0D for "-".
    const uint64_t front = ((not_digit ^ is_point) >> 7) * 0xFF;
    const uint64_t last = front & ~(front >> 8);
    const uint64_t marks = (y ^ ONES * 0x10) & front;
    const uint64_t minus = last & ONES * 0x0D;
    bad |= ((front + 1) & front) | (marks & ~last) |
           static_cast<uint64_t>((marks != 0) & (marks != minus) & (marks != (last & ONES * 0x0B)));
    // At most one point; the digits in front of it move one column right, over it.
    const uint64_t points = is_point >> 7;
    const uint64_t point = (points | NO_POINT) & (0 - (points | NO_POINT));  // the first point, else byte 7
    bad |= points & ~point;
    const uint64_t before = point - 1;
    const uint64_t digits = y & ~((not_digit >> 7) * 0xFF) & VALUE_BYTES;
    const uint64_t N = eight_digits(((digits & before) << 8) | (digits & ~before));
    // The bytes in front of the point, q, from point = 2^(8q): byte 7 - q of the factor holds q.
    const uint64_t q = (point * 0x0001020304050607ull) >> 56;
    const float magnitude = static_cast<float>(static_cast<uint32_t>(N)) / DIVISORS[q];
    // No digit 1 to 9 reads as 0.0 without a sign.
    const uint32_t sign = static_cast<uint32_t>((marks != 0) & (marks == minus) & (N != 0)) << 31;
    values[month] = std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) | sign);
  }
  if (bad != 0) return false;
  std::memcpy(flow, values, sizeof values);
  std::memcpy(codes, flags, sizeof flags);
  return true;
}

bool processor_runs(Path path) {
  switch (path) {
    case Path::off:
    case Path::scalar:
      return true;
#if defined(__x86_64__)
    case Path::sse2:
      return true;
    case Path::avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

Readers choose() {
  Path best = Path::off;
  for (const Path path : EVERY_PATH) {
    if (runs(path)) best = path;
  }
  // A slower path may be asked for, to compare the paths on the same
  // machine; any other value is ignored.
  if (const char* asked = std::getenv("QARLENT_FAST_PATH")) {
    for (const Path path : EVERY_PATH) {
      if (std::strcmp(asked, name(path)) == 0 && path < best) best = path;
    }
  }
  return readers_of(best);
}

}  // namespace

const char* name(Path path) {
  switch (path) {
    case Path::off:
      return "off";
    case Path::scalar:
      return "scalar";
    case Path::sse2:
      return "sse2";
    case Path::avx2:
      return "avx2";
  }
  return "off";
}

bool runs(Path path) { return static_cast<int>(path) <= QARLENT_FAST_PATH_LEVEL && processor_runs(path); }

Readers readers_of(Path path) {
  Readers readers;
  readers.path = path;
  readers.fast_fields = path != Path::off;
  switch (path) {
    case Path::off:
      break;
    case Path::scalar:
      readers.read_record = read_record_with<read_values_scalar>;
      break;
    case Path::sse2:
      readers.read_record = read_record_sse2;
      readers.free_of_line_ends = free_of_line_ends_sse2;
      break;
    case Path::avx2:
      readers.read_record = read_record_avx2;
      readers.free_of_line_ends = free_of_line_ends_avx2;
      break;
  }
  return readers;
}

const Readers& chosen() {
  static const Readers readers = choose();
  return readers;
}

}  // namespace files::records::fast
