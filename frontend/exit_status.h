// The exit statuses of every program but the dialogue, in one table. The
// dialogue's own statuses (the failure levels 4, 8 and 12, the stop message's
// 8) are runtime's; a batch run that a data line or a file operation ends
// keeps that failure's level, so the levels stand here by the same numbers.
#pragma once

#include "runtime/runtime.h"

namespace frontend {

enum ExitStatus : int {
  EXIT_OK = 0,  // done: the output complete, or help or version shown
  // Errors in an input (a table that import cannot take), or an answer with
  // a value its columns cannot hold: nothing written. qarlent-check:
  // warnings only.
  EXIT_FINDINGS = 1,
  EXIT_USAGE = 2,         // a usage error: nothing read or written
  EXIT_CHECK_ERRORS = 2,  // qarlent-check: an error in any file (scripts test `[ $? -lt 2 ]`)
  // 4 and 8: a data line that a run cannot read ended it, at the level the
  // dialogue gives the same line.
  EXIT_WARNING_LEVEL = static_cast<int>(runtime::LegacyLevel::warning),
  EXIT_ERROR_LEVEL = static_cast<int>(runtime::LegacyLevel::error),
  // 12: an input that cannot be found or read, an output that cannot be
  // written, a file operation that failed.
  EXIT_SERIOUS = static_cast<int>(runtime::LegacyLevel::serious),
};

// The status of a run that `outcome`'s failure ended: its level.
inline int exit_status(const runtime::Outcome& outcome) { return static_cast<int>(outcome.level()); }

}  // namespace frontend
