// The chart options that plot and report share: the value axis's name
// (units), the period drawn and the value axis's minimum, as parsed and as
// the chart library takes them.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "chart/chart.h"
#include "flowtable/flowtable.h"

namespace frontend {

struct ChartArguments {
  std::string value_label;  // --ylabel
  std::string period;       // --period FIRST-LAST, "" for every year
  std::string value_min;    // --ymin, "" for none
};

// Adds --ylabel, --period and --ymin to `command`, bound to `arguments`,
// which must outlive the parse.
void add_chart_options(CLI::App& command, ChartArguments& arguments);

// The parsed options as the chart library takes them (the title is left as
// it is), --period within the run's `years`. False with a one-line
// `problem` naming the option: a usage error.
bool chart_options(const ChartArguments& arguments, chart::ChartOptions& options, std::string& problem,
                   flowtable::Years years = {});

}  // namespace frontend
