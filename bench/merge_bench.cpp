// The merge of one record into the Flow table, with the factor 1.0 (no
// product) and with another factor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/sample_data.h"
#include "files/records/records.h"
#include "flowtable/flowtable.h"

namespace {

constexpr size_t RECORDS = 4096;

const std::vector<flowtable::RecordBuffer>& sample_records() {
  static const std::vector<flowtable::RecordBuffer> records = [] {
    std::vector<flowtable::RecordBuffer> parsed(RECORDS);
    bench::Random random;
    char line[bench::LINE_BYTES];
    for (size_t i = 0; i < RECORDS; ++i) {
      bench::make_line(random, 1901 + static_cast<int>(i % 150), line);
      files::records::parse_record(line, files::records::RECORD_COLUMNS, parsed[i]);
    }
    return parsed;
  }();
  return records;
}

void BM_Merge(benchmark::State& state) {
  const float factor = state.range(0) == 100 ? 1.0f : static_cast<float>(state.range(0)) / 100.0f;
  static flowtable::FlowTable table;
  flowtable::start_state(table);
  const std::vector<flowtable::RecordBuffer>& records = sample_records();
  flowtable::RecordBuffer record;
  for (auto _ : state) {
    for (const flowtable::RecordBuffer& parsed : records) {
      // As the reader leaves it (the merge changes IYEAR and FLOW), piece by
      // piece as the reader stores it, so that the merge's loads find them.
      record.year = parsed.year;
      std::memcpy(record.value, parsed.value, sizeof record.value);
      std::memcpy(record.flag, parsed.flag, sizeof record.flag);
      benchmark::DoNotOptimize(flowtable::merge(table, record, factor).ok());
    }
    benchmark::ClobberMemory();
  }
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(RECORDS) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Merge)->Arg(100)->Arg(35);

}  // namespace
