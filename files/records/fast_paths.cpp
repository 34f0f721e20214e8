// The fast readers of data lines on each path, and the choice among them.
#include "files/records/fast_paths.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/records/fields_internal.h"
#include "files/records/records.h"
#include "files/records/vector_paths.h"

namespace files::records::fast {

namespace {

bool read_year(const char* columns, int32_t& year) {
  if (fields::read_year4_fast(columns + YEAR_COLUMN - 1, year)) return true;
  return read_integer_field(columns + YEAR_COLUMN - 1, YEAR_WIDTH, year).outcome == FieldOutcome::ok;
}

// One field at a time, each with its flag in one 64-bit word.
bool read_record_scalar(const char* columns, flowtable::RecordBuffer& record) {
  int32_t year;
  if (!read_year(columns, year)) return false;
  float flow[flowtable::NMONTHS];
  char codes[flowtable::NMONTHS];
  for (int month = 1; month <= flowtable::NMONTHS; ++month) {
    uint64_t word;
    std::memcpy(&word, columns + value_column(month) - 1, sizeof word);
    if (!fields::read_fixed7_word(word & 0x00FFFFFFFFFFFFFFull, 2, flow[month - 1])) return false;
    codes[month - 1] = static_cast<char>(word >> 56);
  }
  record.IYEAR = year;
  std::memcpy(record.FLOW, flow, sizeof flow);
  std::memcpy(record.CCODE, codes, sizeof codes);
  return true;
}

template <bool (*read_values)(const char*, float*, char*)>
bool read_record_with(const char* columns, flowtable::RecordBuffer& record) {
  int32_t year;
  if (!read_year(columns, year)) return false;
  if (!read_values(columns + value_column(1) - 1, record.FLOW, record.CCODE)) return false;
  record.IYEAR = year;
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
      readers.read_record = read_record_scalar;
      break;
    case Path::sse2:
      readers.read_record = read_record_with<read_values_sse2>;
      readers.free_of_line_ends = free_of_line_ends_sse2;
      break;
    case Path::avx2:
      readers.read_record = read_record_with<read_values_avx2>;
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
