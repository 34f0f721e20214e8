// The Flow table: combined monthly values and flags for the years 1901 to
// 2050, the merge of one monthly flow record into it, the year rows with
// their annual totals, and the average. All values are binary32; every
// product, sum and quotient is rounded before the next operation uses it.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/runtime.h"

namespace flowtable {

// The legacy names of the table and its parts, each mapped once to the
// name the code uses (the dialogue's messages still say the legacy ones):
//   NMONTHS    the months of a year (12)
//   NYIDX      the year indices of the table (150)
//   BASE_YEAR  the year before the first of the table: year index = year - BASE_YEAR
//   RESULT     FlowTable::value, the combined monthly values; JCODE FlowTable::flag, their flags
//   MINIDX, MAXIDX  FlowTable::first_index, last_index: the lowest and highest year index merged
//   ANNUAL     FlowTable::annual, a row's annual total while it is built
//   TOTAL      FlowTable::total, the sum of the annual totals, then their average
//   NYEARS     FlowTable::rows_built, the rows built
//   IYEAR, FLOW, CCODE  RecordBuffer::year, value, flag: a record's year, values and flags
//   CBLANK, CPLUS, CHASH, CSTAR  the four flag characters
inline constexpr int NMONTHS = 12;
inline constexpr int NYIDX = 150;  // year indices 1..150 are the years 1901..2050
inline constexpr int32_t BASE_YEAR = 1900;

// The years the table holds; a record of any other year (0 excepted, which
// ends the data) cannot be merged.
inline constexpr int32_t FIRST_YEAR = BASE_YEAR + 1;
inline constexpr int32_t LAST_YEAR = BASE_YEAR + NYIDX;
constexpr bool year_in_table(int32_t year) { return year >= FIRST_YEAR && year <= LAST_YEAR; }

// The four flag characters; only these ever stand in JCODE.
inline constexpr char CBLANK = ' ';
inline constexpr char CPLUS = '+';  // also marks a negative value set to zero
inline constexpr char CHASH = '#';
inline constexpr char CSTAR = '*';

// The flags a merge carries into JCODE ("+", "#", "*"); any other byte in a
// record's flag column leaves JCODE as it is.
constexpr bool carried_flag(char code) { return code == CPLUS || code == CHASH || code == CSTAR; }

// The record buffer, filled by the record reader and consumed by the merge.
// Month m (1..12) is element m-1.
struct RecordBuffer {
  int32_t year = 0;           // IYEAR
  float value[NMONTHS] = {};  // FLOW
  char flag[NMONTHS] = {};    // CCODE
};

// One year row as it goes to the answer file.
struct YearRow {
  int32_t year = 0;
  float value[NMONTHS] = {};
  char flag[NMONTHS] = {};
  float annual = 0.0f;
};

// The table itself. RESULT and JCODE are stored year-major: [year index - 1]
// [month - 1], so the twelve months of one record lie side by side.
struct FlowTable {
  float value[NYIDX][NMONTHS];  // RESULT
  char flag[NYIDX][NMONTHS];    // JCODE
  int32_t first_index;          // MINIDX
  int32_t last_index;           // MAXIDX
  float annual;                 // ANNUAL
  float total;                  // TOTAL
  int32_t rows_built;           // NYEARS
};

// Every RESULT entry 0.0, every JCODE entry CBLANK, MINIDX 150, MAXIDX 0,
// ANNUAL, TOTAL 0.0 and NYEARS 0.
void start_state(FlowTable& table);

// Merges one record (IYEAR not 0) with FACTOR: flags first, then the year
// trackers, then the values. IYEAR becomes the year index and FLOW the
// products. A year outside 1901..2050 is the subscript failure returned, at
// the record's first table reference (JCODE when a month carries "+", "#"
// or "*", else RESULT); no entry changes.
runtime::Outcome merge(FlowTable& table, RecordBuffer& record, float FACTOR);

// The same with a factor for each month (month m is element m-1). Twelve
// equal factors give exactly the one-factor merge.
runtime::Outcome merge(FlowTable& table, RecordBuffer& record, const float (&factors)[NMONTHS]);

// Builds the row of year index `year_index` (1..150). With zeroing on, a
// negative entry becomes 0.0 with the flag CPLUS, in the table itself. Adds
// the annual total into TOTAL and counts the row in NYEARS. An index outside
// 1..150 is the subscript failure returned, at the first reference (RESULT,
// month 1); the table is left as it was.
runtime::Outcome year_row(FlowTable& table, int32_t year_index, bool zeroing, YearRow& row);

// TOTAL becomes TOTAL / NYEARS; with no row built that is 0/0, a NaN whose
// sign bit is set.
void average(FlowTable& table);

// ---------------------------------------------------------------- a table of any years

// The years a table holds, FIRST to LAST (four-digit years, FIRST <= LAST).
// The default is the dialogue's table, 1901-2050.
inline constexpr int32_t LOWEST_YEAR = 1000;
inline constexpr int32_t HIGHEST_YEAR = 9999;
struct Years {
  int32_t first = FIRST_YEAR;
  int32_t last = LAST_YEAR;
  int32_t count() const { return last - first + 1; }
  bool holds(int32_t year) const { return year >= first && year <= last; }
  bool operator==(const Years&) const = default;
};

// A Flow table sized for a run's years, for the batch front ends: the same
// state as FlowTable, year index = year - (first - 1), 1..count, and the
// same four operations, which both tables run as one code (the merge of a
// record and the building of a row are the dialogue's, bit for bit). A
// failure's subscripts carry this table's bounds.
struct SizedTable {
  explicit SizedTable(Years held);  // in the start state
  Years years;
  std::vector<float> value;  // RESULT, NMONTHS a row: [year index - 1][month - 1]
  std::vector<char> flag;    // JCODE, the same
  int32_t first_index = 0;   // MINIDX, count() at the start
  int32_t last_index = 0;    // MAXIDX
  float annual = 0.0f;
  float total = 0.0f;
  int32_t rows_built = 0;
};

runtime::Outcome merge(SizedTable& table, RecordBuffer& record, float FACTOR);
runtime::Outcome merge(SizedTable& table, RecordBuffer& record, const float (&factors)[NMONTHS]);
runtime::Outcome year_row(SizedTable& table, int32_t year_index, bool zeroing, YearRow& row);
void average(SizedTable& table);

// binary32 arithmetic with one rounding per operation and a fixed NaN rule
// whatever the compiler folds or the processor does: a NaN operand is
// returned quieted (the first one when both are NaN); an invalid operation
// on numbers (Inf - Inf, 0 * Inf, 0 / 0) gives the NaN with the sign bit set.
float add(float a, float b);
float multiply(float a, float b);
float divide(float a, float b);

}  // namespace flowtable
