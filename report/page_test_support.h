// Test helper: a small run, combined by the Flow table itself, and its page.
#pragma once

#include <cmath>
#include <cstdlib>

#include "report/report.h"

namespace report {

// Two data files: inflow.dat (1971-1975, factor 1.05) and abstraction.dat
// (1972-1973, factor -0.35), zeroing on; one warning.
inline Page sample_page() {
  // The page is filled in dependency order: the data files are merged into one table, the answer
  // rows are read from that table, and the run's average comes last.
  Page page;
  // The title holds markup characters and a byte that never occurs in UTF-8, so markup_text has
  // real work to do on it. The hex escape ends at the dot, which is no hex digit.
  page.title = "Run report: out <&> \xFF.dat";
  page.run.zeroing = true;
  page.run.warnings = {"abstraction.dat:3:5: warning: year 1800"};
  flowtable::FlowTable table;
  flowtable::start_state(table);
  struct File {
    const char* name;
    float factor;
    int32_t first, last;
    float scale;
    const char* factor_text;
  } files[] = {{"inflow.dat", 1.05f, 1971, 1975, 1.0f, "1.05"},
               {"abstraction.dat", -0.35f, 1972, 1973, 250.0f, "-0.35"}};
  for (const File& file : files) {
    chart::Series input{file.name, {}, false};
    for (int32_t year = file.first; year <= file.last; ++year) {
      flowtable::RecordBuffer record;
      record.year = year;
      chart::Year y;
      y.year = year;
      for (int m = 0; m < flowtable::NMONTHS; ++m) {
        // January 1971 gives 1971 % 12 = 3, so inflow.dat holds 10 + 3 * 4.25 = 22.75. In
        // abstraction.dat January 1972 is 250 * 27 = 6750; times -0.35 it far outweighs the
        // inflow, so every month of 1972 and 1973 sums below zero.
        record.value[m] = file.scale * (10.0f + static_cast<float>((m * 7 + year) % 12) * 4.25f);
        record.flag[m] = (m == 3 && year == 1972) ? '#' : ' ';
        y.value[m] = flowtable::multiply(record.value[m], file.factor);
        y.flag[m] = record.flag[m];
        y.annual = flowtable::add(y.annual, y.value[m]);
      }
      input.years.push_back(y);
      if (!flowtable::merge(table, record, file.factor).ok()) std::abort();  // every year is in the table
    }
    page.inputs.push_back(input);
    // One record per year: 1975 - 1971 + 1 = 5 for inflow.dat and 2 for abstraction.dat.
    page.run.sources.push_back({file.name, file.factor_text, false, static_cast<uint64_t>(file.last - file.first + 1),
                                file.first, file.last, 0});
  }
  page.combined.name = "combination";
  page.combined.combined = true;
  for (int32_t i = table.first_index; i <= table.last_index; ++i) {
    // Table indexes count from 1 and the value array from 0, hence i - 1. The sums are copied
    // before year_row runs with zeroing on, so that zeroed[m] is judged on the sum and not on the
    // row's result.
    float before[flowtable::NMONTHS];
    for (int m = 0; m < flowtable::NMONTHS; ++m) before[m] = table.value[i - 1][m];
    flowtable::YearRow row;
    if (!flowtable::year_row(table, i, page.run.zeroing, row).ok()) std::abort();  // every index is in the table
    page.rows.push_back(row);
    chart::Year y;
    y.year = row.year;
    for (int m = 0; m < flowtable::NMONTHS; ++m) {
      y.value[m] = row.value[m];
      y.flag[m] = row.flag[m];
      y.zeroed[m] = before[m] < 0.0f;
    }
    y.annual = row.annual;
    page.combined.years.push_back(y);
  }
  // The average is taken after the rows are built; total is read as the run's average only after
  // this call.
  flowtable::average(table);
  page.run.nyears = table.rows_built;
  page.run.average = table.total;
  return page;
}

}  // namespace report
