// `qarlent plot FILE... -o CHART.svg`: data files drawn as one SVG chart.
#pragma once

#include "cli/subcommand.h"

namespace chart {

// Adds plot's options to `command` and returns the function that runs it.
cli::Run define_plot(CLI::App& command);

}  // namespace chart
