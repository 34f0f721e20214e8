// Inside the files module: the entry points of the vector paths, each
// built for its processor level in a source file of its own. Call one only
// when fast::runs() says its path runs.
#pragma once

#include <cstddef>

namespace files::records::fast {

// The twelve value fields and flags of a data line from column 10 on (96
// bytes): the read of Readers::read_record without the year. Stores into
// `flow` and `codes` and returns true, or returns false storing nothing.
bool read_values_sse2(const char* first_field, float* flow, char* codes);
bool read_values_avx2(const char* first_field, float* flow, char* codes);

// Readers::free_of_line_ends with 128-bit and with 256-bit vectors.
bool free_of_line_ends_sse2(const char* bytes, size_t length);
bool free_of_line_ends_avx2(const char* bytes, size_t length);

}  // namespace files::records::fast
