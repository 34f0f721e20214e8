// `qarlent stats`: reads each data file through the core, as a run reads
// and merges it, and writes its statistics as a table, CSV or JSON through
// an atomic output.
#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "atomic/atomic.h"
#include "cli/commands.h"
#include "core/core.h"
#include "frontend/ending.h"
#include "frontend/exit_status.h"
#include "frontend/messages.h"
#include "frontend/sources.h"
#include "stats/stats.h"

namespace cli {

using namespace frontend;

namespace {

// Printed below the option list by define_stats, which joins READING_RULES directly behind it, so
// the closing newline here is what separates the two texts.
constexpr const char* FOOTER =
    "Reads each FILE exactly as a run reads a data file (the same columns, number\n"
    "fields and end of the data; a year held twice counts once, its values summed\n"
    "as a run merges them, with a warning) and writes, for each file:\n"
    "  per month   n, mean, sd (n-1), min, min_year, max, max_year and the\n"
    "              percentiles p5 p10 p25 p50 p75 p90 p95 (linear between order\n"
    "              statistics)\n"
    "  per year    the total of the twelve months (calendar years, or water years\n"
    "              from --year-start, named by the year they end in); a year with\n"
    "              a missing month has no total and is incomplete; the same\n"
    "              figures over the totals\n"
    "  duration    the flows exceeded 1 5 10 20 30 50 70 80 90 95 99 per cent of\n"
    "              the time (Q1..Q99), every value ranked at i/(n+1), linear in\n"
    "              the probability between points, the end value beyond them\n"
    "A blank value field, a year without a record and a value that is not finite\n"
    "are missing, never 0.0; each figure gives the n it is based on. Arithmetic\n"
    "in double precision from the single-precision values; numbers printed as\n"
    "the shortest decimal that reads back to the same double.\n"
    "\n"
    "Exit status: 0 written; 2 usage error; otherwise the level of the failure\n"
    "that a run would end with on the same file (4, 8 or 12), and nothing written.\n"
    "\n"
    "Examples:\n"
    "  qarlent stats gauged_inflow.dat\n"
    "  qarlent stats --year-start 10 --json gauged_inflow.dat tributary.dat -o stats.json\n"
    "  qarlent combine -o - gauged_inflow.dat abstraction.dat=-1 | qarlent stats --csv -\n";

// Filled by CLI11 through the references that define_stats binds, then read by run_stats. The
// initial values are the defaults for options left out; an empty `period` or `years` counts as not
// given.
struct StatsArguments {
  std::vector<std::string> files;
  std::string output = std::string(atomic::STANDARD_OUTPUT);
  int year_start = 1;
  std::string period;
  bool csv = false;
  bool json = false;
  bool curve = false;
  bool lenient = false;
  std::string years;  // --years
};

// Works in stages, each of which can end the run: arguments, output target, presence of the
// inputs, reading, merging and computing. The output is opened only once the whole text is in
// memory, so a failure in an earlier stage returns before it is opened.
int run_stats(const StatsArguments& arguments) {
  // With --json a failure is one JSON object too, on standard output.
  const Ending ending("stats", arguments.json ? stdout : nullptr);
  // FILE is not marked as required in define_stats, so an empty list gets through the parser and
  // is refused here.
  if (arguments.files.empty()) return ending.usage("no data file given");
  if (arguments.csv && arguments.json) return ending.usage("--csv and --json exclude each other");
  // `first` and `last` keep the defaults of stats::Options unless --period is given.
  stats::Options options;
  options.year_start = arguments.year_start;
  std::string problem;
  flowtable::Years years;
  // Comes before --period because the period's limits are taken from `years`. With --year-start 10
  // and a last year of 2020, the upper limit handed to parse_period is 2021; with --year-start 1
  // it stays 2020.
  if (!arguments.years.empty() && !parse_years(arguments.years, years, problem)) return usage_error("stats", problem);
  // Water years that start after January end in the year after the last calendar year.
  if (!arguments.period.empty() && !parse_period(arguments.period, options.first, options.last, problem,
                                                 years.last + (arguments.year_start > 1 ? 1 : 0), years.first))
    return ending.usage("--period: " + problem);
  if (!atomic::check_target(arguments.output, problem)) return ending.usage(problem);
  // The first read would use up the stream and leave nothing for a second '-'.
  if (std::count(arguments.files.begin(), arguments.files.end(), "-") > 1)
    return ending.usage("standard input ('-') can be read only once");

  // A pass over all names before any content is read: the first file that fails its check ends the
  // run, even when the files ahead of it are fine.
  for (const std::string& file : arguments.files) {
    if (file == "-" ? !atomic::standard_input_open(problem) : !check_data_file(file, problem))
      return ending.input(problem, shown_file(file));
  }
  // Each file read once and merged as a run merges it, before the output is touched.
  // Strict as every front end reads: an error in any file ends the run first;
  // a repeated year is the scanner's warning, counted once, summed as a run merges it.
  std::vector<stats::Named> named;
  // Runs parallel to arguments.files: paths[i] is what gets read, files[i] the name as typed,
  // which messages and results use. inputs.sources is indexed the same way, so the order must not
  // change.
  std::vector<std::string> paths;
  for (const std::string& file : arguments.files) paths.push_back(file == "-" ? STANDARD_INPUT_PATH : file);
  ReadInputs inputs = read_inputs(paths, arguments.files, arguments.lenient, false, false, years);
  if (inputs.errors > 0) return ending.refused(inputs.errors, inputs.findings);
  for (size_t i = 0; i < arguments.files.size(); ++i) {
    const std::string& file = arguments.files[i];
    // A factor of 1 keeps the merged values at the scale of the file.
    const core::Source source = core::single_factor(paths[i], 1.0f);
    std::vector<core::MergedYear> merged;
    // Holds the outcome of the read first and that of the merge after it, so one check below
    // covers both.
    runtime::Outcome read = inputs.sources[i].outcome;
    if (read.ok()) read = core::merged_years(inputs.sources[i].input, source, merged, years);
    if (!read.ok()) return ending.run(read, shown_file(file));
    named.push_back({file, stats::compute(merged, options)});
  }
  // The curve flag goes only to the CSV and table writers, as the JSON holds the curve regardless.
  const std::string text = arguments.json  ? stats::json_text(named, options)
                           : arguments.csv ? stats::csv_text(named, options, arguments.curve)
                                           : stats::table_text(named, options, arguments.curve);
  // The chain stops at the first step that fails, with its reason in `problem`. The commit stands
  // last, so it is reached only after the text and the standard streams have been written.
  atomic::Output output;
  if (!output.open(arguments.output, problem) || !output.write(text, problem) || !atomic::streams_written(problem) ||
      !output.commit(problem))
    return ending.output(problem, arguments.output);
  return EXIT_OK;
}

}  // namespace

// CLI11 keeps references to the fields and fills them after this function has returned. The
// returned function shares ownership of the struct, so it must be kept until parsing is over.
Run define_stats(CLI::App& command) {
  auto arguments = std::make_shared<StatsArguments>();
  command.add_option("FILE", arguments->files,
                     "Data files ('-': standard input; '--' before a name that starts with '-')");
  command.add_option("-o,--output", arguments->output, "The file to write ('-', the default: standard output)")
      ->type_name("OUT");
  // Values outside 1 to 12 are refused during parsing, so run_stats uses the month unchecked.
  command
      .add_option("-y,--year-start", arguments->year_start,
                  "Water years from month M (1-12; default 1: calendar years), named by the year they end in")
      ->check(CLI::Range(1, 12))
      ->type_name("M");
  // Kept as text, since its limits depend on --year-start and the range of years, known only after
  // parsing.
  command.add_option("-p,--period", arguments->period, "Only the (calendar or water) years FIRST to LAST")
      ->type_name("FIRST-LAST");
  command.add_flag("--csv", arguments->csv, "A tidy table: file,section,period,statistic,value");
  command.add_flag("--lenient", arguments->lenient,
                   "Read every file as the dialogue does: its errors as warnings, the data up to where a run stops");
  command.add_flag("--json", arguments->json, "One JSON object, the whole duration curve included");
  command.add_flag("--curve", arguments->curve,
                   "The whole duration curve in the table or the CSV too (the JSON always has it)");
  add_years_option(command, arguments->years);
  command.footer(std::string(FOOTER) + READING_RULES);
  return [arguments]() { return run_stats(*arguments); };
}

}  // namespace cli
