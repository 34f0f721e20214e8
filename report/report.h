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
  std::string name;  // as given; any bytes
  float factor = 1.0f;
  int64_t records = 0;     // records merged
  int32_t first_year = 0;  // of the records merged; 0 when there was none
  int32_t last_year = 0;
};

struct Run {
  std::string answer_name;  // the answer file, as given
  std::vector<Source> sources;
  bool zeroing = false;
  int32_t nyears = 0;  // answer rows written
  float average = 0.0f;
  std::vector<std::string> warnings;  // one line each, as the run reported them
};

struct Page {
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
