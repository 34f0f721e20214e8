// The subcommands `qarlent export` and `qarlent import`, for the table of
// qarlent's subcommands.
#pragma once

#include "cli/subcommand.h"

namespace csv {

// `qarlent export FILE... [--wide] [-o OUT]`: data or answer files as CSV.
cli::Run define_export(CLI::App& command);

// `qarlent import IN.csv [-o OUT.dat]`: a CSV table as a flow file.
cli::Run define_import(CLI::App& command);

}  // namespace csv
