// The run report: one self-contained, printable HTML page for a whole
// combination: the run summary, the three charts inline, the statistics of
// the answer (its duration curve and monthly regime) and the answer
// table, its numbers written by the same rendering as the answer file.
#pragma once

#include <cstdint>
#include <optional>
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

// One input as it was read: what identifies the bytes the run was made from.
struct InputFile {
  std::string name;      // as given; any bytes
  uint64_t size = 0;     // bytes read
  int64_t modified = 0;  // modification time, seconds since 1970-01-01 UTC
  std::string sha256;    // of the bytes read, 64 lowercase hexadecimal digits
};

// How the page was made. The version is the library's own.
struct Provenance {
  std::vector<std::string> command_line;  // the arguments as given, the program's name first; empty: not recorded
  std::optional<int64_t> made_at;         // seconds since 1970-01-01 UTC; none: not recorded
  bool from_source_date_epoch = false;    // made_at is SOURCE_DATE_EPOCH, so that the page can be made again
  std::vector<InputFile> inputs;
};

struct Page {
  std::string title = "QARLENT run report";
  Run run;
  Provenance provenance;
  // The charts' value axis name (units), period, value axis minimum and
  // monthly form; each chart keeps its own title.
  chart::ChartOptions charts;
  std::vector<chart::Series> inputs;     // each data file as it enters the sum: its values times its factor
  chart::Series combined;                // the answer rows as a series (zeroed months marked; a month no
                                         // input wrote is drawn blank)
  std::vector<flowtable::YearRow> rows;  // the answer rows, ascending
  // The statistics section: duration curves and monthly regimes (none of
  // either: the section is left out).
  std::vector<chart::Curve> duration_curves;
  std::vector<chart::Regime> regimes;
  std::string statistics_of;  // what the figures are of, one sentence
};

// The whole page: UTF-8, no script and no reference to any other file, and
// well-formed XML as well as HTML, so that any parser reads it. The same
// page gives the same bytes: the only time it shows is the provenance's.
std::string html_page(const Page& page);

}  // namespace report
