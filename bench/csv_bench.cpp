// CSV import and export, ns per month: reading a whole long table of 150
// years into flow years and rendering them, and writing records as long and
// wide CSV.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "csv/csv.h"

namespace {

constexpr int YEARS = 150;
constexpr int MONTHS = YEARS * 12;

// A long table as spreadsheets save it: two-decimal values, some flags.
const std::string& long_table() {
  static const std::string text = [] {
    std::mt19937 random(15);
    std::string out = "year,month,value,flag\n";
    for (int year = 1901; year < 1901 + YEARS; ++year) {
      for (int month = 1; month <= 12; ++month) {
        const int hundredths = static_cast<int>(random() % 1099999) - 99999;
        char value[16];
        std::snprintf(value, sizeof value, "%.2f", hundredths / 100.0);
        out += std::to_string(year) + "," + std::to_string(month) + "," + value + "," + " +#*"[random() % 4] + "\n";
      }
    }
    return out;
  }();
  return text;
}

void per_month(benchmark::State& state) {
  state.counters["per_month"] =
      benchmark::Counter(static_cast<double>(MONTHS) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ImportLongTable(benchmark::State& state) {
  for (auto _ : state) {
    const csv::Imported imported = csv::read_flow_csv(long_table());
    benchmark::DoNotOptimize(csv::render_flow_file(imported.years));
  }
  per_month(state);
}
BENCHMARK(BM_ImportLongTable);

void BM_ExportRows(benchmark::State& state, csv::Shape shape) {
  csv::DataFile file;
  for (const csv::FlowYear& year : csv::read_flow_csv(long_table()).years) file.records.push_back({0, year});
  for (auto _ : state) {
    std::string out = csv::header(shape);
    csv::append_rows(out, shape, "data.dat", file);
    benchmark::DoNotOptimize(out);
  }
  per_month(state);
}
BENCHMARK_CAPTURE(BM_ExportRows, long_form, csv::Shape::long_form);
BENCHMARK_CAPTURE(BM_ExportRows, wide_form, csv::Shape::wide_form);

}  // namespace
