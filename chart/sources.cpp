// Series read through the record scanner and merged by the core.
#include "chart/sources.h"

#include <bitset>

namespace chart {

runtime::Outcome input_series(const core::Input& input, const core::Source& source, Series& series) {
  series = Series{input.name, {}, false};
  // Which years have a record, and which fields were written in some record of the year.
  std::bitset<flowtable::NYIDX> held;
  uint16_t written[flowtable::NYIDX] = {};
  for (const core::KeptRecord& kept : input.records) {
    if (!flowtable::year_in_table(kept.record.year)) break;  // the merge below returns the failure
    const int32_t index = kept.record.year - flowtable::BASE_YEAR;
    held.set(static_cast<size_t>(index - 1));
    written[index - 1] |= static_cast<uint16_t>(~kept.blank_months & 0xFFF);
  }
  // The values, merged by the core as a run merges them.
  flowtable::FlowTable table;
  flowtable::start_state(table);
  core::InputRecords records(input);
  if (runtime::Outcome merged = core::merge_records(table, records, source); !merged.ok()) return merged;
  for (int32_t index = 1; index <= flowtable::NYIDX; ++index) {
    if (!held.test(static_cast<size_t>(index - 1))) continue;
    flowtable::YearRow row;
    if (runtime::Outcome built = flowtable::year_row(table, index, false, row); !built.ok()) return built;
    Year year;
    year.year = row.year;
    for (int m = 0; m < MONTHS; ++m) {
      year.value[m] = row.value[m];
      year.flag[m] = row.flag[m];
      year.blank[m] = (written[index - 1] & (1u << m)) == 0;
    }
    year.annual = row.annual;
    series.years.push_back(year);
  }
  return {};
}

Series answer_series(std::string name, std::span<const flowtable::YearRow> rows, std::span<const uint16_t> zeroed,
                     const std::bitset<flowtable::NYIDX>& held) {
  Series series{std::move(name), {}, true};
  for (size_t i = 0; i < rows.size(); ++i) {
    const flowtable::YearRow& row = rows[i];
    const int32_t index = row.year - flowtable::BASE_YEAR;
    if (index < 1 || index > flowtable::NYIDX || !held.test(static_cast<size_t>(index - 1))) continue;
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
