// `qarlent report`: runs the combination through the core as combine runs
// it, draws each data file's share and the combination, and writes the page
// through an atomic output. No answer file is written.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "atomic/atomic.h"
#include "chart/sources.h"
#include "cli/commands.h"
#include "files/records/records.h"
#include "files/render/render.h"
#include "frontend/chart_options.h"
#include "frontend/ending.h"
#include "frontend/exit_status.h"
#include "frontend/messages.h"
#include "frontend/sources.h"
#include "frontend/stats_charts.h"
#include "frontend/summary.h"
#include "report/report.h"
#include "stats/stats.h"

namespace cli {

using namespace frontend;

namespace {

constexpr const char* FOOTER =
    "\n"
    "Runs the combination exactly as 'qarlent combine' does (the same SOURCE\n"
    "arguments, factors and choices, the same numbers) and writes one HTML page\n"
    "instead of an answer file: the run summary (files, factors, periods,\n"
    "warnings), three charts (each file times its factor with the combination,\n"
    "their annual totals, the combination by year and month), the statistics of\n"
    "the answer (its flow duration curve and monthly regime, figures as 'qarlent\n"
    "stats' gives them, a month no file wrote and a year no file holds missing)\n"
    "and the answer table as the answer file would hold it. The page needs no\n"
    "other file and prints on A4 landscape, the table's header on every page. A\n"
    "year that no data file holds is a gap in the charts, and so is a blank\n"
    "month; the table shows the rows as the answer file does. The page records\n"
    "how it was made: the command line, QARLENT's version, the time\n"
    "(SOURCE_DATE_EPOCH when set, so that the same inputs give the same page)\n"
    "and each input's size, modification time and SHA-256, taken in the one\n"
    "reading of the input.\n"
    "\n"
    "--common-period and --missing choose the answer's years as in 'qarlent\n"
    "combine'; --period chooses the years drawn and summarised.\n"
    "\n"
    "Exit status: 0 report written; 1 a value too wide for the answer's columns\n"
    "(unless --lenient), or a period the files cannot fill; 2 usage error; 4 or 8 a data line that a run cannot\n"
    "read; 12 a file that cannot be read or written; no report but on 0.\n"
    "\n"
    "Examples:\n"
    "  qarlent report -z gauged_inflow.dat abstraction.dat=-1 tributary.dat=0.35 -o report.html\n"
    "  qarlent report -d flows.dat=0.0864 -t 'Upper catchment, volumes' -o - > report.html\n"
    "  qarlent report --ylabel 'Flow (m³/s)' --period 1971-2000 gauged.dat -o report.html\n";

// The answer's years as the statistics take them: each value as the answer
// file writes it and a reader reads it back (two decimals; a field too wide
// for its columns is no value), so that the figures are those of `qarlent
// stats` on the answer file; but the rows of the years some data file holds
// only, and a month that no data file wrote missing (the answer file writes
// both as 0.00).
std::vector<core::MergedYear> answer_years(const report::Page& page) {
  chart::Series marked = page.combined;
  chart::mark_blank_months(marked, page.inputs);
  std::vector<core::MergedYear> years;
  for (const chart::Year& year : marked.years) {
    core::MergedYear merged;
    merged.year = year.year;
    merged.records = 1;
    merged.annual = year.annual;
    for (int m = 0; m < chart::MONTHS; ++m) {
      char field[files::records::VALUE_WIDTH];
      files::render::render_fixed(year.value[m], files::records::VALUE_WIDTH, 2, field);
      float written = 0.0f;
      const bool reads = files::records::read_fixed_field(field, files::records::VALUE_WIDTH, 2, written).outcome ==
                         files::records::FieldOutcome::ok;
      merged.value[m] = reads ? written : std::numeric_limits<float>::quiet_NaN();
      merged.flag[m] = year.flag[m];
      if (year.blank[m] && !year.zeroed[m]) merged.blank_months |= static_cast<uint16_t>(1u << m);
    }
    years.push_back(merged);
  }
  return years;
}

struct ReportState {
  CombineOptions options;
  std::string output;
  bool output_given = false;
  std::string title;
  ChartArguments chart;
  PeriodOptions period;  // --common-period and --missing (--period is the period drawn)
};

// When the report was made: SOURCE_DATE_EPOCH when it is set to a whole
// number of seconds, so that the same inputs give the same page, else now.
void made_at(report::Provenance& provenance) {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (errno == 0 && *end == '\0' && seconds >= 0) {
      provenance.made_at = seconds;
      provenance.from_source_date_epoch = true;
      return;
    }
  }
  provenance.made_at = static_cast<int64_t>(std::time(nullptr));
}

int run_report(const ReportState& state) {
  if (!state.output_given) {
    return usage_error("report", "no report file given: use -o FILE, or -o - for standard output");
  }
  core::Combination combination;
  std::string problem;
  if (!make_combination(state.options, "", combination, problem)) return usage_error("report", problem);
  if (!atomic::check_target(state.output, problem)) return usage_error("report", problem);
  if (!check_data_files(combination, problem)) return failure("report", problem, EXIT_SERIOUS);
  report::Page page;
  if (!chart_options(state.chart, page.charts, problem, combination.years)) return usage_error("report", problem);

  // The combination as combine runs it, strict as combine reads; the charts
  // from the same reading, whose checksums the provenance names.
  ReadInputs read = read_inputs(source_paths(combination), source_names(state.options), state.options.lenient, true,
                                false, combination.years);
  if (read.errors > 0) return Ending("report", nullptr).refused(read.errors, read.findings);
  // The answer's period from the sources as read; a reading that failed ends the run below, at its line.
  const bool all_read = std::all_of(read.sources.begin(), read.sources.end(),
                                    [](const core::ReadSource& source) { return source.outcome.ok(); });
  if (all_read && !settle_period(state.period, read.sources, source_names(state.options), combination, problem))
    return Ending("report", nullptr).unfilled(problem);
  core::RunResult result;
  if (const runtime::Outcome outcome = core::run(combination, std::move(read.sources), result); !outcome.ok()) {
    const std::string shown =
        result.failed_source >= 0 ? shown_file(split_source(state.options.sources[result.failed_source]).file) : "";
    return failure("report", failure_line(outcome.facts(), shown), exit_status(outcome));
  }
  if (const std::string unwritable = first_unwritable_field(result); !unwritable.empty() && !state.options.lenient) {
    return failure("report", unwritable + "; nothing written (--lenient shows asterisks, as the dialogue writes them)",
                   EXIT_FINDINGS);
  }
  RunReport summary = summarize(state.options, "", combination, result);
  if (state.period.common_period) summary.period_rule = "common";

  if (!state.title.empty()) page.title = state.title;
  page.provenance.command_line = command_line();
  made_at(page.provenance);
  for (size_t i = 0; i < combination.sources.size(); ++i) {
    const SourceReport& read = summary.sources[i];
    // The file's share of the sum: its values times its factors.
    chart::Series share;
    if (const runtime::Outcome drawn =
            chart::input_series(result.inputs[i], combination.sources[i], share, combination.years);
        !drawn.ok()) {
      return failure("report", failure_line(drawn.facts(), shown_file(read.file)), exit_status(drawn));
    }
    share.name = shown_file(read.file);
    if (read.factor_text != "1" || read.days_in_month) {
      share.name += " \u00d7 " + read.factor_text + (read.days_in_month ? " \u00d7 days" : "");
    }
    page.inputs.push_back(std::move(share));
    page.run.sources.push_back({shown_file(read.file), read.factor_text, read.days_in_month, read.facts.records,
                                read.facts.first_year, read.facts.last_year, read.facts.blank_fields});
    const core::Input& input = result.inputs[i];
    page.provenance.inputs.push_back({shown_file(read.file), input.size, input.modified, input.sha256});
  }
  std::vector<uint16_t> zeroed;
  for (const core::AnswerRow& row : result.rows) {
    page.rows.push_back(row.row);
    zeroed.push_back(row.zeroed_months);
  }
  page.run.zeroing = combination.zero_negatives;
  page.run.zeroed = summary.zeroed;
  page.run.nyears = summary.nyears;
  page.run.average = summary.average;
  page.run.warnings = warnings(summary);
  page.combined = chart::answer_series("combination", page.rows, zeroed, result.held_years);
  // The statistics of the answer, the figures licences are written from; an
  // input times its factor (an abstraction at -1) has no duration curve to speak of.
  stats::Options period;
  period.first = page.charts.first_year;
  period.last = page.charts.last_year;
  const stats::FileStatistics figures = stats::compute(answer_years(page), period);
  page.duration_curves.push_back(duration_curve("combination", figures));
  page.regimes.push_back(regime("combination", figures));
  page.statistics_of =
      "Of the answer" + std::string(period.first != 0 ? " in the period drawn" : "") +
      ", as qarlent stats computes them from the answer file, but for the years no data file holds and the months "
      "no data file wrote, which are missing here (the answer file writes them as 0.00): " +
      std::to_string(figures.values) + " monthly values, " + std::to_string(figures.missing) + " missing.";

  atomic::Output output;
  if (!output.open(state.output, problem) || !output.write(report::html_page(page), problem) ||
      !atomic::streams_written(problem) || !output.commit(problem)) {
    return failure("report", problem, EXIT_SERIOUS);
  }
  return EXIT_OK;
}

}  // namespace

Run define_report(CLI::App& command) {
  auto state = std::make_shared<ReportState>();
  command.add_option("-o,--output", state->output, "The HTML file to write ('-' for standard output)")
      ->type_name("REPORT")
      ->each([state](const std::string&) { state->output_given = true; });
  add_combine_options(command, state->options);
  command.add_option("-t,--title", state->title, "The page's title (default: QARLENT run report)")->type_name("TEXT");
  add_chart_options(command, state->chart);
  add_years_option(command, state->options.years);
  add_period_options(command, state->period, false);
  command.footer(std::string(SOURCE_RULES) + READING_RULES + FOOTER);
  return [state]() { return run_report(*state); };
}

}  // namespace cli
