// The run report: one self-contained, printable HTML page for a whole
// combination: the run summary, the three charts inline and the answer
// table, its numbers written by the same rendering as the answer file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chart/chart.h"
#include "flowtable/flowtable.h"

namespace report {

// One data file of the run, as the summary lists it.
struct Source {
  std::string name;          // as given; any bytes
  std::string factor = "1";  // as given: one factor, or twelve joined by ':'
  bool days_in_month = false;
  uint64_t records = 0;    // records merged
  int32_t first_year = 0;  // the years of the first and last record merged; 0 when there was none
  int32_t last_year = 0;
  uint64_t blank_fields = 0;  // value fields left blank, read as 0.0
};

struct Run {
  std::vector<Source> sources;
  bool zeroing = false;
  uint64_t zeroed = 0;  // negative results set to 0.0
  int32_t nyears = 0;   // answer rows written
  float average = 0.0f;
  std::vector<std::string> warnings;  // one line each, as the run reported them
};

struct Page {
  std::string title = "QARLENT run report";
  Run run;
  std::vector<chart::Series> inputs;     // each data file as it enters the sum: its values times its factor
  chart::Series combined;                // the answer rows as a series (zeroed months marked)
  std::vector<flowtable::YearRow> rows;  // the answer rows, ascending
};

// The whole page: UTF-8, no script and no reference to any other file, and
// well-formed XML as well as HTML, so that any parser reads it. The same
// run gives the same bytes (the page carries no time stamp).
std::string html_page(const Page& page);

}  // namespace report
