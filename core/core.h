// The combination as a value: an answer target, an ordered list of data
// sources each with its factor, and the zeroing choice; run step by step
// (the dialogue merges each data file right after its factor reply) or in
// one call that yields the answer rows, the report figures and each source's
// reading facts to a sink. Failures come back as outcomes; nothing here ends
// the process or opens the answer file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/records/records.h"
#include "flowtable/flowtable.h"
#include "runtime/runtime.h"

namespace core {

// One data file and the factor its values are multiplied by, month by month
// (month m is element m-1). With days_in_month each month's factor is first
// multiplied by the number of days of that month in the record's year (leap
// years included), one binary32 product, and that product is the factor.
struct Source {
  std::string path;  // any length
  std::array<float, flowtable::NMONTHS> factor{};
  bool days_in_month = false;
};

// A source whose twelve factors are one factor: bit for bit the dialogue's
// single-factor merge.
Source single_factor(std::string path, float factor);

struct Combination {
  std::string answer;  // where a front end writes the rows; the core never opens it
  std::vector<Source> sources;
  bool zero_negatives = false;
};

// The number of days of `month` (1..12) in `year`, by the Gregorian rule.
int days_in_month(int month, int32_t year);

// ---------------------------------------------------------------- steps

// Reads the records of the data `scanner` is attached to, up to the end of
// its data, and merges each into `table` with `factor`. A failure (an
// unreadable line, a failed read, a year outside 1901-2050) is returned with
// the file's name and line; the records before it stay merged.
runtime::Outcome merge_records(flowtable::FlowTable& table, files::records::RecordScanner& scanner, float factor);

// The same with a source's factors (per month, days in month).
runtime::Outcome merge_records(flowtable::FlowTable& table, files::records::RecordScanner& scanner,
                               const Source& source);

// ---------------------------------------------------------------- one call

// What the one-call run hands out, in this order: each source's reading
// facts once it is read, then every answer row (year order, gaps included),
// then the report figures. A row the sink cannot take (its outcome not ok)
// stops the run with that outcome.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void source_read(const Source& source, const files::records::ScanFacts& facts);
  virtual runtime::Outcome row(const flowtable::YearRow& row) = 0;
  virtual void report(int32_t nyears, float average);
};

// Reads every source in order, merges, and yields the rows and the report
// to `sink`. The first failure ends the run and is returned; the process
// goes on.
runtime::Outcome run(const Combination& combination, Sink& sink);

}  // namespace core
