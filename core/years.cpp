// An input's years as a run merges them, for the front ends that show or
// summarise one file on its own.
#include <memory>
#include <vector>

#include "core/core.h"

namespace core {

runtime::Outcome merged_years(const Input& input, const Source& source, std::vector<MergedYear>& years,
                              flowtable::Years table_years) {
  years.clear();
  // Which years have a record, and which fields some record of the year wrote.
  const auto rows = static_cast<size_t>(table_years.count());
  std::vector<MergedYear> held(rows);
  std::vector<uint16_t> written(rows, 0);
  for (const KeptRecord& kept : input.records) {
    if (!table_years.holds(kept.record.year)) break;  // the merge below returns the failure
    const size_t at = static_cast<size_t>(kept.record.year - table_years.first);
    MergedYear& year = held[at];
    if (year.records == 0) year.line = kept.line;
    if (year.records == 1) year.repeat_line = kept.line;
    ++year.records;
    written[at] |= static_cast<uint16_t>(~kept.blank_months & 0xFFF);
  }
  const auto table = std::make_unique<flowtable::SizedTable>(table_years);
  InputRecords records(input);
  if (runtime::Outcome merged = merge_records(*table, records, source); !merged.ok()) return merged;
  for (int32_t index = 1; index <= table_years.count(); ++index) {
    MergedYear& year = held[index - 1];
    if (year.records == 0) continue;
    flowtable::YearRow row;
    if (runtime::Outcome built = flowtable::year_row(*table, index, false, row); !built.ok()) {
      years.clear();
      return built;
    }
    year.year = row.year;
    for (int m = 0; m < flowtable::NMONTHS; ++m) {
      year.value[m] = row.value[m];
      year.flag[m] = row.flag[m];
    }
    year.blank_months = static_cast<uint16_t>(~written[index - 1] & 0xFFF);
    year.annual = row.annual;
    years.push_back(year);
  }
  return {};
}

}  // namespace core
