// The run summary of `qarlent combine`: what each data file gave, the
// answer's period and rows, the average line and the warnings, as text
// lines or as one JSON object.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/core.h"
#include "files/records/records.h"
#include "frontend/sources.h"

namespace frontend {

struct SourceReport {
  std::string file;         // as given ("-" for standard input)
  std::string factor_text;  // as given ("1" when none was)
  std::array<float, 12> factors{};
  bool days_in_month = false;
  files::records::ScanFacts facts;
};

struct RunReport {
  std::string answer;  // as given ("-" for standard output)
  bool zero_negatives = false;
  std::vector<SourceReport> sources;
  int32_t first_year = 0;  // the answer's period; 0 when no row was written
  int32_t last_year = 0;
  // How the period was chosen: "data" (the earliest to the latest year
  // merged), "chosen" (--period) or "common" (--common-period).
  std::string period_rule = "data";
  uint64_t rows = 0;
  uint64_t zeroed = 0;                  // negative values set to 0.0
  uint64_t too_wide = 0;                // fields written as asterisks
  std::vector<int32_t> too_wide_years;  // the rows that hold them
  int32_t nyears = 0;
  float average = 0.0f;
  std::string average_line;           // as the console shows it
  std::vector<std::string> findings;  // the inputs' findings, as written on standard error
};

// The summary of a run of `combination`, made from `options` as given (the
// names and factor texts) and the run's result; `answer` as given.
RunReport summarize(const CombineOptions& options, const std::string& answer, const core::Combination& combination,
                    const core::RunResult& result);

// The answer's figures of a run into `report`: its period, rows, zeroed
// values, fields as asterisks and the average's figures.
void add_run_figures(const core::RunResult& result, RunReport& report);

// The years of the answer's period that a source's records do not hold.
std::vector<int32_t> missing_years(const RunReport& report, const SourceReport& source);

// One line each, without a prefix: files' periods that differ, asterisks.
std::vector<std::string> warnings(const RunReport& report);

// The summary as lines of text, one per data file, then the answer and the
// average line; each ended by "\n".
std::string summary_text(const RunReport& report);

// The summary and the warnings as one JSON object (and "\n"): always valid
// JSON and valid UTF-8. A name that is not valid UTF-8 shows each bad byte
// as U+FFFD in "path" and comes whole, as hexadecimal bytes, in "path_hex".
std::string summary_json(const RunReport& report);

// What ended a batch run, for --json: one JSON object (and "\n") with the
// status and the failure's kind ("usage", "input", "data" or "output"), its
// message, and the file, line and column where known (null where not); a
// file name that is not valid UTF-8 comes as in summary_json.
struct FailureReport {
  int status = 0;
  std::string kind;
  std::string message;
  std::string file;  // "" when the failure names none
  uint64_t line = 0;
  int column = 0;
  std::vector<std::string> findings;  // the inputs' findings, as written on standard error
};
std::string failure_json(const FailureReport& failure);

}  // namespace frontend
