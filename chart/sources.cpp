// Series read through the record scanner and merged by the core.
#include "chart/sources.h"

#include <bitset>
#include <vector>

namespace chart {

runtime::Outcome input_series(const core::Input& input, const core::Source& source, Series& series,
                              flowtable::Years years) {
  series = Series{input.name, {}, false};
  // Which years have a record, and which fields were written in some record of the year.
  const auto rows = static_cast<size_t>(years.count());
  std::vector<bool> held(rows, false);
  std::vector<uint16_t> written(rows, 0);
  for (const core::KeptRecord& kept : input.records) {
    if (!years.holds(kept.record.year)) break;  // the merge below returns the failure
    const int32_t index = kept.record.year - (years.first - 1);
    held[static_cast<size_t>(index - 1)] = true;
    written[static_cast<size_t>(index - 1)] |= static_cast<uint16_t>(~kept.blank_months & 0xFFF);
  }
  // The values, merged by the core as a run merges them.
  flowtable::SizedTable table(years);
  core::InputRecords records(input);
  if (runtime::Outcome merged = core::merge_records(table, records, source); !merged.ok()) return merged;
  for (int32_t index = 1; index <= years.count(); ++index) {
    if (!held[static_cast<size_t>(index - 1)]) continue;
    flowtable::YearRow row;
    if (runtime::Outcome built = flowtable::year_row(table, index, false, row); !built.ok()) return built;
    Year year;
    year.year = row.year;
    for (int m = 0; m < MONTHS; ++m) {
      year.value[m] = row.value[m];
      year.flag[m] = row.flag[m];
      year.blank[m] = (written[static_cast<size_t>(index - 1)] & (1u << m)) == 0;
    }
    year.annual = row.annual;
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
    if (at < 0 || static_cast<size_t>(at) >= held.size() || !held.test(static_cast<size_t>(at))) continue;
    Year year;
    year.year = row.year;
    for (int m = 0; m < MONTHS; ++m) {
      year.value[m] = row.value[m];
      year.flag[m] = row.flag[m];
      year.zeroed[m] = i < zeroed.size() && (zeroed[i] & (1u << m)) != 0;
    }
    year.annual = row.annual;
    series.years.push_back(year);
  }
  return series;
}

}  // namespace chart
