// Inside the files module: data lines read with 256-bit vectors on the
// processors that have them, the line-end scan and the common record shape.
// Shared by line_reader.cpp, record.cpp and their tests only.
#pragma once

#include <cstddef>

#include "flowtable/flowtable.h"

namespace files::records::wide {

// Whether this processor runs the wide reader (256-bit integer vectors).
bool available();

// Whether the `length` bytes at `bytes` hold neither CR nor LF. Needs a
// length of at least 32; call only when available().
bool free_of_line_ends(const char* bytes, size_t length);

// Reads a data line of at least RECORD_COLUMNS bytes when its year is an
// integer field that reads without a fault and every value field is of the
// common shape: blanks, then at most one "-", then digits, with either no
// point (two implied decimals) or one point in the field's fifth column
// (two decimals written), such as "  12.34", " -12.50", "   1234" or blanks
// alone. Fills the record buffer exactly as the field readers would (bit
// for bit) and returns true; returns false, changing nothing, for any other
// line. Call only when available().
bool read_record(const char* columns, flowtable::RecordBuffer& record);

}  // namespace files::records::wide
