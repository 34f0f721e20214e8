// `qarlent report`: runs the combination through the core as combine runs
// it, draws each data file's share and the combination, and writes the page
// through an atomic output. No answer file is written.
#include "report/report_command.h"

#include <bitset>
#include <memory>
#include <string>
#include <vector>

#include "atomic/atomic.h"
#include "chart/sources.h"
#include "cli/cli.h"
#include "cli/combine.h"
#include "cli/summary.h"
#include "files/render/render.h"
#include "report/report.h"

namespace report {
namespace {

// Binds the command's options to a shared state and, once they are parsed, turns that state into a
// finished page. Arguments and the report's target are checked before any source is read. Each
// source is then read twice, once merged into one common flow table and once as a chart series of
// its own. The table's rows feed the answer table, the warnings and the combined series, and the
// output is opened only when all of that is complete, so a source that cannot be read ends the run
// before then.
constexpr int SERIOUS = static_cast<int>(runtime::Severity::serious);

constexpr const char* FOOTER =
    "\n"
    "Runs the combination exactly as 'qarlent combine' does (the same SOURCE\n"
    "arguments, factors and choices, the same numbers) and writes one HTML page\n"
    "instead of an answer file: the run summary (files, factors, periods,\n"
    "warnings), three charts (each file times its factor with the combination,\n"
    "their annual totals, the combination by year and month) and the answer table\n"
    "as the answer file would hold it. The page needs no other file and prints on\n"
    "A4 landscape. A year that no data file holds is a gap in the charts; the\n"
    "table shows its row of zeros as the answer file does.\n"
    "\n"
    "Exit status: 0 report written; 2 usage error; otherwise the level of the\n"
    "failure that ended the run (4, 8 or 12), and no report.\n"
    "\n"
    "Examples:\n"
    "  qarlent report -z gauged_inflow.dat abstraction.dat=-1 tributary.dat=0.35 -o report.html\n"
    "  qarlent report -d flows.dat=86400 -t 'Upper catchment, volumes' -o - > report.html\n";

// Filled while the command line is parsed and read when the command runs. output_given records
// that -o was met, so the test for a missing option does not depend on the text in output.
struct ReportState {
  cli::CombineOptions options;
  std::string output;
  bool output_given = false;
  std::string title;
};

std::string shown(const std::string& file) { return file == "-" ? "standard input" : file; }

// The outcome's severity becomes the exit status as a number, which is how the levels in the
// footer reach the caller.
int read_failure(const runtime::Outcome& outcome, const std::string& file) {
  return cli::failure("report", cli::failure_line(outcome.facts(), shown(file)), static_cast<int>(outcome.severity()));
}

int run_report(const ReportState& state) {
  if (!state.output_given) {
    return cli::usage_error("report", "no report file given: use -o FILE, or -o - for standard output");
  }
  core::Combination combination;
  std::string problem;
  if (!cli::make_combination(state.options, "", combination, problem)) return cli::usage_error("report", problem);
  if (!atomic::check_target(state.output, problem)) return cli::usage_error("report", problem);
  // A file from standard input is read more than once (the run, then its
  // own series): its bytes are kept first.
  chart::KeptInput kept;
  for (core::Source& source : combination.sources) {
    if (source.path != "/dev/stdin") continue;
    if (!kept.keep(problem)) return cli::failure("report", problem, SERIOUS);
    // The path is replaced in the combination itself, so the scanner and read_series below both
    // open the kept copy. The name shown still comes from the argument's text.
    source.path = kept.path();
  }

  // The combination, step by step as combine runs it.
  cli::RunReport summary;
  summary.zero_negatives = combination.zero_negatives;
  Page page;
  if (!state.title.empty()) page.title = state.title;
  const auto table = std::make_unique<flowtable::FlowTable>();
  // Done once, before the first source: the merges below all add to this one table.
  flowtable::start_state(*table);
  // The union of the years found in the sources; answer_series gets it along with the rows.
  std::bitset<flowtable::NYIDX> held;
  for (size_t i = 0; i < combination.sources.size(); ++i) {
    const core::Source& source = combination.sources[i];
    // The i-th core source and the i-th argument are taken as the same file, so make_combination
    // has to keep the arguments' order and number.
    const cli::SourceArgument argument = cli::split_source(state.options.sources[i]);
    const auto scanner = std::make_unique<files::records::RecordScanner>();
    runtime::Outcome outcome = scanner->open(source.path);
    if (outcome.ok()) outcome = core::merge_records(*table, *scanner, source);
    if (!outcome.ok()) return read_failure(outcome, argument.file);
    // The outcome is dropped on purpose: the records are merged by now, and a failure here does
    // not end the run.
    [[maybe_unused]] const runtime::Outcome rest = scanner->skip_rest();
    cli::SourceReport read;
    read.file = argument.file;
    read.factor_text = argument.factor.empty() ? "1" : argument.factor;
    read.factors = source.factor;
    read.days_in_month = source.days_in_month;
    read.facts = scanner->facts();
    held |= read.facts.years;
    summary.sources.push_back(read);

    // The file's share of the sum: its values times its factors.
    chart::Series share;
    // Filled by the second reading and not used further; the summary takes its facts from the
    // scanner that fed the merge.
    files::records::ScanFacts facts;
    outcome = chart::read_series(source, share, facts);
    if (!outcome.ok()) return read_failure(outcome, argument.file);
    share.name = shown(argument.file);
    // Compares text, not value: "1" adds nothing, while "1.0" is shown as typed. With days in
    // month set, a file x.dat of factor 1 is named "x.dat × 1 × days".
    if (read.factor_text != "1" || read.days_in_month) {
      share.name += " \u00d7 " + read.factor_text + (read.days_in_month ? " \u00d7 days" : "");
    }
    page.inputs.push_back(std::move(share));
    page.run.sources.push_back({shown(argument.file), read.factor_text, read.days_in_month, read.facts.records,
                                read.facts.first_year, read.facts.last_year, read.facts.blank_fields});
  }

  // The rows, as the output pass builds them.
  std::vector<uint16_t> zeroed;
  // Year indexes start at 1, hence the - 1 into RESULT. Years between the first and last that no
  // source holds get a row too.
  for (int32_t year_index = table->MINIDX; year_index <= table->MAXIDX; ++year_index) {
    uint16_t months = 0;
    for (int m = 0; m < flowtable::NMONTHS; ++m) {
      // Marked from the table itself, because a month already set to 0.0 could not be told from a
      // true zero. January and March below zero give months = 1 + 4 = 5 and raise the count by 2.
      if (combination.zero_negatives && table->RESULT[year_index - 1][m] < 0.0f) {
        months |= static_cast<uint16_t>(1u << m);
        ++summary.zeroed;
      }
    }
    flowtable::YearRow row;
    if (runtime::Outcome built = flowtable::year_row(*table, year_index, combination.zero_negatives, row); !built.ok())
      return read_failure(built, "");
    char text[files::render::ANSWER_ROW_BYTES];
    files::render::format_answer_row(row, text);
    uint64_t wide = 0;
    for (int m = 0; m <= flowtable::NMONTHS; ++m) {
      // Each value field, then the annual total: all asterisks when too wide.
      const int first = m < flowtable::NMONTHS ? files::records::value_column(m + 1) - 1 : 105;
      const int width = m < flowtable::NMONTHS ? files::records::VALUE_WIDTH : 9;
      wide += std::string_view(text + first, static_cast<size_t>(width)).find_first_not_of('*') == std::string::npos;
    }
    // A year is listed once however many of its fields are too wide: two months and the total add
    // 3 to too_wide but one entry here.
    if (wide > 0) summary.too_wide_years.push_back(row.year);
    summary.too_wide += wide;
    if (summary.rows == 0) summary.first_year = row.year;
    summary.last_year = row.year;
    ++summary.rows;
    page.rows.push_back(row);
    zeroed.push_back(months);
  }
  // Has to run before NYEARS and TOTAL are copied; TOTAL is then taken as the average.
  flowtable::average(*table);
  summary.nyears = table->NYEARS;
  summary.average = table->TOTAL;

  page.run.zeroing = combination.zero_negatives;
  page.run.zeroed = summary.zeroed;
  page.run.nyears = summary.nyears;
  page.run.average = summary.average;
  // Needs the summary complete: sources, zeroed months, wide fields and average are all in place
  // by here.
  page.run.warnings = cli::warnings(summary);
  page.combined = chart::answer_series("combination", page.rows, zeroed, held);

  atomic::Output output;
  // The chain stops at the first step that fails, with its reason in problem. Commit comes last,
  // so a failed write is never committed.
  if (!output.open(state.output, problem) || !output.write(html_page(page), problem) ||
      !atomic::streams_written(problem) || !output.commit(problem)) {
    return cli::failure("report", problem, SERIOUS);
  }
  return cli::EXIT_OK;
}

}  // namespace

cli::Run define_report(CLI::App& command) {
  // Shared because the options keep references into it after this function has returned; the
  // returned function holds a copy of the pointer, which keeps the state alive until the run.
  auto state = std::make_shared<ReportState>();
  command.add_option("-o,--output", state->output, "The HTML file to write ('-' for standard output)")
      ->type_name("REPORT")
      ->each([state](const std::string&) { state->output_given = true; });
  cli::add_combine_options(command, state->options);
  command.add_option("-t,--title", state->title, "The page's title (default: QARLENT run report)")->type_name("TEXT");
  command.footer(std::string(cli::SOURCE_RULES) + FOOTER);
  return [state]() { return run_report(*state); };
}

}  // namespace report
