// Inside the files module: the fast readers of data lines, one set per
// processor feature level, and the one place that chooses among them.
// Every fast reader gives the same bits as the general field readers (the
// tests prove it on every path); the build switch QARLENT_FAST_PATH caps
// which paths are built, and the environment variable of the same name
// can lower the choice at start-up.
#pragma once

#include <cstddef>

#include "files/records/records.h"
#include "flowtable/flowtable.h"

namespace files::records::fast {

// Ordered from none to the fastest; a processor that runs one runs those below it.
enum class Path {
  off,     // the general field readers only
  scalar,  // one field at a time in 64-bit words, on any processor
  sse2,    // two fields at a time in 128-bit vectors (every x86-64)
  avx2,    // four fields at a time in 256-bit vectors
};
inline constexpr Path EVERY_PATH[] = {Path::off, Path::scalar, Path::sse2, Path::avx2};

// "off", "scalar", "sse2" or "avx2".
const char* name(Path path);

// Whether this build has `path` and this processor runs it.
bool runs(Path path);

struct Readers {
  Path path = Path::off;
  // Reads a data line of at least RECORD_COLUMNS bytes when its year reads
  // without a fault and every value field is of a fixed-decimal shape:
  // blanks, then at most one "-" or "+", then digits with at most one
  // point ("  12.34", " -1.5", "+123.456", "   1234", "     .5", blanks
  // alone). Fills the record exactly as the general field readers would,
  // bit for bit, and returns true; returns false, changing nothing, for
  // any other line. Null on the off path.
  bool (*read_record)(const char* columns, flowtable::RecordBuffer& record) = nullptr;
  // Whether the `length` bytes at `bytes` (at least 32) hold neither CR
  // nor LF. Null where the line reader's own scan is as fast.
  bool (*free_of_line_ends)(const char* bytes, size_t length) = nullptr;
  // Whether whole data lines that miss the shapes above may still be read
  // field by field with the fast field readers (not on the off path).
  bool fast_fields = false;
};

// The readers of `path`; call only when runs(path).
Readers readers_of(Path path);

// The path chosen at start-up, once: the fastest one that runs, unless the
// environment variable QARLENT_FAST_PATH names a slower one.
const Readers& chosen();

// records::parse_record on the readers of a path other than the chosen one.
LineProblem parse_record(const Readers& readers, const char* line, size_t length, flowtable::RecordBuffer& record);

}  // namespace files::records::fast
