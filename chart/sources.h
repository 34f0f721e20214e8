// Series from inputs and from a run's answer rows, merged by the core
// library exactly as a run merges them, from the one reading of each input;
// the front ends that draw charts (plot, report) get their series here.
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

// One input as a series: its kept records merged with the source's factors
// into a table of its own, so that a year held twice is summed and flags
// are kept as a run keeps them. Years without a record are gaps; a month is
// blank when every record of its year left the field blank. A failure (a
// year outside `years`, the run's table's) is returned, with the file's
// name and line.
runtime::Outcome input_series(const core::Input& input, const core::Source& source, Series& series,
                              flowtable::Years years = {});

// The answer rows of a run as a series named `name`, marked as the
// combination: `zeroed[i]` holds the months of rows[i] whose negative
// result was set to zero (bit m-1 for month m). Years that no source holds
// (not in `held`, bit year - LOWEST_YEAR: core::RunResult::held_years) are
// left out as gaps, though the answer file has a row of zeros for them.
Series answer_series(std::string name, std::span<const flowtable::YearRow> rows, std::span<const uint16_t> zeroed,
                     const std::bitset<flowtable::HIGHEST_YEAR - flowtable::LOWEST_YEAR + 1>& held);

}  // namespace chart
