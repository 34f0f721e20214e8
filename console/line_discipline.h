// The parts of standard output's line discipline that the replies use.
// Internal to the console.
#pragma once

#include "runtime/runtime.h"

namespace console::discipline {

// Every console operation calls this first: at the first use of the console
// it registers finish() as the ending's second step.
void start();

// Before a reply line is read: writes the line end still owed when standard
// input and standard output are both interactive consoles; writes out what
// standard output holds when only standard input is one.
runtime::Outcome before_reply_read();

}  // namespace console::discipline
