// `qarlent report -o REPORT.html SOURCE...`: the run report of a
// combination given as to `qarlent combine`.
#pragma once

#include "cli/subcommand.h"

namespace report {

// Adds report's options (combine's SOURCE arguments and choices, -o, -t)
// to `command` and returns the function that runs it.
cli::Run define_report(CLI::App& command);

}  // namespace report
