// qarlent-bench-data: writes the data files for bench/run.sh.
//   qarlent-bench-data [--shape=SHAPE] OUTPUT BYTES [SEED [COUNT]]
// BYTES is rounded up to whole lines; the same seed gives the same file.
// With COUNT, writes COUNT files OUTPUT0001 ... each from its own seed.
// SHAPE is how the values are written (sample_data.h): sample (the
// default), point0 ... point4, implied or mixed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/sample_data.h"

namespace {

bool write_file(const std::string& name, unsigned long long wanted, uint64_t seed, bench::Shape shape) {
  bench::Random random{seed};
  std::FILE* out = std::fopen(name.c_str(), "wb");
  if (out == nullptr) {
    std::perror(name.c_str());
    return false;
  }
  // A whole number of 150-year cycles per chunk, so every chunk starts at 1901.
  constexpr size_t CHUNK_LINES = 65 * 150;
  static char chunk[CHUNK_LINES * bench::LINE_BYTES];
  unsigned long long written = 0;
  bool ok = true;
  while (ok && written < wanted) {
    unsigned long long lines = (wanted - written + bench::LINE_BYTES - 1) / bench::LINE_BYTES;
    if (lines > CHUNK_LINES) lines = CHUNK_LINES;
    const size_t bytes = static_cast<size_t>(lines) * bench::LINE_BYTES;
    bench::make_lines(random, chunk, bytes, shape);
    ok = std::fwrite(chunk, 1, bytes, out) == bytes;
    written += bytes;
  }
  ok = std::fclose(out) == 0 && ok;
  if (!ok) std::perror(name.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Shape shape = bench::Shape::sample;
  if (argc > 1 && std::strncmp(argv[1], "--shape=", 8) == 0) {
    if (!bench::shape_named(argv[1] + 8, shape)) {
      std::fprintf(stderr, "%s: unknown shape '%s'\n", argv[0], argv[1] + 8);
      return 2;
    }
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s [--shape=SHAPE] OUTPUT BYTES [SEED [COUNT]]\n", argv[0]);
    return 2;
  }
  const unsigned long long wanted = std::strtoull(argv[2], nullptr, 10);
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  if (argc <= 4) return write_file(argv[1], wanted, seed, shape) ? 0 : 1;
  const long count = std::strtol(argv[4], nullptr, 10);
  for (long i = 1; i <= count; ++i) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%04ld", i);
    if (!write_file(std::string(argv[1]) + suffix, wanted, seed + static_cast<uint64_t>(i), shape)) return 1;
  }
  return 0;
}
