// Inside the records library: the checker's rules, applied by the record
// scanner when a front end asks for findings: one data line field by field,
// and the whole file line after line. Shared by scanner.cpp, findings.cpp
// and the records library's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/records/records.h"
#include "flowtable/flowtable.h"

namespace files::records {

// One field of a data line where the record layout puts it: the year, or
// the value or the flag of a month. `columns` is the whole record (its
// RECORD_COLUMNS columns, a short line blank-filled), valid during the visit.
struct LineField {
  enum class Kind : uint8_t { year, value, flag };
  Kind kind = Kind::year;
  int month = 0;   // 1..12 for a value or a flag
  int column = 0;  // the field's first column
  int width = 0;
  const char* columns = nullptr;
  FieldResult result;  // of the year's or the value's conversion
  int32_t year = 0;    // stored when the year reads
  float value = 0.0f;  // stored when the value reads
};

// Every field of a data line in column order (the year, then each month's
// value and flag), converted as parse_record converts them but without
// stopping at a problem: for a reader that reports every field. Calls
// `visit(const LineField&)` for each.
template <typename Visit>
void for_each_field(const char* line, size_t length, Visit&& visit) {
  char columns[RECORD_COLUMNS];
  std::memset(columns, ' ', sizeof columns);
  if (length > 0) std::memcpy(columns, line, length < sizeof columns ? length : sizeof columns);
  LineField field;
  field.columns = columns;
  field.column = YEAR_COLUMN;
  field.width = YEAR_WIDTH;
  field.result = read_integer_field(columns + YEAR_COLUMN - 1, YEAR_WIDTH, field.year);
  visit(static_cast<const LineField&>(field));
  for (int month = 1; month <= flowtable::NMONTHS; ++month) {
    field = LineField{};
    field.columns = columns;
    field.month = month;
    field.kind = LineField::Kind::value;
    field.column = value_column(month);
    field.width = VALUE_WIDTH;
    field.result = read_fixed_field(columns + field.column - 1, VALUE_WIDTH, VALUE_DECIMALS, field.value);
    visit(static_cast<const LineField&>(field));
    field = LineField{};
    field.columns = columns;
    field.month = month;
    field.kind = LineField::Kind::flag;
    field.column = flag_column(month);
    field.width = FLAG_WIDTH;
    visit(static_cast<const LineField&>(field));
  }
}

}  // namespace files::records

namespace files::records::findings {

// One problem in one field of a data line (column 1-based: the offending
// byte, or the first column of the field).
struct FieldFinding {
  FindingKind kind = FindingKind::invalid_character;
  FindingSeverity severity = FindingSeverity::error;
  int column = 0;
  int month = 0;
  std::string message;  // without the file, line and column
};

// A data line read as a run reads it, but every field on its own, so that a
// problem in one field does not hide the problems of the others.
struct LineReading {
  // The record buffer as the run's record reading fills it. Meaningful only
  // when `readable`; a field with an error reads as 0.
  flowtable::RecordBuffer record;
  bool readable = true;                // no field error: the run's record reading returns this record
  bool end_of_data = false;            // readable with year 0: a run reads no further line of the file
  bool in_table = false;               // readable with a year of the table's: a run merges this record
  bool holds_data = false;             // a value other than 0.0, or a "+", "#" or "*" flag
  uint16_t blank_values = 0;           // bit m-1 set: the value field of month m is all blanks (read as 0.0)
  std::vector<FieldFinding> findings;  // in column order, year first
};

// Reads one data line (`length` bytes, terminator excluded; a short line
// reads as if blank-filled, columns after RECORD_COLUMNS are ignored). The
// record agrees bit for bit with parse_record whenever `readable`.
// `years` are the years of the run's table (a year outside is an error).
LineReading read_line(const char* text, size_t length, flowtable::Years years = {});

// How the scanner took a line: read as a record (or found unreadable), as
// the line that ends the data, or after that end.
enum class Role { read, end_of_data, ignored };

// The findings of one file, line after line (FileFindings, in findings.cpp).
std::unique_ptr<FileFindings, FileFindingsDeleter> start(FindingSink& sink, std::string_view file,
                                                         flowtable::Years years = {});
void take_line(FileFindings& findings, const DataLine& line, uint64_t number, Role role);
// A problem of the whole file (no line, no column).
void file_finding(FileFindings& findings, FindingKind kind, FindingSeverity severity, std::string message);
// After the last line: what only the whole file shows.
void finish(FileFindings& findings);
const FindingTally& tally(const FileFindings& findings);

}  // namespace files::records::findings
