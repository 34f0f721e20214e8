// Benchmarks of the charts and the report page at their largest common
// size: 150 years of months, four files and their combination.
#include <benchmark/benchmark.h>

#include "chart/chart.h"
#include "chart/sample_series.h"
#include "report/report.h"

namespace {

// Times the rendering of the monthly chart, the heat map and the whole HTML page over the years
// 1901 to 2050. Each benchmark builds its input before the timed loop, so only the rendering is
// measured, and the chart and page benchmarks also report the size of their output as a counter.
std::vector<chart::Series> long_series(int files) { return chart::sample_series(1901, 2050, files, false); }

void BM_MonthlySeries150Years(benchmark::State& state) {
  const std::vector<chart::Series> series = long_series(5);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string svg = chart::monthly_series_svg(series, "Monthly values");
    bytes = svg.size();
    benchmark::DoNotOptimize(svg.data());
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MonthlySeries150Years);

void BM_HeatMap150Years(benchmark::State& state) {
  const std::vector<chart::Series> series = long_series(1);
  for (auto _ : state) benchmark::DoNotOptimize(chart::heat_map_svg(series[0], "Heat map").data());
}
BENCHMARK(BM_HeatMap150Years);

void BM_ReportPage150Years(benchmark::State& state) {
  report::Page page;
  page.inputs = long_series(4);
  // The last of the four series serves as the combined one and is then removed from the inputs,
  // leaving three.
  page.combined = page.inputs.back();
  page.inputs.pop_back();
  // The table rows repeat the combined series year by year, so the page's table and charts show
  // the same values.
  for (const chart::Year& y : page.combined.years) {
    flowtable::YearRow row;
    row.year = y.year;
    for (int m = 0; m < chart::MONTHS; ++m) row.value[m] = y.value[m], row.flag[m] = y.flag[m];
    row.annual = y.annual;
    page.rows.push_back(row);
  }
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string html = report::html_page(page);
    bytes = html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.counters["html_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReportPage150Years);

}  // namespace
