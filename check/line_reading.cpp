// One data line read field by field, as the record layout places and
// converts the fields, every problem of every field kept as a finding.
#include <cmath>

#include "check/check.h"
#include "check/wording.h"
#include "files/records/records.h"
#include "files/render/render.h"

namespace check {

namespace {

namespace records = files::records;

using flowtable::FIRST_YEAR;
using flowtable::LAST_YEAR;

// Looks at exactly width bytes and needs no terminating zero, so it can be pointed into the middle
// of a line. A width of 0 gives true.
bool all_of(const char* field, size_t width, char byte) {
  for (size_t i = 0; i < width; ++i) {
    if (field[i] != byte) return false;
  }
  return true;
}

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }
bool digit_or_point(char byte) { return is_digit(byte) || byte == '.'; }

// The last byte of a field other than a blank, at `last` (0-based); false for a blank field.
bool last_written(const char* field, size_t width, size_t& last) {
  for (size_t i = width; i > 0; --i) {
    if (field[i - 1] != ' ') {
      last = i - 1;
      return true;
    }
  }
  return false;
}

// Whether a digit stands in front of the exponent letter, if any ("E5" has none).
bool mantissa_holds_digit(const char* field, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    const char c = field[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') return false;
    if (is_digit(c)) return true;
  }
  return false;
}

// A value as an answer row shows it, blanks in front dropped ("12.50").
std::string shown_value(float value) {
  char field[records::VALUE_WIDTH];
  files::render::render_fixed(value, records::VALUE_WIDTH, records::VALUE_DECIMALS, field);
  size_t first = 0;
  while (first < sizeof field && field[first] == ' ') ++first;
  return std::string(field + first, sizeof field - first);
}

bool shows_as_asterisks(float value) {
  char field[records::VALUE_WIDTH];
  files::render::render_fixed(value, records::VALUE_WIDTH, records::VALUE_DECIMALS, field);
  return all_of(field, records::VALUE_WIDTH, '*');
}

// Findings stay in the order of the calls, which is the order in which the fields are visited.
void add(LineReading& reading, Kind kind, int column, std::string message) {
  reading.findings.push_back({kind, column, std::move(message)});
}

// January written one column early: the column between the year and the
// first value holds its first digit, which a run never reads.
void starts_before_january(const char* columns, LineReading& reading) {
  constexpr int column = records::FIRST_VALUE_COLUMN - 1;
  const char first = columns[column - 1];
  if (!(digit_or_point(first) || first == '-') || !digit_or_point(columns[column])) return;
  const std::string shown(1, first);
  add(reading, Kind::error, column,
      std::string(wording::month_name(1)) + " value starts in column " + std::to_string(column) + " ('" + shown +
          "'): one column off, a run reads " +
          wording::quoted_field(columns + records::value_column(1) - 1, records::VALUE_WIDTH) + " and ignores the '" +
          shown + "'");
}

void read_year(const records::LineField& field, LineReading& reading) {
  const char* text = field.columns + field.column - 1;
  const records::FieldResult& result = field.result;
  if (result.outcome != records::FieldOutcome::ok) reading.readable = false;
  if (result.outcome == records::FieldOutcome::invalid_character) {
    add(reading, Kind::error, field.column + result.bad_offset,
        "invalid character " + wording::show_byte(text[result.bad_offset]) + " in the year");
    return;
  }
  if (result.outcome == records::FieldOutcome::out_of_range) {
    add(reading, Kind::error, field.column, "year " + wording::quoted_field(text, field.width) + " is out of range");
    return;
  }
  const int32_t year = field.year;
  reading.record.IYEAR = year;
  if (year != 0 && !flowtable::year_in_table(year)) {
    // The merge's element check refuses it; reported here, where the line is.
    add(reading, Kind::error, field.column,
        "year " + std::to_string(year) + " is outside " + std::to_string(FIRST_YEAR) + "-" + std::to_string(LAST_YEAR));
  }
  starts_before_january(field.columns, reading);
}

void read_value(const records::LineField& field, LineReading& reading) {
  const char* text = field.columns + field.column - 1;
  const int month = field.month;
  const std::string name(wording::month_name(month));
  const records::FieldResult& result = field.result;
  if (all_of(text, records::VALUE_WIDTH, ' ')) reading.blank_values |= static_cast<uint16_t>(1u << (month - 1));
  if (result.outcome != records::FieldOutcome::ok) reading.readable = false;
  if (all_of(text, records::VALUE_WIDTH, '*')) {
    // What an answer row holds where a value was too wide for its columns.
    reading.findings.push_back({Kind::error, field.column, "asterisks in the " + name + " value", true});
    return;
  }
  if (result.outcome == records::FieldOutcome::invalid_character) {
    add(reading, Kind::error, field.column + result.bad_offset,
        "invalid character " + wording::show_byte(text[result.bad_offset]) + " in the " + name + " value");
    return;
  }
  const std::string shown = name + " value " + wording::quoted_field(text, records::VALUE_WIDTH);
  if (result.outcome == records::FieldOutcome::out_of_range) {
    add(reading, Kind::error, field.column, shown + " is out of range for single precision");
    return;
  }
  const float value = field.value;
  reading.record.FLOW[month - 1] = value;
  if (value != 0.0f || std::isnan(value)) reading.holds_data = true;
  size_t last = 0;
  const bool written = last_written(text, records::VALUE_WIDTH, last);
  if (written && text[last] == '-' && value > 0.0f) {
    // Read as the sign of an exponent without digits: the value stays positive.
    add(reading, Kind::error, field.column + static_cast<int>(last),
        shown + " has its minus after the digits: a run reads it as " + shown_value(value) + ", not negative");
  } else if (written && value == 0.0f && !mantissa_holds_digit(text, records::VALUE_WIDTH)) {
    // "-" or "." alone often stands for a missing value; a run reads 0.0 and counts no blank.
    add(reading, Kind::warning, field.column, shown + " holds no digit: a run reads it as 0.0");
  } else if (result.too_small) {
    add(reading, Kind::warning, field.column, shown + " is too small for single precision: a run reads it as 0.0");
  } else if (std::isnan(value)) {
    add(reading, Kind::warning, field.column,
        shown + " is not a number: a run carries it into the annual total and the average");
  } else if (std::isinf(value)) {
    add(reading, Kind::warning, field.column,
        shown + " is infinite: a run carries it into the annual total and the average");
  } else if (shows_as_asterisks(value)) {
    add(reading, Kind::warning, field.column,
        shown + " does not fit the 7 columns of an answer row (-999.99 to 9999.99): a run writes asterisks");
  }
}

// A number written one column off puts a digit in a flag column: the value
// before it runs on into it, or the value after it starts in it. A run reads
// the seven columns without that byte and ignores the byte as a flag.
bool one_column_off(const records::LineField& field, char flag, LineReading& reading) {
  const char* columns = field.columns;
  const int month = field.month;
  const int column = field.column;
  const std::string shown(1, flag);
  // With the February flag in column 25, columns[column - 2] is column 24, the last of the
  // February value, and columns[column] further down is column 26, the first of March. If both
  // neighbours are digits, the value before the flag is blamed.
  if (digit_or_point(flag) && digit_or_point(columns[column - 2])) {
    const char* value = columns + records::value_column(month) - 1;
    add(reading, Kind::error, column,
        std::string(wording::month_name(month)) + " value runs on into its flag column ('" + shown +
            "'): one column off, a run reads " + wording::quoted_field(value, records::VALUE_WIDTH) +
            " and ignores the '" + shown + "'");
    return true;
  }
  // December has no value after it, so the month is tested before the next byte is read. A minus
  // counts here, as in -13.25 starting in column 25.
  if (month < flowtable::NMONTHS && (digit_or_point(flag) || flag == '-') && digit_or_point(columns[column])) {
    const char* value = columns + records::value_column(month + 1) - 1;
    add(reading, Kind::error, column,
        std::string(wording::month_name(month + 1)) + " value starts in the " +
            std::string(wording::month_name(month)) + " flag column ('" + shown + "'): one column off, a run reads " +
            wording::quoted_field(value, records::VALUE_WIDTH) + " and ignores the '" + shown + "'");
    return true;
  }
  return false;
}

// The flag goes into the record as it stands, even one that a run ignores. one_column_off adds its
// own error when it returns true, so the plain warning is given only when it returns false.
void read_flag(const records::LineField& field, LineReading& reading) {
  const char flag = field.columns[field.column - 1];
  reading.record.CCODE[field.month - 1] = flag;
  if (flowtable::carried_flag(flag)) {
    reading.holds_data = true;
  } else if (flag != flowtable::CBLANK && !one_column_off(field, flag, reading)) {
    add(reading, Kind::warning, field.column,
        std::string(wording::month_name(field.month)) + " flag " + wording::show_byte(flag) +
            " is not blank, \"+\", \"#\" or \"*\": a run ignores it");
  }
}

}  // namespace

// The year, value and flag handlers all write to the same reading, and a bad field does not stop
// the walk, so one pass collects every problem of the line.
LineReading read_line(const char* text, size_t length) {
  LineReading reading;
  records::for_each_field(text, length, [&reading](const records::LineField& field) {
    switch (field.kind) {
      case records::LineField::Kind::year:
        read_year(field, reading);
        break;
      case records::LineField::Kind::value:
        read_value(field, reading);
        break;
      case records::LineField::Kind::flag:
        read_flag(field, reading);
        break;
    }
  });
  // Decided only after all fields are read, since any of them can make the line unreadable. A line
  // with year 0 and a broken value is therefore not marked here as the end of the data.
  if (reading.readable) {
    reading.end_of_data = reading.record.IYEAR == 0;
    reading.in_table = !reading.end_of_data && flowtable::year_in_table(reading.record.IYEAR);
  }
  return reading;
}

}  // namespace check
