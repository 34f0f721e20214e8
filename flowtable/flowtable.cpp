// The Flow table's four operations: start state, merge of one record, year
// row and average, with the element check before every table reference.

#include "flowtable/flowtable.h"

#include <string_view>

#include "runtime/runtime.h"

namespace flowtable {
namespace {

constexpr std::string_view MERGE_LOCATION = "merge of a monthly flow record";
constexpr std::string_view ROW_LOCATION = "building a year row";

// RESULT and JCODE: month 1..12, year index 1..150.
inline void check_table(std::string_view table, int32_t month, int32_t year_index,
                        std::string_view location) {
  const runtime::Subscript subscripts[2] = {{month, 1, NMONTHS}, {year_index, 1, NYIDX}};
  runtime::check_element(table, subscripts, 2, location);
}

// FLOW and CCODE: month 1..12.
inline void check_record(std::string_view table, int32_t month) {
  const runtime::Subscript subscripts[1] = {{month, 1, NMONTHS}};
  runtime::check_element(table, subscripts, 1, MERGE_LOCATION);
}

}  // namespace

void start_state(FlowTable& table) {
  for (int32_t index = 0; index < NYIDX; ++index) {
    for (int32_t month = 0; month < NMONTHS; ++month) {
      table.RESULT[index][month] = 0.0f;
      table.JCODE[index][month] = CBLANK;
    }
  }
  // 150, one above the last index that a record can hold: a run whose records
  // are all for 2050 then has that one row and no phantom 2049 row.
  table.MINIDX = NYIDX;
  table.MAXIDX = 0;
  table.ANNUAL = 0.0f;
  table.TOTAL = 0.0f;
  table.NYEARS = 0;
}

void merge(FlowTable& table, RecordBuffer& record, float FACTOR) {
  // Wrapping subtraction: any year gives a defined index, and any index
  // outside 1..150 fails its first element check below.
  record.IYEAR = static_cast<int32_t>(static_cast<uint32_t>(record.IYEAR) - static_cast<uint32_t>(BASE_YEAR));
  const int32_t year_index = record.IYEAR;

  // Flags: three separate tests, so only "+", "#" and "*" reach JCODE and a
  // merge never clears a flag.
  for (int32_t month = 1; month <= NMONTHS; ++month) {
    check_record("CCODE", month);
    const char code = record.CCODE[month - 1];
    if (code == CPLUS) {
      check_table("JCODE", month, year_index, MERGE_LOCATION);
      table.JCODE[year_index - 1][month - 1] = CPLUS;
    }
    if (code == CHASH) {
      check_table("JCODE", month, year_index, MERGE_LOCATION);
      table.JCODE[year_index - 1][month - 1] = CHASH;
    }
    if (code == CSTAR) {
      check_table("JCODE", month, year_index, MERGE_LOCATION);
      table.JCODE[year_index - 1][month - 1] = CSTAR;
    }
  }

  for (int32_t month = 1; month <= NMONTHS; ++month) {
    check_record("FLOW", month);
    // A factor of exactly 1.0 leaves the value as read; a NaN factor is not 1.0.
    if (FACTOR != 1.0f) record.FLOW[month - 1] = multiply(record.FLOW[month - 1], FACTOR);
    check_table("RESULT", month, year_index, MERGE_LOCATION);
    float& entry = table.RESULT[year_index - 1][month - 1];
    entry = add(entry, record.FLOW[month - 1]);
  }

  // The year trackers come last, after every element check has passed, so a
  // record whose year fails the check leaves the table wholly unchanged. The
  // trackers use no table element, so their place changes no result.
  if (year_index > table.MAXIDX) table.MAXIDX = year_index;
  if (year_index < table.MINIDX) table.MINIDX = year_index;
}

YearRow year_row(FlowTable& table, int32_t year_index, bool zeroing) {
  YearRow row;
  for (int32_t month = 1; month <= NMONTHS; ++month) {
    check_table("RESULT", month, year_index, ROW_LOCATION);
    float& entry = table.RESULT[year_index - 1][month - 1];
    check_table("JCODE", month, year_index, ROW_LOCATION);
    char& flag = table.JCODE[year_index - 1][month - 1];
    // Strictly below zero: 0.0, -0.0 and NaN keep their value and flag.
    if (zeroing && entry < 0.0f) {
      flag = CPLUS;
      entry = 0.0f;
    }
    table.ANNUAL = add(table.ANNUAL, entry);
    row.value[month - 1] = entry;
    row.flag[month - 1] = flag;
  }
  row.year = year_index + BASE_YEAR;  // the index has passed its check: no overflow
  row.annual = table.ANNUAL;
  table.TOTAL = add(table.TOTAL, table.ANNUAL);
  table.NYEARS += 1;
  table.ANNUAL = 0.0f;
  return row;
}

void average(FlowTable& table) {
  // NYEARS is at most 150, so its conversion is exact.
  table.TOTAL = divide(table.TOTAL, static_cast<float>(table.NYEARS));
}

}  // namespace flowtable
