// `qarlent plot`: reads each data file through the core, as a run reads it,
// and writes one chart of the chosen kind through an atomic output.
#include "chart/plot_command.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "atomic/atomic.h"
#include "chart/chart.h"
#include "chart/sources.h"
#include "cli/cli.h"
#include "cli/combine.h"

namespace chart {
namespace {

// Binds the plot options to a command and, when the returned function is called, reads the named
// files into series and writes one SVG. The parser fills the bound values between those two steps,
// and run_plot works from them. Usage checks come first, then the files are read in the order
// given, the chart is built in memory, and the output is opened last. The first failure ends the
// run, so a file that fails to read leaves the output unopened.
constexpr const char* FOOTER =
    "Reads each FILE exactly as a run reads a data file (the same columns, number\n"
    "fields and end of the data; a year held twice is summed, flags are kept as a\n"
    "run keeps them) and draws it, as written (factor 1), in one SVG chart:\n"
    "  monthly   one line per file over the months, flagged months marked (default)\n"
    "  annual    one line of annual totals per file, a point for each year\n"
    "  heatmap   one file by year and month on a colour scale; blank fields,\n"
    "            months without a finite value and years without a record shown apart\n"
    "A year a file does not hold is a gap in its line, never a drop to zero. The\n"
    "chart needs no other file: no script, no external font, a viewBox to scale.\n"
    "\n"
    "Exit status: 0 chart written; 2 usage error; otherwise the level of the\n"
    "failure that a run would end with on the same file (4, 8 or 12), and no chart.\n"
    "\n"
    "Examples:\n"
    "  qarlent plot gauged_inflow.dat abstraction.dat tributary.dat -o monthly.svg\n"
    "  qarlent plot --kind annual *.dat -o annual.svg\n"
    "  qarlent plot --kind heatmap combined.dat -o - > heatmap.svg\n";

constexpr int WRITE_FAILED = 12;  // as a run whose answer file cannot be written, or standard input read

enum class Kind { monthly, annual, heatmap };

struct PlotArguments {
  std::vector<std::string> files;
  std::string output;
  std::string kind_name = "monthly";
  std::string title;
};

// The heat map case takes the first series, so it needs a non-empty vector; run_plot ensures that
// by refusing any file count but one. For flow.dat the title is "flow.dat by year and month".
std::string default_title(Kind kind, const std::vector<Series>& series) {
  switch (kind) {
    case Kind::monthly:
      return "Monthly values";
    case Kind::annual:
      return "Annual totals";
    case Kind::heatmap:
      return series.front().name + " by year and month";
  }
  return "";
}

int run_plot(const PlotArguments& arguments) {
  // Any name but the two tested falls to monthly; the membership check on the option keeps out
  // unknown names.
  const Kind kind = arguments.kind_name == "annual"    ? Kind::annual
                    : arguments.kind_name == "heatmap" ? Kind::heatmap
                                                       : Kind::monthly;
  if (arguments.files.empty()) return cli::usage_error("plot", "no data file given");
  if (kind == Kind::heatmap && arguments.files.size() != 1)
    return cli::usage_error(
        "plot", "a heat map draws one data file; " + std::to_string(arguments.files.size()) + " were given");
  std::string problem;
  if (!atomic::check_target(arguments.output, problem)) return cli::usage_error("plot", problem);

  // The stream is used up by its first reading, so "a.dat - -" counts two and is refused before
  // any file is read.
  if (std::count(arguments.files.begin(), arguments.files.end(), "-") > 1)
    return cli::usage_error("plot", "standard input ('-') can be read only once");

  std::vector<Series> series;
  KeptInput kept;
  for (const std::string& file : arguments.files) {
    const bool standard_input = file == "-";
    // Standard input has to be kept before its path is asked for below, since the reader is given
    // a path for every source.
    if (standard_input && !kept.keep(problem)) return cli::failure("plot", problem, WRITE_FAILED);
    Series one;
    files::records::ScanFacts facts;
    runtime::Outcome read = read_series(core::single_factor(standard_input ? kept.path() : file, 1.0f), one, facts);
    const std::string shown = standard_input ? "standard input" : file;
    if (!read.ok()) {
      // Passes on the read's own severity as the level, while WRITE_FAILED serves the steps that
      // report only a text.
      return cli::failure("plot", cli::failure_line(read.facts(), shown), static_cast<int>(read.severity()));
    }
    one.name = shown;
    series.push_back(std::move(one));
  }
  // Chosen after the reading because the heat map's default needs a series name; a title given as
  // empty text also gets the default.
  const std::string title = arguments.title.empty() ? default_title(kind, series) : arguments.title;
  std::string svg;
  switch (kind) {
    case Kind::monthly:
      svg = monthly_series_svg(series, title);
      break;
    case Kind::annual:
      svg = annual_totals_svg(series, title);
      break;
    case Kind::heatmap:
      svg = heat_map_svg(series.front(), title);
      break;
  }
  atomic::Output output;
  // The short-circuit fixes the order: a failure at one step skips the rest, so commit is reached
  // only after the whole SVG was written and the stream check passed.
  if (!output.open(arguments.output, problem) || !output.write(svg, problem) || !atomic::streams_written(problem) ||
      !output.commit(problem))
    return cli::failure("plot", problem, WRITE_FAILED);
  return cli::EXIT_OK;
}

}  // namespace

cli::Run define_plot(CLI::App& command) {
  // The options refer to these fields without owning them, and the returned lambda holds the
  // pointer that keeps them alive. The caller must therefore keep that function until parsing is
  // done.
  auto arguments = std::make_shared<PlotArguments>();
  command.add_option("FILE", arguments->files, "Data files to draw ('--' before a name that starts with '-')");
  command.add_option("-o,--output", arguments->output, "The SVG file to write ('-': standard output)")
      ->required()
      ->type_name("CHART");
  command.add_option("-k,--kind", arguments->kind_name, "What to draw (default: monthly)")
      ->check(CLI::IsMember({"monthly", "annual", "heatmap"}))
      ->type_name("KIND");
  command.add_option("-t,--title", arguments->title, "The chart's title (default: after the kind)")->type_name("TEXT");
  command.footer(FOOTER);
  return [arguments]() { return run_plot(*arguments); };
}

}  // namespace chart
