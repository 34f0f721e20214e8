// The Flow table's four operations: start state, merge of one record, year
// row and average, with the element check before every table reference (a
// merge refers to one row only, so it checks that row once).

#include "flowtable/flowtable.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/runtime.h"

namespace flowtable {
namespace {

constexpr std::string_view MERGE_LOCATION = "merge of a monthly flow record";
constexpr std::string_view ROW_LOCATION = "building a year row";

// RESULT and JCODE: month 1..12, year index 1..150. A reference outside
// the table is the subscript failure, returned before the element is touched.
inline runtime::Outcome check_table(std::string_view table, int32_t month, int32_t year_index, int32_t rows,
                                    int32_t base_year, std::string_view location) {
  const runtime::Subscript subscripts[2] = {{month, 1, NMONTHS}, {year_index, 1, rows}};
  for (const runtime::Subscript& subscript : subscripts) {
    if (subscript.value < subscript.lower || subscript.value > subscript.upper) [[unlikely]] {
      runtime::FailureFacts facts;
      facts.kind = runtime::FailureKind::subscript;
      facts.level = runtime::LegacyLevel::warning;
      facts.location = location;
      facts.table = table;
      facts.month = month;
      // The year of the index, by wrapping addition (any index gives a defined year).
      facts.year = static_cast<int32_t>(static_cast<uint32_t>(year_index) + static_cast<uint32_t>(base_year));
      facts.subscripts[0] = subscripts[0];
      facts.subscripts[1] = subscripts[1];
      facts.subscript_count = 2;
      return runtime::Outcome(std::move(facts));
    }
  }
  return {};
}

// Four binary32 lanes, each operation rounded per lane as a single one is.
using Float4 = float __attribute__((vector_size(16)));
using Char16 = char __attribute__((vector_size(16)));
using Word2 = uint64_t __attribute__((vector_size(16)));

Float4 load4(const float* values) {
  Float4 lanes;
  std::memcpy(&lanes, values, sizeof lanes);
  return lanes;
}

void store4(float* values, Float4 lanes) { std::memcpy(values, &lanes, sizeof lanes); }

// Twelve bytes in the first lanes of a vector, loaded and stored in two
// pieces (a copy through memory would stall on the pieces just stored).
Char16 load12(const char* bytes) {
  uint64_t low;
  uint32_t high;
  std::memcpy(&low, bytes, 8);
  std::memcpy(&high, bytes + 8, 4);
  const Word2 words = {low, high};
  return (Char16)words;  // a vector cast: the same bits, other lanes
}

void store12(char* bytes, Char16 lanes) {
  const Word2 words = (Word2)lanes;
  const uint64_t low = words[0];
  const auto high = static_cast<uint32_t>(words[1]);
  std::memcpy(bytes, &low, 8);
  std::memcpy(bytes + 8, &high, 4);
}

// The exact arithmetic of one record's values, month by month with the NaN
// rule of add() and multiply(): the way taken when a NaN arises.
void merge_values_exactly(float* entries, float* flow, float FACTOR) {
  for (int month = 0; month < NMONTHS; ++month) {
    if (FACTOR != 1.0f) flow[month] = multiply(flow[month], FACTOR);
    entries[month] = add(entries[month], flow[month]);
  }
}

}  // namespace

void start_state(FlowTable& table) {
  for (int32_t index = 0; index < NYIDX; ++index) {
    for (int32_t month = 0; month < NMONTHS; ++month) {
      table.value[index][month] = 0.0f;
      table.flag[index][month] = CBLANK;
    }
  }
  // 150, one above the last index that a record can hold: a run whose records
  // are all for 2050 then has that one row and no phantom 2049 row.
  table.first_index = NYIDX;
  table.last_index = 0;
  table.annual = 0.0f;
  table.total = 0.0f;
  table.rows_built = 0;
}

namespace {

// A year outside the table fails where its first reference would: the first
// month flagged "+", "#" or "*" (a JCODE write), else the first value (a
// RESULT update).
runtime::Outcome year_outside_table(const RecordBuffer& record, int32_t year, int32_t rows) {
  runtime::FailureFacts facts;
  facts.kind = runtime::FailureKind::subscript;
  facts.level = runtime::LegacyLevel::warning;
  facts.location = MERGE_LOCATION;
  facts.table = "RESULT";
  facts.month = 1;
  for (int32_t month = 1; month <= NMONTHS; ++month) {
    if (carried_flag(record.flag[month - 1])) {
      facts.table = "JCODE";
      facts.month = month;
      break;
    }
  }
  facts.year = year;
  facts.subscripts[0] = {facts.month, 1, NMONTHS};
  facts.subscripts[1] = {record.year, 1, rows};
  facts.subscript_count = 2;
  return runtime::Outcome(std::move(facts));
}

// The year index of the record: IYEAR becomes it, by wrapping subtraction
// (any year gives a defined index).
int32_t take_year_index(RecordBuffer& record, int32_t base_year) {
  record.year = static_cast<int32_t>(static_cast<uint32_t>(record.year) - static_cast<uint32_t>(base_year));
  return record.year;
}

// Flags: only "+", "#" and "*" reach JCODE, and a merge never clears one.
// The twelve months are taken side by side, as eight bytes and four.
void merge_flags(char* flags, const RecordBuffer& record) {
  const Char16 codes = load12(record.flag);
  const Char16 take = (codes == CPLUS) | (codes == CHASH) | (codes == CSTAR);
  store12(flags, (codes & take) | (load12(flags) & ~take));
}

template <typename Table>
void track_years(Table& table, int32_t year_index) {
  if (year_index > table.last_index) table.last_index = year_index;
  if (year_index < table.first_index) table.first_index = year_index;
}

// The two tables' shapes: rows, the year before the first, and a row's entries.
constexpr int32_t rows_of(const FlowTable&) { return NYIDX; }
constexpr int32_t base_of(const FlowTable&) { return BASE_YEAR; }
float* values_of(FlowTable& table, int32_t year_index) { return table.value[year_index - 1]; }
char* flags_of(FlowTable& table, int32_t year_index) { return table.flag[year_index - 1]; }
int32_t rows_of(const SizedTable& table) { return table.years.count(); }
int32_t base_of(const SizedTable& table) { return table.years.first - 1; }
float* values_of(SizedTable& table, int32_t year_index) {
  return table.value.data() + static_cast<size_t>(year_index - 1) * NMONTHS;
}
char* flags_of(SizedTable& table, int32_t year_index) {
  return table.flag.data() + static_cast<size_t>(year_index - 1) * NMONTHS;
}

template <typename Table>
runtime::Outcome merge_one(Table& table, RecordBuffer& record, float FACTOR) {
  const int32_t year = record.year;
  const int32_t year_index = take_year_index(record, base_of(table));
  // Every reference of this merge is to the year index's row, so one test of
  // the index checks them all; outside the table no entry changes.
  if (year_index < 1 || year_index > rows_of(table)) [[unlikely]]
    return year_outside_table(record, year, rows_of(table));
  char* flags = flags_of(table, year_index);
  float* entries = values_of(table, year_index);
  merge_flags(flags, record);

  // Values: each product and sum rounded to binary32 on its own, the twelve
  // worked out four at a time. A NaN anywhere shows in the sums and sends the
  // record through the month-by-month NaN rule instead.
  // A factor of exactly 1.0 leaves the value as read; a NaN factor is not 1.0.
  const bool scaled = FACTOR != 1.0f;
  Float4 product0 = load4(record.value);
  Float4 product1 = load4(record.value + 4);
  Float4 product2 = load4(record.value + 8);
  if (scaled) {
    product0 *= FACTOR;
    product1 *= FACTOR;
    product2 *= FACTOR;
  }
  const Float4 sum0 = load4(entries) + product0;
  const Float4 sum1 = load4(entries + 4) + product1;
  const Float4 sum2 = load4(entries + 8) + product2;
  const Word2 nan = (Word2)((sum0 != sum0) | (sum1 != sum1) | (sum2 != sum2));
  if ((nan[0] | nan[1]) != 0) {
    merge_values_exactly(entries, record.value, FACTOR);
  } else {
    store4(record.value, product0);
    store4(record.value + 4, product1);
    store4(record.value + 8, product2);
    store4(entries, sum0);
    store4(entries + 4, sum1);
    store4(entries + 8, sum2);
  }
  track_years(table, year_index);
  return {};
}

template <typename Table>
runtime::Outcome merge_months(Table& table, RecordBuffer& record, const float (&factors)[NMONTHS]) {
  bool equal = true;
  for (int month = 1; month < NMONTHS; ++month) {
    equal &= std::bit_cast<uint32_t>(factors[month]) == std::bit_cast<uint32_t>(factors[0]);
  }
  if (equal) return merge_one(table, record, factors[0]);  // twelve equal factors are the one factor

  const int32_t year = record.year;
  const int32_t year_index = take_year_index(record, base_of(table));
  if (year_index < 1 || year_index > rows_of(table)) [[unlikely]]
    return year_outside_table(record, year, rows_of(table));
  merge_flags(flags_of(table, year_index), record);
  float* entries = values_of(table, year_index);
  // Month by month, each with its own factor and the same rules as the one
  // factor: 1.0 leaves the value as read, every operation rounded on its own.
  for (int month = 0; month < NMONTHS; ++month) {
    if (factors[month] != 1.0f) record.value[month] = multiply(record.value[month], factors[month]);
    entries[month] = add(entries[month], record.value[month]);
  }
  track_years(table, year_index);
  return {};
}

template <typename Table>
runtime::Outcome build_row(Table& table, int32_t year_index, bool zeroing, YearRow& row) {
  row = YearRow{};
  const int32_t rows = rows_of(table);
  const int32_t base_year = base_of(table);
  for (int32_t month = 1; month <= NMONTHS; ++month) {
    if (runtime::Outcome checked = check_table("RESULT", month, year_index, rows, base_year, ROW_LOCATION);
        !checked.ok())
      return checked;
    float& entry = values_of(table, year_index)[month - 1];
    if (runtime::Outcome checked = check_table("JCODE", month, year_index, rows, base_year, ROW_LOCATION);
        !checked.ok())
      return checked;
    char& flag = flags_of(table, year_index)[month - 1];
    // Strictly below zero: 0.0, -0.0 and NaN keep their value and flag.
    if (zeroing && entry < 0.0f) {
      flag = CPLUS;
      entry = 0.0f;
    }
    table.annual = add(table.annual, entry);
    row.value[month - 1] = entry;
    row.flag[month - 1] = flag;
  }
  row.year = year_index + base_year;  // the index has passed its check: no overflow
  row.annual = table.annual;
  table.total = add(table.total, table.annual);
  table.rows_built += 1;
  table.annual = 0.0f;
  return {};
}

template <typename Table>
void average_of(Table& table) {
  // NYEARS is at most 9000, so its conversion is exact.
  table.total = divide(table.total, static_cast<float>(table.rows_built));
}

}  // namespace

runtime::Outcome merge(FlowTable& table, RecordBuffer& record, float FACTOR) {
  return merge_one(table, record, FACTOR);
}
runtime::Outcome merge(FlowTable& table, RecordBuffer& record, const float (&factors)[NMONTHS]) {
  return merge_months(table, record, factors);
}
runtime::Outcome year_row(FlowTable& table, int32_t year_index, bool zeroing, YearRow& row) {
  return build_row(table, year_index, zeroing, row);
}
void average(FlowTable& table) { average_of(table); }

SizedTable::SizedTable(Years held)
    : years(held),
      value(static_cast<size_t>(held.count()) * NMONTHS, 0.0f),
      flag(static_cast<size_t>(held.count()) * NMONTHS, CBLANK),
      first_index(held.count()) {}  // MINIDX at its last index and MAXIDX 0, as start_state sets them

runtime::Outcome merge(SizedTable& table, RecordBuffer& record, float FACTOR) {
  return merge_one(table, record, FACTOR);
}
runtime::Outcome merge(SizedTable& table, RecordBuffer& record, const float (&factors)[NMONTHS]) {
  return merge_months(table, record, factors);
}
runtime::Outcome year_row(SizedTable& table, int32_t year_index, bool zeroing, YearRow& row) {
  return build_row(table, year_index, zeroing, row);
}
void average(SizedTable& table) { average_of(table); }

}  // namespace flowtable
