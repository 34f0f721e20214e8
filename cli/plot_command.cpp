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
#include "frontend/exit_status.h"
#include "frontend/messages.h"
#include "frontend/sources.h"

namespace cli {

using namespace frontend;

namespace {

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
    "  qarlent plot --ylabel 'Flow (m³/s)' --period 1951-2020 --ymin 0 gauged.dat -o flows.png\n";

enum class Kind { monthly, annual, heatmap };

struct PlotArguments {
  std::vector<std::string> files;
  std::string output;
  std::string kind_name = "monthly";
  std::string title;
  std::string format;  // "svg" or "png"; "" after the output's name
  ChartArguments chart;
};

// A PNG is drawn at two pixels a drawing unit: a 960-unit chart 1920 pixels wide.
constexpr double PNG_ZOOM = 2.0;

bool ends_with(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    const char c = text[text.size() - end.size() + i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != end[i]) return false;
  }
  return true;
}

std::string default_title(Kind kind, const std::vector<chart::Series>& series) {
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
  const Kind kind = arguments.kind_name == "annual"    ? Kind::annual
                    : arguments.kind_name == "heatmap" ? Kind::heatmap
                                                       : Kind::monthly;
  if (arguments.files.empty()) return usage_error("plot", "no data file given");
  if (kind == Kind::heatmap && arguments.files.size() != 1)
    return usage_error(
        "plot", "a heat map draws one data file; " + std::to_string(arguments.files.size()) + " were given");
  std::string problem;
  if (!atomic::check_target(arguments.output, problem)) return usage_error("plot", problem);
  chart::ChartOptions options;
  if (!chart_options(arguments.chart, options, problem)) return usage_error("plot", problem);
  const bool png = arguments.format.empty() ? ends_with(arguments.output, ".png") : arguments.format == "png";

  if (std::count(arguments.files.begin(), arguments.files.end(), "-") > 1)
    return usage_error("plot", "standard input ('-') can be read only once");

  for (const std::string& file : arguments.files) {
    if (file == "-" ? !atomic::standard_input_open(problem) : !check_data_file(file, problem))
      return failure("plot", problem, EXIT_SERIOUS);
  }
  // Each file read once, and drawn from what the reading kept.
  std::vector<chart::Series> series;
  for (const std::string& file : arguments.files) {
    const core::Source source = core::single_factor(file == "-" ? STANDARD_INPUT_PATH : file, 1.0f);
    core::Input input;
    chart::Series one;
    runtime::Outcome read = core::read_input(source.path, input);
    if (read.ok()) read = chart::input_series(input, source, one);
    if (!read.ok()) return failure("plot", failure_line(read.facts(), shown_file(file)), exit_status(read));
    one.name = shown_file(file);
    series.push_back(std::move(one));
  }
  options.title = arguments.title.empty() ? default_title(kind, series) : arguments.title;
  std::string drawing;
  switch (kind) {
    case Kind::monthly:
      drawing = chart::monthly_series_svg(series, options);
      break;
    case Kind::annual:
      drawing = chart::annual_totals_svg(series, options);
      break;
    case Kind::heatmap:
      drawing = chart::heat_map_svg(series.front(), options);
      break;
  }
  if (png) {
    std::string picture;
    if (!chart::png_from_svg(drawing, PNG_ZOOM, picture, problem)) return failure("plot", problem, EXIT_SERIOUS);
    drawing = std::move(picture);
  }
  atomic::Output output;
  if (!output.open(arguments.output, problem) || !output.write(drawing, problem) || !atomic::streams_written(problem) ||
      !output.commit(problem))
    return failure("plot", problem, EXIT_SERIOUS);
  return EXIT_OK;
}

}  // namespace

Run define_plot(CLI::App& command) {
  auto arguments = std::make_shared<PlotArguments>();
  command.add_option("FILE", arguments->files, "Data files to draw ('--' before a name that starts with '-')");
  command.add_option("-o,--output", arguments->output, "The chart to write ('-': standard output); CHART.png: PNG")
      ->required()
      ->type_name("CHART");
  command.add_option("-f,--format", arguments->format, "svg or png (default: png for a name ending .png, else svg)")
      ->check(CLI::IsMember({"svg", "png"}))
      ->type_name("FORMAT");
  command.add_option("-k,--kind", arguments->kind_name, "What to draw (default: monthly)")
      ->check(CLI::IsMember({"monthly", "annual", "heatmap"}))
      ->type_name("KIND");
  command.add_option("-t,--title", arguments->title, "The chart's title (default: after the kind)")->type_name("TEXT");
  add_chart_options(command, arguments->chart);
  command.footer(FOOTER);
  return [arguments]() { return run_plot(*arguments); };
}

}  // namespace cli
