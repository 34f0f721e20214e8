// The value conversion, ns per field: the fast reader of the common shapes,
// the general reader on the same fields, and one whole data line, also on
// each fast path and field shape.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/sample_data.h"
#include "files/records/fast_paths.h"
#include "files/records/fields_internal.h"  // the two readers apart, to time each
#include "files/records/records.h"

namespace {

constexpr size_t FIELDS = 1 << 16;

// Realistic value fields, 8 bytes apart as in a data line (value and flag).
const std::vector<char>& sample_fields() {
  static const std::vector<char> fields = [] {
    std::vector<char> bytes(FIELDS * 8, ' ');
    bench::Random random;
    for (size_t i = 0; i < FIELDS; ++i) bench::make_value(random, bytes.data() + 8 * i);
    return bytes;
  }();
  return fields;
}

void per_field(benchmark::State& state, size_t count) {
  state.counters["per_field"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// read_fixed_field as data lines use it: the fast reader, else the general one.
void BM_ValueField(benchmark::State& state) {
  const char* fields = sample_fields().data();
  for (auto _ : state) {
    for (size_t i = 0; i < FIELDS; ++i) {
      float value;
      files::records::read_fixed_field(fields + 8 * i, files::records::VALUE_WIDTH, 2, value);
      benchmark::DoNotOptimize(value);
    }
  }
  per_field(state, FIELDS);
}
BENCHMARK(BM_ValueField);

// The general reader alone on the same fields.
void BM_ValueFieldGeneral(benchmark::State& state) {
  const char* fields = sample_fields().data();
  for (auto _ : state) {
    for (size_t i = 0; i < FIELDS; ++i) {
      float value;
      files::records::fields::read_fixed_general(fields + 8 * i, files::records::VALUE_WIDTH, 2, value);
      benchmark::DoNotOptimize(value);
    }
  }
  per_field(state, FIELDS);
}
BENCHMARK(BM_ValueFieldGeneral);

// One data line into the record buffer: the year and twelve values and flags.
void BM_ParseRecord(benchmark::State& state) {
  constexpr size_t LINES = 4096;
  static const std::vector<char> lines = [] {
    std::vector<char> bytes(LINES * bench::LINE_BYTES);
    bench::Random random;
    bench::make_lines(random, bytes.data(), bytes.size());
    return bytes;
  }();
  flowtable::RecordBuffer record;
  for (auto _ : state) {
    for (size_t i = 0; i < LINES; ++i) {
      files::records::parse_record(lines.data() + i * bench::LINE_BYTES, files::records::RECORD_COLUMNS, record);
      benchmark::DoNotOptimize(record);
    }
  }
  state.counters["per_line"] = benchmark::Counter(static_cast<double>(LINES) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseRecord);

// One data line on each fast path (first argument: off, scalar, sse2,
// avx2) for each shape of the value fields (second argument, the order of
// bench::Shape: sample, point0 ... point4, implied, mixed).
void BM_ParseRecordOnPath(benchmark::State& state) {
  namespace fast = files::records::fast;
  const auto path = static_cast<fast::Path>(state.range(0));
  const auto shape = static_cast<bench::Shape>(state.range(1));
  if (!fast::runs(path)) {
    state.SkipWithError("this path does not run here");
    return;
  }
  constexpr size_t LINES = 4096;
  std::vector<char> lines(LINES * bench::LINE_BYTES);
  bench::Random random;
  bench::make_lines(random, lines.data(), lines.size(), shape);
  const fast::Readers readers = fast::readers_of(path);
  flowtable::RecordBuffer record;
  for (auto _ : state) {
    for (size_t i = 0; i < LINES; ++i) {
      fast::parse_record(readers, lines.data() + i * bench::LINE_BYTES, files::records::RECORD_COLUMNS, record);
      benchmark::DoNotOptimize(record);
    }
  }
  state.counters["per_line"] = benchmark::Counter(static_cast<double>(LINES) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseRecordOnPath)->ArgsProduct({{0, 1, 2, 3}, {0, 2, 4, 7}})->ArgNames({"path", "shape"});

}  // namespace
