// The subcommands that live in this folder: combine and check.
#pragma once

#include "cli/subcommand.h"

namespace cli {

// `qarlent combine -o ANSWER SOURCE...` (its options: cli/combine.h).
Run define_combine(CLI::App& command);

// `qarlent check FILE...`: qarlent-check's checks, findings and statuses.
Run define_check(CLI::App& command);

}  // namespace cli
