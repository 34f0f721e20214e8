// The monthly flow record layout: one data line into the record buffer,
// field by field in line order.
#include <cstdint>
#include <cstring>

#include "files/records/fast_paths.h"
#include "files/records/fields_internal.h"
#include "files/records/records.h"

namespace files::records {

namespace {

LineProblem problem_in(const FieldResult& result, int first_column, int width) {
  LineProblem problem;
  problem.outcome = result.outcome;
  problem.column = first_column + (result.outcome == FieldOutcome::invalid_character ? result.bad_offset : 0);
  problem.width = width;
  return problem;
}

// The line field by field: the fast readers of the common shapes where
// `fast_fields` allows them, else the general ones.
[[gnu::noinline]] LineProblem read_by_fields(const char* line, size_t length, flowtable::RecordBuffer& record,
                                             bool fast_fields) {
  // A short line reads as if filled up with blanks to the end of the record.
  char padded[RECORD_COLUMNS];
  const char* columns = line;
  if (length < RECORD_COLUMNS) {
    if (length > 0) std::memcpy(padded, line, length);
    std::memset(padded + length, ' ', RECORD_COLUMNS - length);
    columns = padded;
  }

  // Read straight into the buffer (a copy made afterwards would wait for
  // the field stores to drain); an unreadable line puts the old content back.
  const flowtable::RecordBuffer before = record;
  FieldResult result;
  if (!fast_fields || !fields::read_year4_fast(columns + YEAR_COLUMN - 1, record.year)) {
    result = read_integer_field(columns + YEAR_COLUMN - 1, YEAR_WIDTH, record.year);
    if (result.outcome != FieldOutcome::ok) return problem_in(result, YEAR_COLUMN, YEAR_WIDTH);
  }

  for (int month = 1; month <= flowtable::NMONTHS; ++month) {
    // A value field and its flag are eight bytes side by side: one word.
    static_assert(MONTH_COLUMNS == sizeof(uint64_t));
    const char* field = columns + value_column(month) - 1;
    uint64_t word;
    std::memcpy(&word, field, sizeof word);
    float& flow = record.value[month - 1];
    if (!fast_fields || !fields::read_fixed7_word(word & 0x00FFFFFFFFFFFFFFull, VALUE_DECIMALS, flow)) {
      result = fields::read_fixed_general(field, VALUE_WIDTH, VALUE_DECIMALS, flow);
      if (result.outcome != FieldOutcome::ok) {
        record = before;
        return problem_in(result, value_column(month), VALUE_WIDTH);
      }
    }
    record.flag[month - 1] = field[VALUE_WIDTH];
  }
  return {};
}

// Chosen once at start-up, before main, so that no line's read tests a
// guard (nothing reads a record before main).
const fast::Readers& CHOSEN_READERS = fast::chosen();

}  // namespace

LineProblem parse_record(const char* line, size_t length, flowtable::RecordBuffer& record) {
  return fast::parse_record(CHOSEN_READERS, line, length, record);
}

namespace fast {

LineProblem parse_record(const Readers& readers, const char* line, size_t length, flowtable::RecordBuffer& record) {
  // Whole lines of the fixed-decimal shapes are read by the path's fast
  // reader; the field readers give the same bits.
  if (length >= RECORD_COLUMNS && readers.read_record != nullptr && readers.read_record(line, record)) return {};
  return read_by_fields(line, length, record, readers.fast_fields);
}

}  // namespace fast

}  // namespace files::records
