// The line reader on realistic data lines (CR LF, 107 bytes) from a file in
// the page cache, and the whole record read of stream 15 on the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/sample_data.h"
#include "files/records/records.h"
#include "files/streams/streams.h"

namespace {

// A temporary file of realistic lines, removed at exit.
class SampleFile {
 public:
  explicit SampleFile(size_t bytes) {
    char name[] = "/tmp/qarlent-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    path_ = name;
    std::vector<char> data(bytes);
    bench::Random random;
    lines_ = bench::make_lines(random, data.data(), data.size());
    if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
    ::close(fd);
  }
  ~SampleFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }
  size_t lines() const { return lines_; }

 private:
  std::string path_;
  size_t lines_ = 0;
};

const SampleFile& sample() {
  static const SampleFile file(150 * 1000 * bench::LINE_BYTES);  // 16 MB
  return file;
}

void per_line(benchmark::State& state, size_t lines) {
  const auto total = static_cast<double>(lines) * static_cast<double>(state.iterations());
  state.counters["per_line"] = benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(lines * bench::LINE_BYTES) * state.iterations());
}

// The floor under both: the reads alone, into a buffer of the reader's size.
void BM_ReadOnly(benchmark::State& state) {
  const int fd = ::open(sample().path().c_str(), O_RDONLY);
  std::vector<char> buffer(files::records::LineReader::buffer_size);
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
  }
  ::close(fd);
  per_line(state, sample().lines());
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond);

void BM_LineReader(benchmark::State& state) {
  const int fd = ::open(sample().path().c_str(), O_RDONLY);
  const auto reader = std::make_unique<files::records::LineReader>();
  size_t lines = 0;
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    reader->attach(fd);
    files::records::DataLine line;
    lines = 0;
    while (reader->next(line) == files::records::LineReader::Next::line) {
      benchmark::DoNotOptimize(line.text);
      ++lines;
    }
  }
  ::close(fd);
  if (lines != sample().lines()) state.SkipWithError("wrong line count");
  per_line(state, lines);
}
BENCHMARK(BM_LineReader)->Unit(benchmark::kMillisecond);

// Opening, every record read (lines cut and parsed) and closing on stream 15.
void BM_ReadRecords(benchmark::State& state) {
  files::streams::Text50 name;
  std::memset(name.bytes, ' ', sizeof name.bytes);
  std::memcpy(name.bytes, sample().path().data(), sample().path().size());
  flowtable::RecordBuffer record;
  size_t lines = 0;
  for (auto _ : state) {
    if (!files::streams::open_data_file(name)) std::abort();
    lines = 0;
    runtime::Outcome failure;
    while (files::streams::read_record(record, failure) == files::records::RecordScanner::Step::record) ++lines;
    if (!failure.ok() || !files::streams::close_data_file().ok()) std::abort();
    benchmark::DoNotOptimize(record);
  }
  if (lines != sample().lines()) state.SkipWithError("wrong record count");
  per_line(state, lines);
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

}  // namespace
