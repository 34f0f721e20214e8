// Every subcommand of `qarlent`, one definition each, for the table of
// cli/command_table.cpp. Each command's code sits in its own file here:
// it parses, calls the libraries below, prints.
#pragma once

#include <cstdio>
#include <string_view>

#include "cli/subcommand.h"

namespace cli {

// `qarlent combine -o ANSWER SOURCE...` (combine_command.cpp).
Run define_combine(CLI::App& command);

// `qarlent batch MANIFEST [-j N] [--json | --csv] [-o SUMMARY]` (batch_command.cpp).
Run define_batch(CLI::App& command);

// `qarlent export FILE... [--wide] [-o OUT]` and `qarlent import IN.csv
// [-o OUT.dat]` (csv_commands.cpp).
Run define_export(CLI::App& command);
Run define_import(CLI::App& command);

// `qarlent plot FILE... -o CHART.svg` (plot_command.cpp).
Run define_plot(CLI::App& command);

// `qarlent report -o REPORT.html SOURCE...` (report_command.cpp).
Run define_report(CLI::App& command);

// `qarlent stats FILE... [--csv | --json] [-o OUT]` (stats_command.cpp).
Run define_stats(CLI::App& command);

// The checker (check_command.cpp), as the program qarlent-check and as
// `qarlent check`: `program` is the name its messages and help use,
// `argv[0]` is skipped. Findings, summaries, help and version go to `out`,
// usage errors to `err`. Returns 0 nothing found, 1 warnings only, 2 an
// error in any file or a usage error.
int run_check(std::string_view program, int argc, char** argv, std::FILE* out, std::FILE* err);

// `qarlent check FILE...`: run_check as "qarlent check".
int check_subcommand(int argc, char** argv);

}  // namespace cli
