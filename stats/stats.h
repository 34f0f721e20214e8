// Hydrological statistics of one data file's merged years: per calendar
// month, per (calendar or water) year's total, and the flow duration curve,
// in double precision from the binary32 values, with missing values left
// out of every figure; and the figures as a table, as tidy CSV and as JSON.
// Knows nothing of the command line: the front end reads and merges each
// file (core::merged_years) and writes the text this library returns. The
// results are plain numbers so that charts (a duration curve, a monthly
// regime with its bands) can draw them as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/core.h"

namespace stats {

inline constexpr int MONTHS = 12;

// The percentiles of every set of figures, in per cent.
inline constexpr int PERCENTS[] = {5, 10, 25, 50, 75, 90, 95};
inline constexpr int NPERCENTS = static_cast<int>(sizeof PERCENTS / sizeof PERCENTS[0]);

// Where `percent` stands in Figures::percentile (a regime chart's median and
// bands), or -1 when it is not one of PERCENTS.
constexpr int percentile_index(int percent) {
  for (int k = 0; k < NPERCENTS; ++k)
    if (PERCENTS[k] == percent) return k;
  return -1;
}

// The flows of the duration curve: exceeded this per cent of the time.
inline constexpr int EXCEEDANCE_PERCENTS[] = {1, 5, 10, 20, 30, 50, 70, 80, 90, 95, 99};
inline constexpr int NEXCEEDANCE = static_cast<int>(sizeof EXCEEDANCE_PERCENTS / sizeof EXCEEDANCE_PERCENTS[0]);

// One value and the year it belongs to.
struct Value {
  double value = 0.0;
  int32_t year = 0;
};

// The figures of a set of values. A figure that the values do not give is
// a NaN: every figure when n is 0, the standard deviation when n is 1.
struct Figures {
  uint64_t n = 0;
  double mean = 0.0;
  double sd = 0.0;  // the sample standard deviation (divisor n - 1)
  double min = 0.0;
  int32_t min_year = 0;  // the earliest year that holds the minimum (0 when n is 0)
  double max = 0.0;
  int32_t max_year = 0;
  double percentile[NPERCENTS] = {};  // at PERCENTS, linear between order statistics
};

// The figures of `values` (finite, in any order). The sums are compensated,
// so that the mean and the deviation are the correctly rounded results to
// within an ulp or so whatever the order; the percentile at p of the sorted
// values x[0..n-1] is x[j] + (h - j) (x[j+1] - x[j]) with h = (n - 1) p/100
// and j = floor(h).
Figures figures(std::vector<Value> values);

// One point of the duration curve: a value and its exceedance probability.
struct CurvePoint {
  double probability = 0.0;  // i/(n+1) for the i-th largest value (the Weibull plotting position)
  double value = 0.0;
};

struct DurationCurve {
  std::vector<CurvePoint> curve;  // values in descending order
  // The flow exceeded EXCEEDANCE_PERCENTS[k] per cent of the time: linear in
  // the probability between the neighbouring points, the end value beyond
  // the first and the last point; NaN for an empty curve.
  double exceeded[NEXCEEDANCE] = {};
};

// The curve of `values` (finite, any order).
DurationCurve duration_curve(std::vector<double> values);

// The flow of `curve` at exceedance probability `probability` (0 to 1), by
// the rule above.
double exceeded_flow(const std::vector<CurvePoint>& curve, double probability);

struct YearTotal {
  int32_t year = 0;
  double total = 0.0;  // the double sum of the twelve months, in the year's month order
};

struct Annual {
  int year_start = 1;               // 1: calendar years; M: water years from month M, named by the year they end in
  std::vector<YearTotal> totals;    // the complete years, ascending
  std::vector<int32_t> incomplete;  // the years of the span with a missing month, ascending
  Figures figures;                  // of the totals
};

// Which years are summarised.
struct Options {
  int year_start = 1;  // 1 to 12
  // The years (calendar or water) from first to last; 0 and 0: every year
  // that holds a month of a year the file holds.
  int32_t first = 0;
  int32_t last = 0;
};

// Everything about one file.
struct FileStatistics {
  int32_t first = 0;  // the span of years summarised (0 and 0: none)
  int32_t last = 0;
  uint64_t records = 0;           // of the years of the span
  std::vector<int32_t> repeated;  // years of the span held by more than one record (summed)
  uint64_t months = 0;            // the months of the span
  uint64_t values = 0;            // of them, with a finite value
  uint64_t missing = 0;           // the others: blank, not finite, or in a year without a record
  uint64_t blank = 0;             // of the missing: left blank by every record of the year
  uint64_t not_finite = 0;        // of the missing: an infinity or a NaN
  Figures monthly[MONTHS];        // January to December; the year is the calendar year of the value
  Annual annual;
  DurationCurve fdc;  // over every value of the span
};

// The statistics of one file's merged years (ascending, each once, as
// core::merged_years gives them). A month is missing when no record of its
// year wrote it, when its value is not finite, or when the file has no
// record of its year.
FileStatistics compute(std::span<const core::MergedYear> years, const Options& options);

// ---------------------------------------------------------------- output

// One file's statistics with its name as given ("-": standard input).
struct Named {
  std::string path;
  FileStatistics statistics;
};

// The shortest decimal that reads back to the same double ("null" in JSON
// and empty in CSV is the caller's choice for a NaN; here "nan").
std::string shortest(double value);

// A readable table of each file: its summary, the monthly figures, the
// totals and their figures, and the duration curve's flows; with `curve`
// the whole curve too.
std::string table_text(std::span<const Named> files, const Options& options, bool curve);

// The tidy long table, one figure a row: `file,section,period,statistic,value`
// with CR LF line ends, where section is summary, monthly, annual or fdc
// and period the month (1-12), the year (a year's total) or the exceedance
// probability the row is for, empty for a file's summary and the figures of
// the totals. A figure that does not exist has an empty value. With `curve`
// the curve's points are rows of section curve.
std::string csv_text(std::span<const Named> files, const Options& options, bool curve);

// One JSON object (and "\n"): always valid JSON and valid UTF-8; a name that
// is not valid UTF-8 shows each bad byte as U+FFFD in "path" and comes whole,
// as hexadecimal bytes, in "path_hex". A figure that does not exist is null.
std::string json_text(std::span<const Named> files, const Options& options);

}  // namespace stats
