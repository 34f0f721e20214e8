// The start and the end of every batch program (qarlent-cli, qarlent-check):
// the signal dispositions and the standard streams are the program's
// business, so only the programs' main() calls these; no library changes a
// signal disposition.
#pragma once

#include <string_view>

namespace atomic {

// Called first in main():
// - SIGPIPE and SIGXFSZ are ignored, so that a write to a pipe whose reader
//   has gone, or past the file size limit, fails (EPIPE, EFBIG) and is
//   reported with status 12 instead of ending the process.
// - SIGINT, SIGTERM and SIGHUP, unless the program was started with them
//   ignored, are caught: the handler removes the outputs' named temporaries
//   (remove_temporaries()) and ends the process by the same signal.
// - A descriptor 0, 1 or 2 that is closed is filled with a placeholder that
//   every read and write refuses (EBADF), so that no file opened later
//   takes its place and "-" is known to be closed (standard_input_open()).
// - stdout and stderr write through calls that are retried when a signal
//   interrupts them and continued when short; stdout is buffered (by
//   lines on a terminal), stderr not.
void start_program();

// Called with main()'s status at its end: flushes standard output and
// standard error; when a write to standard output failed, the status
// becomes at least OUTPUT_FAILED, after (when `status` was 0) one line
// naming `program` and the error on standard error.
int finish_program(std::string_view program, int status);

}  // namespace atomic
