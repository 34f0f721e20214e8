// `qarlent combine`: the arguments, the checks before anything is touched,
// the run through the core's steps, the answer rows through an atomic
// output, and the summary.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "atomic/atomic.h"
#include "cli/commands.h"
#include "files/render/render.h"
#include "frontend/exit_status.h"
#include "frontend/messages.h"
#include "frontend/sources.h"
#include "frontend/summary.h"

namespace cli {

using namespace frontend;

namespace {

constexpr const char* COMBINE_FOOTER =
    "\n"
    "Examples:\n"
    "  qarlent combine -o combined.dat gauged.dat abstraction.dat=-1 tributary.dat=0.35\n"
    "  qarlent combine -o - --zero-negatives gauged.dat=1 abstraction.dat=-1 > combined.dat\n"
    "  qarlent combine -o volume.dat --days-in-month flow.dat=86400\n"
    "  qarlent combine -o net.dat gauged.dat \\\n"
    "      abstraction.dat=0:0:-0.2:-0.5:-1:-1:-1:-1:-0.5:-0.2:0:0\n"
    "  qarlent combine --json -o combined.dat a.dat b.dat | python3 -m json.tool\n"
    "\n"
    "Every argument and every data file is checked before the answer file is\n"
    "created or changed. The rows go to a new file beside the answer file, which\n"
    "replaces it only when every row is written and synced: the answer file may\n"
    "also be a data file of the run, and an existing one keeps its permissions.\n"
    "The answer rows are the dialogue's, byte for byte, for the same files,\n"
    "factors and zeroing.\n"
    "\n"
    "The summary (standard output; standard error with -o -) names, for each\n"
    "data file, its factor, the records read, their years, the years of the\n"
    "answer it lacks, blank values read as 0.0 and lines a run ignores; then the\n"
    "answer's period, rows, zeroed values and fields written as asterisks, and\n"
    "the average line. Warnings go to standard error.\n"
    "\n"
    "Exit status: 0 done; 2 a usage error (nothing read or written); 4, 8 or 12\n"
    "a data line or a file operation that ended the run (the answer file is\n"
    "untouched).\n";

bool all_asterisks(const char* field, int width) {
  for (int i = 0; i < width; ++i) {
    if (field[i] != '*') return false;
  }
  return true;
}

struct CombineState {
  CombineOptions options;
  std::string answer;
  bool answer_given = false;
  bool quiet = false;
  bool json = false;
};

int run_combine(const CombineState& state, const CLI::App& command) {
  if (!state.answer_given) {
    return usage_error("combine", "no answer file given: use -o FILE, or -o - for standard output");
  }
  core::Combination combination;
  std::string problem;
  if (!make_combination(state.options, state.answer, combination, problem)) return usage_error("combine", problem);
  if (!atomic::check_target(state.answer, problem)) return usage_error("combine", problem);
  (void)command;

  RunReport report;
  report.answer = state.answer;
  report.zero_negatives = combination.zero_negatives;

  // Every data file in turn, read and merged by the core's steps.
  const auto table = std::make_unique<flowtable::FlowTable>();
  flowtable::start_state(*table);
  for (size_t i = 0; i < combination.sources.size(); ++i) {
    const core::Source& source = combination.sources[i];
    const SourceArgument argument = split_source(state.options.sources[i]);
    const auto scanner = std::make_unique<files::records::RecordScanner>();
    runtime::Outcome outcome = scanner->open(source.path);
    if (outcome.ok()) outcome = core::merge_records(*table, *scanner, source);
    if (!outcome.ok()) {
      const std::string shown = argument.file == "-" ? "standard input" : argument.file;
      return failure("combine", failure_line(outcome.facts(), shown), static_cast<int>(outcome.severity()));
    }
    // The lines after the end of the data are counted only; a failed read
    // among them changes no number of the run.
    [[maybe_unused]] const runtime::Outcome rest = scanner->skip_rest();
    scanner->close();
    SourceReport read;
    read.file = argument.file;
    read.factor_text = argument.factor.empty() ? "1" : argument.factor;
    read.factors = source.factor;
    read.days_in_month = source.days_in_month;
    read.facts = scanner->facts();
    report.sources.push_back(read);
  }

  // The output pass: bounds taken once, one row per year index, gaps
  // included, each row rendered as the dialogue renders it.
  atomic::Output output;
  if (!output.open(state.answer, problem))
    return failure("combine", problem, static_cast<int>(runtime::Severity::serious));
  const int32_t first = table->MINIDX;
  const int32_t last = table->MAXIDX;
  for (int32_t year_index = first; year_index <= last; ++year_index) {
    if (combination.zero_negatives) {
      for (int m = 0; m < flowtable::NMONTHS; ++m) {
        if (table->RESULT[year_index - 1][m] < 0.0f) ++report.zeroed;
      }
    }
    flowtable::YearRow row;
    if (runtime::Outcome built = flowtable::year_row(*table, year_index, combination.zero_negatives, row); !built.ok())
      return failure("combine", failure_line(built.facts(), state.answer), static_cast<int>(built.severity()));
    char text[files::render::ANSWER_ROW_BYTES];
    files::render::format_answer_row(row, text);
    uint64_t wide = all_asterisks(text + 105, 9) ? 1 : 0;
    for (int m = 1; m <= flowtable::NMONTHS; ++m) {
      if (all_asterisks(text + files::records::value_column(m) - 1, files::records::VALUE_WIDTH)) ++wide;
    }
    if (wide > 0) report.too_wide_years.push_back(row.year);
    report.too_wide += wide;
    if (report.rows == 0) report.first_year = row.year;
    report.last_year = row.year;
    ++report.rows;
    if (!output.write({text, sizeof text}, problem)) {
      return failure("combine", problem, static_cast<int>(runtime::Severity::serious));
    }
  }
  if (!output.commit(problem)) return failure("combine", problem, static_cast<int>(runtime::Severity::serious));

  flowtable::average(*table);
  report.nyears = table->NYEARS;
  report.average = table->TOTAL;
  char average_line[files::render::AVERAGE_LINE_COLUMNS];
  files::render::format_average_line(report.nyears, report.average, average_line);
  // The console shows the line from its second character (the first is its line control).
  report.average_line.assign(average_line + 1, sizeof average_line - 1);

  if (state.quiet) return EXIT_OK;
  std::FILE* summary = state.answer == atomic::STANDARD_OUTPUT ? stderr : stdout;
  if (state.json) {
    put(summary, summary_json(report));
  } else {
    put(summary, summary_text(report));
    for (const std::string& warning : warnings(report)) put(stderr, "qarlent combine: warning: " + warning + "\n");
  }
  if (std::fflush(summary) != 0) {
    return failure("combine", std::string("cannot write the summary: ") + std::strerror(errno),
                   static_cast<int>(runtime::Severity::serious));
  }
  return EXIT_OK;
}

}  // namespace

Run define_combine(CLI::App& command) {
  auto state = std::make_shared<CombineState>();
  command.add_option("-o,--output", state->answer, "The answer file ('-' for standard output)")
      ->type_name("FILE")
      ->each([state](const std::string&) { state->answer_given = true; });
  add_combine_options(command, state->options);
  command.add_flag("-q,--quiet", state->quiet, "No summary and no warnings");
  command.add_flag("--json", state->json, "The summary and warnings as one JSON object");
  command.footer(std::string(SOURCE_RULES) + COMBINE_FOOTER);
  return [state, &command]() { return run_combine(*state, command); };
}

}  // namespace cli
