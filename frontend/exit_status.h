// The exit statuses of every program but the dialogue, in one table. The
// dialogue's own statuses (the failure levels 4, 8 and 12, the stop message's
// 8) are runtime's; a batch run that a data line or a file operation ends
// keeps that failure's level, so the levels stand here by the same numbers.
#pragma once

#include "runtime/runtime.h"

namespace frontend {

enum ExitStatus : int {
  EXIT_OK = 0,             // done: the output complete, or help or version shown
  EXIT_FINDINGS = 1,       // qarlent-check: warnings only; import: errors in the table
  EXIT_USAGE = 2,          // a usage error: nothing read or written
  EXIT_CHECK_ERRORS = 2,   // qarlent-check: an error in any file (scripts test `[ $? -lt 2 ]`)
  EXIT_WARNING_LEVEL = static_cast<int>(runtime::Severity::warning),  // 4
  EXIT_ERROR_LEVEL = static_cast<int>(runtime::Severity::error),      // 8
  EXIT_SERIOUS = static_cast<int>(runtime::Severity::serious),        // 12: a file that cannot be read or written
};

// The status of a run that `outcome`'s failure ended: its level.
inline int exit_status(const runtime::Outcome& outcome) { return static_cast<int>(outcome.severity()); }

}  // namespace frontend
