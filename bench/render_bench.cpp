// The rendering of one answer row: the year, twelve values with their flags
// and the annual total, by the legacy digit rules.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/sample_data.h"
#include "files/render/render.h"
#include "flowtable/flowtable.h"

namespace {

// Times format_answer_row on 150 rows that are built before the timed loop, so the loop measures
// the formatting alone. The generator starts from its default seed, which gives each run the same
// rows. The inverted rate at the end turns iterations times rows into seconds per row.
void BM_FormatAnswerRow(benchmark::State& state) {
  constexpr size_t ROWS = 150;
  std::vector<flowtable::YearRow> rows(ROWS);
  bench::Random random;
  for (size_t i = 0; i < ROWS; ++i) {
    rows[i].year = 1901 + static_cast<int>(i);
    float annual = 0.0f;
    for (int month = 0; month < flowtable::NMONTHS; ++month) {
      // The draw counts hundredths, so values run from -100.00 to 1899.99; a draw of 12345 becomes
      // 23.45.
      rows[i].value[month] = static_cast<float>(random.below(200000)) / 100.0f - 100.0f;
      rows[i].flag[month] = month % 5 == 0 ? flowtable::CHASH : flowtable::CBLANK;
      annual += rows[i].value[month];
    }
    rows[i].annual = annual;
  }
  char out[files::render::ANSWER_ROW_BYTES];
  for (auto _ : state) {
    for (const flowtable::YearRow& row : rows) {
      files::render::format_answer_row(row, out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["per_row"] = benchmark::Counter(static_cast<double>(ROWS) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FormatAnswerRow);

}  // namespace
