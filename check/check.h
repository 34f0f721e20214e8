// The checks of qarlent-check: data files read with the run's own record
// scanner, its findings asked for, each printed as a FILE:LINE:COLUMN
// finding, then one summary line per file. The command is in cli/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "flowtable/flowtable.h"

namespace check {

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
// `years` are the run's table's: a record of another year is an error.
FileSummary check_file(const char* path, std::FILE* out, Detail detail = Detail::all, flowtable::Years years = {});

}  // namespace check
