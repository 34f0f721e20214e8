// Standard input and standard output at the descriptor level, both in text
// mode (LF written as CR LF, CR LF read as one line end). Internal to the
// console: the line discipline and the replies are built on these calls.
#pragma once

#include <cstddef>

#include "runtime/runtime.h"

namespace console::streams {

// True when standard output is an interactive console. Decided at the first
// call that needs it and kept for the run.
bool output_is_terminal();

// Writes `length` bytes to standard output, each LF as CR LF. On an
// interactive console the bytes go out at once, in one system write;
// otherwise they gather in the 8192-byte block buffer, which is written out
// whenever it is full. A failed write is returned, and from then on every
// write is dropped.
runtime::Outcome write_text(const char* bytes, size_t length);

// Writes out what the block buffer holds.
runtime::Outcome write_out();

// True when standard input is an interactive console; decided at first use.
bool input_is_terminal();

enum class LineRead { line, unreadable, failed };

// Reads one line of standard input up to and including its line end, stores
// its first `capacity` characters (the line end excluded) in `buffer`, sets
// `length` to their number and discards the rest of the line. A last line
// without a line end is a complete line. Unreadable when a read fails for a
// reason other than the end of input; nothing is stored then. The end of
// input before any character of the line is the failure (serious error),
// and so is the hundredth failed read in a row.
LineRead read_line(char* buffer, size_t capacity, size_t& length, runtime::Outcome& failure);

// True when `fd` is an interactive console (a terminal).
bool is_terminal(int fd);

// Forgets both streams' kinds, buffers and states, and uses these
// descriptors from now on.
void reset_output(int output_fd);
void reset_input(int input_fd);

}  // namespace console::streams
