// The combination's run: each source read through the record scanner and
// merged into one Flow table, then its rows and its average.
#include "core/core.h"

#include <memory>
#include <utility>

namespace core {
namespace {

bool is_leap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A merge failure names the file and the line of the record.
runtime::Outcome located(runtime::Outcome failure, const files::records::RecordScanner& scanner) {
  runtime::FailureFacts& facts = failure.facts();
  if (facts.file.empty()) facts.file.assign(scanner.name());
  if (facts.line == 0) facts.line = scanner.line_number();
  return failure;
}

template <typename Merge>
runtime::Outcome merge_each(files::records::RecordScanner& scanner, Merge&& merge) {
  flowtable::RecordBuffer record;
  runtime::Outcome failure;
  for (;;) {
    switch (scanner.next(record, failure)) {
      case files::records::RecordScanner::Step::record: {
        runtime::Outcome merged = merge(record);
        if (!merged.ok()) [[unlikely]] return located(std::move(merged), scanner);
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
  if (month < 1 || month > flowtable::NMONTHS) return 0;
  return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

runtime::Outcome merge_records(flowtable::FlowTable& table, files::records::RecordScanner& scanner, float factor) {
  return merge_each(scanner,
                    [&](flowtable::RecordBuffer& record) { return flowtable::merge(table, record, factor); });
}

runtime::Outcome merge_records(flowtable::FlowTable& table, files::records::RecordScanner& scanner,
                               const Source& source) {
  float factors[flowtable::NMONTHS];
  for (int m = 0; m < flowtable::NMONTHS; ++m) factors[m] = source.factor[m];
  if (!source.days_in_month) {
    return merge_each(scanner,
                      [&](flowtable::RecordBuffer& record) { return flowtable::merge(table, record, factors); });
  }
  return merge_each(scanner, [&](flowtable::RecordBuffer& record) {
    float month_factors[flowtable::NMONTHS];
    for (int m = 0; m < flowtable::NMONTHS; ++m) {
      // Days are at most 31: exact in binary32.
      month_factors[m] = flowtable::multiply(factors[m], static_cast<float>(days_in_month(m + 1, record.IYEAR)));
    }
    return flowtable::merge(table, record, month_factors);
  });
}

void Sink::source_read(const Source&, const files::records::ScanFacts&) {}
void Sink::report(int32_t, float) {}

runtime::Outcome run(const Combination& combination, Sink& sink) {
  const auto table = std::make_unique<flowtable::FlowTable>();
  const auto scanner = std::make_unique<files::records::RecordScanner>();
  flowtable::start_state(*table);

  for (const Source& source : combination.sources) {
    runtime::Outcome outcome = scanner->open(source.path);
    if (outcome.ok()) outcome = merge_records(*table, *scanner, source);
    if (!outcome.ok()) return outcome;
    // The lines after the end of the data are only counted; a failed read
    // among them changes no number of the run.
    [[maybe_unused]] const runtime::Outcome rest = scanner->skip_rest();
    scanner->close();
    sink.source_read(source, scanner->facts());
  }

  // Bounds taken once: one row per year index, gaps included.
  const int32_t first = table->MINIDX;
  const int32_t last = table->MAXIDX;
  for (int32_t year_index = first; year_index <= last; ++year_index) {
    flowtable::YearRow row;
    if (runtime::Outcome built = flowtable::year_row(*table, year_index, combination.zero_negatives, row); !built.ok())
      return built;
    if (runtime::Outcome taken = sink.row(row); !taken.ok()) return taken;
  }
  flowtable::average(*table);
  sink.report(table->NYEARS, table->TOTAL);
  return {};
}

}  // namespace core
