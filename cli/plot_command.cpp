// `qarlent plot`: reads each data file through the core, as a run reads it,
// and writes one chart of the chosen kind through an atomic output.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "atomic/atomic.h"
#include "chart/chart.h"
#include "chart/png.h"
#include "chart/sources.h"
#include "cli/commands.h"
#include "frontend/chart_options.h"
#include "frontend/ending.h"
#include "frontend/exit_status.h"
#include "frontend/messages.h"
#include "frontend/sources.h"
#include "frontend/stats_charts.h"
#include "stats/stats.h"

namespace cli {

using namespace frontend;

namespace {

// The command reads its files once and takes one of two paths by the kind of chart. Monthly,
// annual and heat map charts are drawn from a chart::Series per file; the duration curve, regime
// and envelope are drawn from each file's merged years, the first two by way of stats::compute.
// Both paths end in one string of SVG, which is turned into a PNG if asked and only then written
// through an atomic output. define_plot binds the options and returns the closure that calls
// run_plot, whose return value is the exit status.
constexpr const char* FOOTER =
    "Reads each FILE exactly as a run reads a data file (the same columns, number\n"
    "fields and end of the data; a year held twice is summed, flags are kept as a\n"
    "run keeps them) and draws it, as written (factor 1), in one chart:\n"
    "  monthly   one line per file over the months, flagged months marked (default);\n"
    "            more than 30 years: faint monthly lines under a 12-month mean\n"
    "  annual    one line of annual totals per file, a point for each year (hollow:\n"
    "            a year with a blank month)\n"
    "  heatmap   one file by year and month on a colour scale; blank fields,\n"
    "            months without a finite value and years without a record shown apart\n"
    "  fdc       the flow duration curve of each file: the flow against the per cent\n"
    "            of the time it is exceeded (Weibull plotting position, as in stats)\n"
    "  regime    per month of each file the median over the years with its 25-75\n"
    "            and 5-95 per cent bands; one panel per file\n"
    "  envelope  many files as one band: at each month (--per year: each year's\n"
    "            total) the files' median with their 25-75 and 5-95 per cent bands;\n"
    "            over many decades of months, --per year or --period reads better\n"
    "--log draws the value axis of fdc, regime and envelope logarithmic (values at\n"
    "or below zero are not drawn; a duration curve's legend counts them). The\n"
    "figures are those of 'qarlent stats' (percentiles linear between order\n"
    "statistics, a blank or non-finite value missing, never 0.0); --period limits\n"
    "the years they are of.\n"
    "A year a file does not hold and a blank month (no value written, though a run\n"
    "reads 0.0) are gaps in its line, never a drop to zero; blank months are marked\n"
    "along the foot. The axes span the data; a title or name too long for the\n"
    "drawing is shortened (whole in the document's title). The SVG needs no other\n"
    "file: no script, text in DejaVu Sans, a viewBox to scale. A PNG (-o CHART.png\n"
    "or --format png) is the same drawing, 1920 pixels wide, drawn by rsvg-convert\n"
    "(Debian package librsvg2-bin).\n"
    "\n"
    "Exit status: 0 chart written; 2 usage error; 4 or 8 a data line that a run\n"
    "cannot read; 12 a file that cannot be read or written (or no rsvg-convert\n"
    "for a PNG); no chart is written but on 0.\n"
    "\n"
    "Examples:\n"
    "  qarlent plot gauged_inflow.dat abstraction.dat tributary.dat -o monthly.svg\n"
    "  qarlent plot --kind annual *.dat -o annual.svg\n"
    "  qarlent plot --kind heatmap combined.dat -o - > heatmap.svg\n"
    "  qarlent plot --kind fdc --log gauged.dat combined.dat -o fdc.svg\n"
    "  qarlent plot --kind regime --period 1961-1990 gauged.dat -o regime.svg\n"
    "  qarlent plot --kind envelope --per year scenarios/*.dat -o envelope.png\n"
    "  qarlent plot --ylabel 'Flow (m³/s)' --period 1951-2020 --ymin 0 gauged.dat -o flows.png\n";

// A new kind also needs its name in the option's list of accepted words and in the chain at the
// start of run_plot, where an unmatched name falls through to monthly, and a case in both
// switches. If it is drawn from merged years, it belongs in statistical() too.
enum class Kind { monthly, annual, heatmap, fdc, regime, envelope };

// The kinds drawn from the statistics of each file rather than from its series.
bool statistical(Kind kind) { return kind == Kind::fdc || kind == Kind::regime || kind == Kind::envelope; }

// An empty string means "not given" for title, format, per and years, and run_plot then picks the
// default. `output` has no default here because the option is required.
struct PlotArguments {
  std::vector<std::string> files;
  std::string output;
  std::string kind_name = "monthly";
  std::string title;
  std::string format;  // "svg" or "png"; "" after the output's name
  bool log = false;
  std::string per;  // an envelope's bands at each "month" (default) or "year"
  bool lenient = false;
  ChartArguments chart;
  std::string years;  // --years
};

// A PNG is drawn at two pixels a drawing unit: a 960-unit chart 1920 pixels wide.
constexpr double PNG_ZOOM = 2.0;

// Only `text` is folded to lower case, and only its ASCII letters, so `end` must be given in lower
// case. For "FLOW.PNG" and ".png" the comparison starts at index 8 - 4 = 4 and succeeds.
bool ends_with(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    const char c = text[text.size() - end.size() + i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != end[i]) return false;
  }
  return true;
}

// The statistical kinds take names from the arguments because `series` is empty for them. The heat
// map reads series.front(), so this may be called only after the files are read, when its one
// series exists.
std::string default_title(Kind kind, const std::vector<chart::Series>& series, const PlotArguments& arguments) {
  const size_t files = arguments.files.size();
  switch (kind) {
    case Kind::fdc:
      return files == 1 ? shown_file(arguments.files.front()) + ": flow duration curve" : "Flow duration curves";
    case Kind::regime:
      return files == 1 ? shown_file(arguments.files.front()) + ": monthly regime" : "Monthly regimes";
    case Kind::envelope:
      return std::string(arguments.per == "year" ? "Annual totals" : "Monthly values") + " of " +
             std::to_string(files) + (files == 1 ? " file" : " files");
    case Kind::monthly:
      return "Monthly values";
    case Kind::annual:
      return "Annual totals";
    case Kind::heatmap:
      return series.front().name + " by year and month";
  }
  return "";
}

// Options that do not suit the kind are refused rather than ignored, and all such usage errors are
// settled before a data file is opened. After that the first failure of any sort ends the run
// without a chart.
int run_plot(const PlotArguments& arguments) {
  const Kind kind = arguments.kind_name == "annual"     ? Kind::annual
                    : arguments.kind_name == "heatmap"  ? Kind::heatmap
                    : arguments.kind_name == "fdc"      ? Kind::fdc
                    : arguments.kind_name == "regime"   ? Kind::regime
                    : arguments.kind_name == "envelope" ? Kind::envelope
                                                        : Kind::monthly;
  if (arguments.files.empty()) return usage_error("plot", "no data file given");
  if (arguments.log && !statistical(kind))
    return usage_error("plot",
                       "--log draws the value axis of fdc, regime and envelope charts, not of " + arguments.kind_name);
  if (!arguments.per.empty() && kind != Kind::envelope)
    return usage_error("plot", "--per chooses the bands of an envelope chart (--kind envelope)");
  if (kind == Kind::heatmap && arguments.files.size() != 1)
    return usage_error("plot",
                       "a heat map draws one data file; " + std::to_string(arguments.files.size()) + " were given");
  std::string problem;
  if (!atomic::check_target(arguments.output, problem)) return usage_error("plot", problem);
  // The years are parsed before the chart options because chart_options takes them as an argument.
  flowtable::Years years;
  if (!arguments.years.empty() && !parse_years(arguments.years, years, problem)) return usage_error("plot", problem);
  chart::ChartOptions options;
  if (!chart_options(arguments.chart, options, problem, years)) return usage_error("plot", problem);
  options.log_values = arguments.log;
  // A given format outranks the name: "-o flows.png --format svg" writes SVG. With "-o -" and no
  // format the name has no ending to go by, and the result is SVG.
  const bool png = arguments.format.empty() ? ends_with(arguments.output, ".png") : arguments.format == "png";

  // Standard input is used up by its first reading, so a second "-" would find nothing left.
  if (std::count(arguments.files.begin(), arguments.files.end(), "-") > 1)
    return usage_error("plot", "standard input ('-') can be read only once");

  for (const std::string& file : arguments.files) {
    if (file == "-" ? !atomic::standard_input_open(problem) : !check_data_file(file, problem))
      return failure("plot", problem, EXIT_SERIOUS);
  }
  // Each file read once, and drawn from what the reading kept.
  std::vector<chart::Series> series;
  // For a given kind only one of `merged` and `series` is filled, with one entry per file in the
  // order of the arguments. The loops and titles below rely on that order to pair an entry with
  // its file name.
  std::vector<std::vector<core::MergedYear>> merged;  // the statistical kinds'
  std::vector<std::string> paths;
  for (const std::string& file : arguments.files) paths.push_back(file == "-" ? STANDARD_INPUT_PATH : file);
  // Strict as every front end reads: an error in any file ends the run first.
  ReadInputs inputs = read_inputs(paths, arguments.files, arguments.lenient, false, false, years);
  if (inputs.errors > 0) return Ending("plot", nullptr).refused(inputs.errors, inputs.findings);
  for (size_t i = 0; i < arguments.files.size(); ++i) {
    const std::string& file = arguments.files[i];
    const core::Source source = core::single_factor(paths[i], 1.0f);
    const core::Input& input = inputs.sources[i].input;
    // A copy of the reading's outcome, which the branches below replace with that of their own
    // step. The single test after them thus covers a failed reading as well as a failed
    // conversion, and a file that was not read well skips both branches.
    runtime::Outcome read = inputs.sources[i].outcome;
    if (read.ok() && statistical(kind)) {
      std::vector<core::MergedYear> merged_years;
      read = core::merged_years(input, source, merged_years, years);
      merged.push_back(std::move(merged_years));
    } else if (read.ok()) {
      chart::Series one;
      read = chart::input_series(input, source, one, years);
      one.name = shown_file(file);
      series.push_back(std::move(one));
    }
    if (!read.ok()) return failure("plot", failure_line(read.facts(), shown_file(file)), exit_status(read));
  }
  // Chosen only now because the heat map's default title takes the name from the series that was
  // just read.
  options.title = arguments.title.empty() ? default_title(kind, series, arguments) : arguments.title;
  // The statistics of the period drawn, in calendar years.
  stats::Options period;
  // Taken from the chart's own options, so that the figures and the axes cover the same years.
  period.first = options.first_year;
  period.last = options.last_year;
  std::vector<chart::Curve> curves;
  std::vector<chart::Regime> regimes;
  // The kind is part of the loop's condition, so an envelope does not enter it although `merged`
  // is filled: it is built below from the merged years themselves, and the period reaches it only
  // through `options`.
  for (size_t i = 0; i < merged.size() && (kind == Kind::fdc || kind == Kind::regime); ++i) {
    const stats::FileStatistics statistics = stats::compute(merged[i], period);
    if (kind == Kind::fdc) curves.push_back(duration_curve(shown_file(arguments.files[i]), statistics));
    if (kind == Kind::regime) regimes.push_back(regime(shown_file(arguments.files[i]), statistics));
  }
  std::string drawing;
  switch (kind) {
    case Kind::fdc:
      drawing = chart::duration_curves_svg(curves, options);
      break;
    case Kind::regime:
      drawing = chart::regime_svg(regimes, options);
      break;
    case Kind::envelope:
      drawing = chart::envelope_svg(envelope(merged, arguments.per == "year"), options);
      break;
    case Kind::monthly:
      drawing = chart::monthly_series_svg(series, options);
      break;
    case Kind::annual:
      drawing = chart::annual_totals_svg(series, options);
      break;
    case Kind::heatmap:
      // front() has an element here because a heat map with any number of files other than one was
      // refused at the start.
      drawing = chart::heat_map_svg(series.front(), options);
      break;
  }
  // The conversion comes before the output is opened, so a failing converter ends the run with the
  // output not yet begun. From here on `drawing` holds the bytes to write, whichever format they
  // are in.
  if (png) {
    std::string picture;
    if (!chart::png_from_svg(drawing, PNG_ZOOM, picture, problem)) return failure("plot", problem, EXIT_SERIOUS);
    drawing = std::move(picture);
  }
  // The order matters: commit comes last and is reached only if the output was opened, took all
  // the bytes and the standard streams were found written. The first step that fails leaves its
  // reason in `problem`.
  atomic::Output output;
  if (!output.open(arguments.output, problem) || !output.write(drawing, problem) || !atomic::streams_written(problem) ||
      !output.commit(problem))
    return failure("plot", problem, EXIT_SERIOUS);
  return EXIT_OK;
}

}  // namespace

// The parser fills `arguments` after this function has returned, so the struct is shared with the
// returned closure, which keeps it alive until the chart is drawn.
Run define_plot(CLI::App& command) {
  auto arguments = std::make_shared<PlotArguments>();
  // Not marked as required, since names after "--" are added when the parse is already over;
  // run_plot refuses an empty list itself.
  command.add_option("FILE", arguments->files, "Data files to draw ('--' before a name that starts with '-')");
  // Required, so the parse itself fails without it. It has to stand before any "--", because the
  // parser is not given what follows that mark.
  command.add_option("-o,--output", arguments->output, "The chart to write ('-': standard output); CHART.png: PNG")
      ->required()
      ->type_name("CHART");
  // The check applies only to a value that was given, so the empty default passes and leaves the
  // choice to the output's name.
  command.add_option("-f,--format", arguments->format, "svg or png (default: png for a name ending .png, else svg)")
      ->check(CLI::IsMember({"svg", "png"}))
      ->type_name("FORMAT");
  // These words must match those that run_plot compares with. Since others are refused here, its
  // fallback to monthly is reached only by "monthly" itself.
  command.add_option("-k,--kind", arguments->kind_name, "What to draw (default: monthly)")
      ->check(CLI::IsMember({"monthly", "annual", "heatmap", "fdc", "regime", "envelope"}))
      ->type_name("KIND");
  command.add_flag("--log", arguments->log, "A logarithmic value axis (fdc, regime, envelope)");
  command.add_flag("--lenient", arguments->lenient,
                   "Read every file as the dialogue does: its errors as warnings, the data up to where a run stops");
  command.add_option("--per", arguments->per, "An envelope's bands at each month (default) or year")
      ->check(CLI::IsMember({"month", "year"}))
      ->type_name("STEP");
  command.add_option("-t,--title", arguments->title, "The chart's title (default: after the kind)")->type_name("TEXT");
  add_chart_options(command, arguments->chart);
  add_years_option(command, arguments->years);
  command.footer(std::string(FOOTER) + READING_RULES);
  return [arguments]() { return run_plot(*arguments); };
}

}  // namespace cli
