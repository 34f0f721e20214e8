// The chart options of plot and report.
#include "frontend/chart_options.h"

#include <cmath>

#include "frontend/factor.h"
#include "frontend/messages.h"
#include "frontend/sources.h"

namespace frontend {

// Registers the shared chart options as plain text, then turns that text into chart settings, so
// that a bad value becomes a one-line problem naming its option. Empty text means not given and
// leaves the setting in options as it was.
void add_chart_options(CLI::App& command, ChartArguments& arguments) {
  command.add_option("--ylabel", arguments.value_label, "The value axis's name, units included (m³/s)")
      ->type_name("TEXT");
  command.add_option("--period", arguments.period, "Draw only the years FIRST to LAST (1951-2020)")
      ->type_name("FIRST-LAST");
  command.add_option("--ymin", arguments.value_min, "The value axis starts at VALUE (not at the lowest value or 0)")
      ->type_name("VALUE");
}

bool chart_options(const ChartArguments& arguments, chart::ChartOptions& options, std::string& problem,
                   flowtable::Years years) {
  options.value_label = arguments.value_label;
  if (!arguments.period.empty()) {
    // The bounds go in as last, then first.
    if (!parse_period(arguments.period, options.first_year, options.last_year, problem, years.last, years.first)) {
      problem = "--period: " + problem;
      return false;
    }
  }
  if (!arguments.value_min.empty()) {
    // A number as a factor is read: one value, a point as decimal mark.
    float minimum = 0.0f;
    // The finite check runs only after a successful parse, and its message replaces the parser's
    // own.
    if (!parse_factor(arguments.value_min, minimum, problem) || !std::isfinite(minimum)) {
      problem = "--ymin: " + quote(arguments.value_min) + " is not a finite number";
      return false;
    }
    // Widened from binary32, so 0.1 arrives as about 0.100000001.
    options.value_min = static_cast<double>(minimum);
  }
  return true;
}

}  // namespace frontend
