// The checks of qarlent-check: data files read with the run's own line
// cutting and field conversions, going on after every problem, each one
// reported as a FILE:LINE:COLUMN finding, then one summary line per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "flowtable/flowtable.h"

namespace check {

// Errors are what would end a run, or make it drop or misread data without a
// word; warnings what a run passes over silently and may be meant.
enum class Kind { warning, error };

// One problem in one field of a data line.
struct FieldFinding {
  Kind kind = Kind::error;
  int column = 0;          // 1-based: the offending byte, or the first column of the field
  std::string message;     // without the "FILE:LINE:COLUMN: kind: " prefix
  bool asterisks = false;  // the field is all asterisks: an answer row's value too wide for its columns
};

// A data line read as a run reads it, but every field on its own, so that a
// problem in one field does not hide the problems of the others.
struct LineReading {
  // The record buffer as the run's record reading fills it. Meaningful only
  // when `readable`; a field with an error reads as 0.
  flowtable::RecordBuffer record;
  bool readable = true;                // no field error: the run's record reading returns this record
  bool end_of_data = false;            // readable with year 0: a run reads no further line of the file
  bool in_table = false;               // readable with a year of 1901-2050: a run merges this record
  bool holds_data = false;             // a value other than 0.0, or a "+", "#" or "*" flag
  uint16_t blank_values = 0;           // bit m-1 set: the value field of month m is all blanks (read as 0.0)
  std::vector<FieldFinding> findings;  // in column order, year first
};

// Reads one data line (`length` bytes, terminator excluded; a line shorter
// than 105 columns reads as if blank-filled, columns after 105 are ignored).
// The record agrees bit for bit with files::records::parse_record whenever `readable`.
LineReading read_line(const char* text, size_t length);

// The counts printed in a file's summary line. Records, first and last year
// and blank values count only what a run would merge: readable lines with a
// year of 1901-2050 before the end of the data.
struct FileSummary {
  int64_t records = 0;
  int32_t first_year = 0;  // 0 when there is no record
  int32_t last_year = 0;
  int64_t blank_values = 0;  // value fields of blanks alone, which a run reads as 0.0
  int64_t errors = 0;
  int64_t warnings = 0;
};

// What check_file writes: every finding, or (quiet) only the errors; the
// summary line always.
enum class Detail { all, errors_only };

// Checks the data file `path` to its end and writes the findings, then the
// summary line, to `out`. Reads in constant memory; a file that cannot be
// opened or read, and a directory, are findings too. Never ends the process.
FileSummary check_file(const char* path, std::FILE* out, Detail detail = Detail::all);

}  // namespace check
