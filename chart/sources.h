// Series from data files and from a run's answer rows, read and merged by
// the core library exactly as a run reads and merges them; the front ends
// that draw charts (plot, report) get their series here.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "chart/chart.h"
#include "core/core.h"
#include "files/records/records.h"
#include "flowtable/flowtable.h"
#include "runtime/runtime.h"

namespace chart {

// One data file as a series: its records merged with the source's factors
// into a table of its own, so that a year held twice is summed and flags
// are kept as a run keeps them. Years without a record are gaps; a month is
// blank when every record of its year left the field blank. `facts` are the
// scanner's reading facts. A failure (an unreadable line, a year outside
// 1901-2050, a failed read) is returned, with the file's name and line.
runtime::Outcome read_series(const core::Source& source, Series& series, files::records::ScanFacts& facts);

// The answer rows of a run as a series named `name`, marked as the
// combination: `zeroed[i]` holds the months of rows[i] whose negative
// result was set to zero (bit m-1 for month m). Years that no source holds
// (not in `held`, bit year - 1901) are left out as gaps, though the answer
// file has a row of zeros for them.
Series answer_series(std::string name, std::span<const flowtable::YearRow> rows, std::span<const uint16_t> zeroed,
                     const std::bitset<flowtable::NYIDX>& held);

// Standard input, read to its end and kept in a memory file, so that a
// front end can read it more than once (a pipe can be read only once). The
// memory file is closed with the object.
class KeptInput {
 public:
  KeptInput() = default;
  KeptInput(const KeptInput&) = delete;
  KeptInput& operator=(const KeptInput&) = delete;
  ~KeptInput();
  // Reads standard input the first time; false with a one-line `problem`.
  bool keep(std::string& problem);
  // The name to open the kept bytes by, after keep().
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace chart
