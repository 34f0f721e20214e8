// The table of qarlent's subcommands: one line each. A new subcommand adds
// its definition to cli/commands.h and its line here.
#include "cli/commands.h"
#include "cli/subcommand.h"

namespace cli {

const Subcommand SUBCOMMANDS[] = {
    {"combine", "Combine data files with their factors into an answer file", define_combine},
    {"batch", "Run many combinations from one CSV manifest, on every core", define_batch},
    {"check", "Check data files for every problem before a run", nullptr, check_subcommand},
    {"export", "Write data or answer files as CSV (long or wide)", define_export},
    {"import", "Write a CSV table as a flow data file", define_import},
    {"plot", "Draw data files as an SVG chart: their monthly series, annual totals, heat map or statistics",
     define_plot},
    {"report", "Write a combination's run report: one printable HTML page with charts", define_report},
    {"stats", "Monthly and annual statistics and the flow duration curve of data files", define_stats},
};
const int SUBCOMMAND_COUNT = static_cast<int>(sizeof SUBCOMMANDS / sizeof SUBCOMMANDS[0]);

}  // namespace cli
