// The steps of a combination: the factors of a source and the merge of one
// source's records, from the record scanner or from an input's kept records.
#include <utility>

#include "core/core.h"

namespace core {
namespace {

// A century year needs divisibility by 400: 1900 gives false, 2000 true, 2024 true by the first
// half.
bool is_leap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

using Step = files::records::RecordScanner::Step;

// A merge failure names the file and the line of the record.
template <typename Records>
runtime::Outcome located(runtime::Outcome failure, const Records& records) {
  runtime::FailureFacts& facts = failure.facts();
  if (facts.file.empty()) facts.file.assign(records.name());
  if (facts.line == 0) facts.line = records.line_number();
  return failure;
}

// Pulls records one by one until the end or the first failure. Nothing is rolled back: records
// merged before a failure stay in the table. A reading failure is passed on as the source filled
// it; only merge failures go through located().
template <typename Records, typename Merge>
runtime::Outcome merge_each(Records& records, Merge&& merge) {
  flowtable::RecordBuffer record;
  runtime::Outcome failure;
  for (;;) {
    switch (records.next(record, failure)) {
      case files::records::RecordScanner::Step::record: {
        runtime::Outcome merged = merge(record);
        if (!merged.ok()) [[unlikely]]
          return located(std::move(merged), records);
        break;
      }
      case files::records::RecordScanner::Step::end:
        return {};
      case files::records::RecordScanner::Step::failure:
        return failure;
    }
  }
}

}  // namespace

Source single_factor(std::string path, float factor) {
  Source source;
  source.path = std::move(path);
  source.factor.fill(factor);
  return source;
}

int days_in_month(int month, int32_t year) {
  constexpr int DAYS[flowtable::NMONTHS] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Keeps the index into DAYS in range; any other month has 0 days.
  if (month < 1 || month > flowtable::NMONTHS) return 0;
  return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

template <typename Table, typename Records>
runtime::Outcome merge_records(Table& table, Records& records, float factor) {
  return merge_each(records, [&](flowtable::RecordBuffer& record) { return flowtable::merge(table, record, factor); });
}

template <typename Table, typename Records>
runtime::Outcome merge_records(Table& table, Records& records, const Source& source) {
  float factors[flowtable::NMONTHS];
  for (int m = 0; m < flowtable::NMONTHS; ++m) factors[m] = source.factor[m];
  // Without days in month the factors do not depend on the record, so one array serves them all.
  if (!source.days_in_month) {
    return merge_each(records,
                      [&](flowtable::RecordBuffer& record) { return flowtable::merge(table, record, factors); });
  }
  // February's length depends on the record's year, so the factors are worked out anew for each
  // record: a factor of 0.5 becomes 14 for February 1999 and 14.5 for February 2000.
  return merge_each(records, [&](flowtable::RecordBuffer& record) {
    float month_factors[flowtable::NMONTHS];
    for (int m = 0; m < flowtable::NMONTHS; ++m) {
      // Days are at most 31: exact in binary32.
      month_factors[m] = flowtable::multiply(factors[m], static_cast<float>(days_in_month(m + 1, record.year)));
    }
    return flowtable::merge(table, record, month_factors);
  });
}

// The sources of records a run reads.
template runtime::Outcome merge_records(flowtable::FlowTable&, files::records::RecordScanner&, float);
template runtime::Outcome merge_records(flowtable::FlowTable&, files::records::RecordScanner&, const Source&);
template runtime::Outcome merge_records(flowtable::FlowTable&, InputRecords&, float);
template runtime::Outcome merge_records(flowtable::FlowTable&, InputRecords&, const Source&);
// The header only declares these templates, so each pairing of table and record source that
// callers use must be instantiated here, or the program does not link. This is the pairing that
// the run over kept inputs uses.
template runtime::Outcome merge_records(flowtable::SizedTable&, InputRecords&, const Source&);
template runtime::Outcome merge_records(flowtable::SizedTable&, InputRecords&, float);

}  // namespace core
