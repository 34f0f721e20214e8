// Series read through the record scanner and merged by the core.
#include "chart/sources.h"

#include <bitset>
#include <vector>

namespace chart {

runtime::Outcome input_series(const core::Input& input, const core::Source& source, Series& series,
                              flowtable::Years years) {
  // Reset before anything can fail, so on a failure the caller holds a named series without years,
  // not the years of an earlier input.
  series = Series{input.name, {}, false};
  // The years as a run merges them: a year held twice summed, flags kept.
  std::vector<core::MergedYear> merged;
  if (runtime::Outcome outcome = core::merged_years(input, source, merged, years); !outcome.ok()) return outcome;
  for (const core::MergedYear& held : merged) {
    Year year;
    year.year = held.year;
    for (int m = 0; m < MONTHS; ++m) {
      year.value[m] = held.value[m];
      year.flag[m] = held.flag[m];
      // Bit m stands for the month with index m: a mask of 0b101 marks January and March as blank.
      year.blank[m] = (held.blank_months & (1u << m)) != 0;
    }
    year.annual = held.annual;
    series.years.push_back(year);
  }
  return {};
}

Series answer_series(std::string name, std::span<const flowtable::YearRow> rows, std::span<const uint16_t> zeroed,
                     const std::bitset<flowtable::HIGHEST_YEAR - flowtable::LOWEST_YEAR + 1>& held) {
  Series series{std::move(name), {}, true};
  for (size_t i = 0; i < rows.size(); ++i) {
    const flowtable::YearRow& row = rows[i];
    const int32_t at = row.year - flowtable::LOWEST_YEAR;
    // std::bitset::test throws outside its size, so the range is checked first, and the sign
    // before the cast, which would turn -1 into a huge index.
    if (at < 0 || static_cast<size_t>(at) >= held.size() || !held.test(static_cast<size_t>(at))) continue;
    Year year;
    year.year = row.year;
    for (int m = 0; m < MONTHS; ++m) {
      year.value[m] = row.value[m];
      year.flag[m] = row.flag[m];
      // Indexed by row, not by years kept, so a skipped row does not shift the masks. Rows past
      // the end of `zeroed` have no zeroed month.
      year.zeroed[m] = i < zeroed.size() && (zeroed[i] & (1u << m)) != 0;
    }
    year.annual = row.annual;
    series.years.push_back(year);
  }
  return series;
}

}  // namespace chart
