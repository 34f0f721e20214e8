// The table of qarlent's subcommands: one line each. A front end in another
// folder declares its Define function in its own header and adds its line.
#include "chart/plot_command.h"
#include "cli/commands.h"
#include "cli/subcommand.h"
#include "csv/command.h"
#include "report/report_command.h"

namespace cli {

const Subcommand SUBCOMMANDS[] = {
    {"combine", "Combine data files with their factors into an answer file", define_combine},
    {"check", "Check data files for every problem before a run", define_check},
    {"export", "Write data or answer files as CSV (long or wide)", csv::define_export},
    {"import", "Write a CSV table as a flow data file", csv::define_import},
    {"plot", "Draw data files as an SVG chart: monthly series, annual totals or a heat map", chart::define_plot},
    {"report", "Write a combination's run report: one printable HTML page with charts", report::define_report},
};
const int SUBCOMMAND_COUNT = static_cast<int>(sizeof SUBCOMMANDS / sizeof SUBCOMMANDS[0]);

}  // namespace cli
