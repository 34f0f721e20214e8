// The column layout of a monthly flow record, and of the answer row that
// keeps it and adds the annual total: every column and width by name, in
// one place. Columns are 1-based, as the format is written down.
#pragma once

#include "flowtable/flowtable.h"

namespace files::records {

// A data line: the year, then for each month a value field and its flag.
inline constexpr int YEAR_COLUMN = 5;  // columns 5-8
inline constexpr int YEAR_WIDTH = 4;
inline constexpr int FIRST_VALUE_COLUMN = 10;  // January's value, columns 10-16
inline constexpr int VALUE_WIDTH = 7;
inline constexpr int FLAG_WIDTH = 1;
inline constexpr int MONTH_COLUMNS = VALUE_WIDTH + FLAG_WIDTH;  // a value field and its flag, side by side
// Two implied decimals when no point is written.
inline constexpr int VALUE_DECIMALS = 2;

// The first column of month `month`'s value field and its flag's column (1..12).
constexpr int value_column(int month) { return FIRST_VALUE_COLUMN + MONTH_COLUMNS * (month - 1); }
constexpr int flag_column(int month) { return value_column(month) + VALUE_WIDTH; }

// The month whose value field or flag holds `column`, 0 for a column before
// January's value or after December's flag.
constexpr int month_of_column(int column) {
  if (column < FIRST_VALUE_COLUMN) return 0;
  const int month = (column - FIRST_VALUE_COLUMN) / MONTH_COLUMNS + 1;
  return month <= flowtable::NMONTHS ? month : 0;
}

// The record ends with December's flag; columns after it are never read.
inline constexpr int RECORD_COLUMNS = flag_column(flowtable::NMONTHS);

// An answer row: the record's columns, then the annual total (two decimals,
// like the values), then CR LF.
inline constexpr int ANNUAL_COLUMN = RECORD_COLUMNS + 1;  // columns 106-114
inline constexpr int ANNUAL_WIDTH = 9;
inline constexpr int ANSWER_ROW_COLUMNS = ANNUAL_COLUMN + ANNUAL_WIDTH - 1;

// The values an answer row's value field shows with its two decimals
// (-999.99 to 9999.99 after rounding): the binary32 values nearest the
// limits. Any other finite value is written as asterisks.
inline constexpr float ANSWER_VALUE_LOWEST = -999.9949951171875f;
inline constexpr float ANSWER_VALUE_HIGHEST = 9999.994140625f;
constexpr bool fits_answer_row(float value) { return value >= ANSWER_VALUE_LOWEST && value <= ANSWER_VALUE_HIGHEST; }

static_assert(YEAR_COLUMN + YEAR_WIDTH < FIRST_VALUE_COLUMN);
static_assert(RECORD_COLUMNS == 105 && ANNUAL_COLUMN == 106 && ANSWER_ROW_COLUMNS == 114);

}  // namespace files::records
