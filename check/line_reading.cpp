// One data line read field by field with the run's own field conversions,
// every problem of every field kept as a finding.
#include <cmath>
#include <cstring>

#include "check/check.h"
#include "check/wording.h"
#include "files/records/records.h"
#include "files/render/render.h"

namespace check {

namespace {

constexpr int32_t FIRST_YEAR = flowtable::BASE_YEAR + 1;
constexpr int32_t LAST_YEAR = flowtable::BASE_YEAR + flowtable::NYIDX;

bool is_run_flag(char byte) { return byte == flowtable::CPLUS || byte == flowtable::CHASH || byte == flowtable::CSTAR; }

bool shows_as_asterisks(float value) {
  char field[files::records::VALUE_WIDTH];
  files::render::render_fixed(value, files::records::VALUE_WIDTH, 2, field);
  for (char c : field) {
    if (c != '*') return false;
  }
  return true;
}

void add(LineReading& reading, Kind kind, int column, std::string message) {
  reading.findings.push_back({kind, column, std::move(message)});
}

void read_year(const char* columns, LineReading& reading) {
  const char* field = columns + files::records::YEAR_COLUMN - 1;
  int32_t year = 0;
  const files::records::FieldResult result =
      files::records::read_integer_field(field, files::records::YEAR_WIDTH, year);
  if (result.outcome != files::records::FieldOutcome::ok) reading.readable = false;
  if (result.outcome == files::records::FieldOutcome::invalid_character) {
    add(reading, Kind::error, files::records::YEAR_COLUMN + result.bad_offset,
        "invalid character " + wording::show_byte(field[result.bad_offset]) + " in the year");
    return;
  }
  if (result.outcome == files::records::FieldOutcome::out_of_range) {
    add(reading, Kind::error, files::records::YEAR_COLUMN,
        "year " + wording::quoted_field(field, files::records::YEAR_WIDTH) + " is out of range");
    return;
  }
  reading.record.IYEAR = year;
  if (year != 0 && (year < FIRST_YEAR || year > LAST_YEAR)) {
    // The merge's element check refuses it; reported here, where the line is.
    add(reading, Kind::error, files::records::YEAR_COLUMN,
        "year " + std::to_string(year) + " is outside " + std::to_string(FIRST_YEAR) + "-" + std::to_string(LAST_YEAR));
  }
}

void read_value(const char* columns, int month, LineReading& reading) {
  const int column = files::records::value_column(month);
  const char* field = columns + column - 1;
  const std::string name(wording::month_name(month));
  float value = 0.0f;
  const files::records::FieldResult result =
      files::records::read_fixed_field(field, files::records::VALUE_WIDTH, 2, value);
  if (result.outcome != files::records::FieldOutcome::ok) reading.readable = false;
  if (result.outcome == files::records::FieldOutcome::invalid_character) {
    add(reading, Kind::error, column + result.bad_offset,
        "invalid character " + wording::show_byte(field[result.bad_offset]) + " in the " + name + " value");
    return;
  }
  const std::string shown = name + " value " + wording::quoted_field(field, files::records::VALUE_WIDTH);
  if (result.outcome == files::records::FieldOutcome::out_of_range) {
    add(reading, Kind::error, column, shown + " is out of range for single precision");
    return;
  }
  reading.record.FLOW[month - 1] = value;
  if (value != 0.0f || std::isnan(value)) reading.holds_data = true;
  if (result.too_small) {
    add(reading, Kind::warning, column, shown + " is too small for single precision: a run reads it as 0.0");
  } else if (std::isnan(value)) {
    add(reading, Kind::warning, column,
        shown + " is not a number: a run carries it into the annual total and the average");
  } else if (std::isinf(value)) {
    add(reading, Kind::warning, column, shown + " is infinite: a run carries it into the annual total and the average");
  } else if (shows_as_asterisks(value)) {
    add(reading, Kind::warning, column,
        shown + " does not fit the 7 columns of an answer row (-999.99 to 9999.99): a run writes asterisks");
  }
}

void read_flag(const char* columns, int month, LineReading& reading) {
  const int column = files::records::flag_column(month);
  const char flag = columns[column - 1];
  reading.record.CCODE[month - 1] = flag;
  if (is_run_flag(flag)) {
    reading.holds_data = true;
  } else if (flag != flowtable::CBLANK) {
    add(reading, Kind::warning, column,
        std::string(wording::month_name(month)) + " flag " + wording::show_byte(flag) +
            " is not blank, \"+\", \"#\" or \"*\": a run ignores it");
  }
}

}  // namespace

LineReading read_line(const char* text, size_t length) {
  // A short line reads as if filled up with blanks to column 105.
  char columns[files::records::RECORD_COLUMNS];
  std::memset(columns, ' ', sizeof columns);
  if (length > 0) std::memcpy(columns, text, length < sizeof columns ? length : sizeof columns);

  LineReading reading;
  read_year(columns, reading);
  for (int month = 1; month <= flowtable::NMONTHS; ++month) {
    read_value(columns, month, reading);
    read_flag(columns, month, reading);
  }
  if (reading.readable) {
    reading.end_of_data = reading.record.IYEAR == 0;
    reading.in_table = !reading.end_of_data && reading.record.IYEAR >= FIRST_YEAR && reading.record.IYEAR <= LAST_YEAR;
  }
  return reading;
}

}  // namespace check
