// `qarlent combine`: the arguments, the checks before anything is touched,
// the run through the core's steps, the answer rows through an atomic
// output, and the summary.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "atomic/atomic.h"
#include "cli/commands.h"
#include "files/render/render.h"
#include "frontend/ending.h"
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
    "  qarlent combine -o volume.dat --days-in-month flow.dat=0.0864\n"
    "  qarlent combine -o net.dat gauged.dat \\\n"
    "      abstraction.dat=0:0:-0.2:-0.5:-1:-1:-1:-1:-0.5:-0.2:0:0\n"
    "  qarlent combine --json -o combined.dat a.dat b.dat | python3 -m json.tool\n"
    "  qarlent combine -o net.dat --common-period --missing error gauged.dat abstraction.dat=-1\n"
    "\n"
    "Every argument and every data file is checked before the answer file is\n"
    "created or changed. The rows go to a new file beside the answer file, which\n"
    "replaces it only when every row is written and synced: the answer file may\n"
    "also be a data file of the run, and an existing one keeps its permissions.\n"
    "The answer rows are the dialogue's, byte for byte, for the same files,\n"
    "factors and zeroing.\n"
    "\n"
    "The answer's period is from the earliest to the latest year of any data\n"
    "file, as in the dialogue; --period FIRST-LAST writes exactly those years\n"
    "(a year no file holds is a row of zeros, years outside are left out and\n"
    "the average is of the rows written), --common-period the years every file\n"
    "covers (an error when they have none in common). A year of the period that\n"
    "a file lacks counts as 0.0 for it, with a warning; with --missing error\n"
    "the run ends instead, naming each file and its missing years, and nothing\n"
    "is written.\n"
    "\n"
    "The summary (standard output; standard error with -o -) names, for each\n"
    "data file, its factor, the records read, their years, the years of the\n"
    "answer it lacks, blank values read as 0.0 and lines a run ignores; then the\n"
    "answer's period, rows, zeroed values and fields written as asterisks, and\n"
    "the average line. Warnings go to standard error.\n"
    "\n"
    "Exit status: 0 done; 1 an error in a data file, a value too wide for the\n"
    "answer's columns, or a period the files cannot fill; 2 a usage error\n"
    "(nothing read or written); 4 or 8 (with --lenient) a data line that ended\n"
    "the run; 12 a data file that cannot be read or an answer that cannot be\n"
    "written (the answer file is untouched). With --json\n"
    "a failure is one JSON object too: {\"status\", \"error\": {\"kind\",\n"
    "\"message\", \"path\", \"line\", \"column\"}}.\n";

// Holds everything the parser fills in for one command. The period wishes stand apart from
// CombineOptions because take_period and settle_period use them to complete the combination.
struct CombineState {
  CombineOptions options;
  PeriodOptions period;
  std::string answer;
  bool answer_given = false;
  bool quiet = false;
  bool json = false;
};

// One choice of stream for both the summary and, with --json, the failure object that Ending
// writes, so a reader finds either in the same place. With -o - that is standard error, since
// standard output carries the rows.
std::FILE* summary_stream(const CombineState& state) {
  return state.answer == atomic::STANDARD_OUTPUT ? stderr : stdout;
}

// The summary, its write checked, and the warnings (which a standard error
// that refuses them loses, not the run: atomic.h).
bool put_summary(const CombineState& state, const RunReport& report, const std::string& output_warning,
                 std::string& problem) {
  // --quiet drops the summary; the warnings stay.
  std::FILE* summary = summary_stream(state);
  // The quiet test comes first, so put is not called at all for a silenced summary and cannot fail
  // the run.
  if (!state.quiet && !atomic::put(summary, state.json ? summary_json(report) : summary_text(report), problem))
    return false;
  // With --json the warnings of the report are part of the object and are not repeated as text.
  // The output's own warning is not in the report and is added in both forms.
  std::vector<std::string> all = state.json ? std::vector<std::string>() : warnings(report);
  if (!output_warning.empty()) all.push_back(output_warning);
  std::string lost;
  for (const std::string& warning : all) atomic::put(stderr, "qarlent combine: warning: " + warning + "\n", lost);
  return true;
}

// Arguments are checked first, then the files, then the records, then the result; the output is
// opened last. Every return goes through ending, which turns the failure into a message and a
// status. A step moved across the opening of the output would change what a refused run leaves
// behind.
int run_combine(const CombineState& state) {
  // Made before the first check, so that a usage error too can be reported as JSON. A null stream
  // stands for a run without --json.
  const Ending ending("combine", state.json ? summary_stream(state) : nullptr);
  if (!state.answer_given) return ending.usage("no answer file given: use -o FILE, or -o - for standard output");
  if (state.json && state.quiet) return ending.usage("--json and --quiet exclude each other (--json is the summary)");
  core::Combination combination;
  std::string problem;
  if (!make_combination(state.options, state.answer, combination, problem)) return ending.usage(problem);
  // Works on the combination that make_combination has just filled, so it has to follow it.
  // settle_period completes the choice later, when the years held by the files are known.
  if (!take_period(state.period, combination, problem)) return ending.usage(problem);
  if (!atomic::check_target(state.answer, problem)) return ending.usage(problem);
  // Comes after the usage checks, so a mistake in the arguments is reported ahead of a data file
  // that is missing. It has an ending of its own because the arguments themselves were in order.
  if (!check_data_files(combination, problem)) return ending.input(problem, "");

  // Every input read once, its findings on standard error: an error in any
  // ends the run before anything is written, unless read as the dialogue reads.
  ReadInputs read = read_inputs(source_paths(combination), source_names(state.options), state.options.lenient, false,
                                false, combination.years);
  // Stops after all inputs have been read, not at the first error, so one run names the findings
  // of each file.
  if (read.errors > 0) return ending.refused(read.errors, read.findings);
  // The period from the sources as read; a reading that failed ends the run below, at its line.
  const bool all_read = std::all_of(read.sources.begin(), read.sources.end(),
                                    [](const core::ReadSource& source) { return source.outcome.ok(); });
  // Skipped when a reading failed: the years known would then be incomplete, and the run could be
  // refused for missing years when the real cause is a data line. core::run below reports that
  // line instead.
  if (all_read && !settle_period(state.period, read.sources, source_names(state.options), combination, problem))
    return ending.unfilled(problem);
  core::RunResult result;
  // The sources are moved into the run, so read.sources must not be used afterwards. read.findings
  // stays behind and is still needed for the report.
  if (const runtime::Outcome outcome = core::run(combination, std::move(read.sources), result); !outcome.ok()) {
    // A failed source of 0 or more is an index into the arguments, which stand in the same order
    // as the sources. A negative one means that no data file is to blame, and the message names
    // the answer.
    const std::string shown = result.failed_source >= 0
                                  ? shown_file(split_source(state.options.sources[result.failed_source]).file)
                                  : state.answer;
    return ending.run(outcome, shown);
  }
  // An answer that the layout cannot hold is refused, unless asked for as the dialogue writes it.
  if (const std::string unwritable = first_unwritable_field(result); !unwritable.empty() && !state.options.lenient)
    return ending.unwritable(unwritable + "; nothing written (--lenient writes asterisks, as the dialogue does)");
  // The rows, each as the dialogue renders them, written and synced; then the
  // summary, before the rename (atomic.h): a summary that cannot be written
  // leaves the old answer file.
  atomic::Output output;
  // Each refusal that depends on the data lies above this point. What can still fail from here on
  // is the writing itself.
  if (!output.open(state.answer, problem)) return ending.output(problem, state.answer);
  for (const core::AnswerRow& row : result.rows) {
    char text[files::render::ANSWER_ROW_BYTES];
    files::render::format_answer_row(row.row, text);
    // The row is a fixed number of bytes without a closing NUL, so its length is passed with it.
    if (!output.write({text, sizeof text}, problem)) return ending.output(problem, state.answer);
  }
  if (!output.finish(problem)) return ending.output(problem, state.answer);
  RunReport report = summarize(state.options, state.answer, combination, result);
  report.findings = read.findings;
  // common_period is asked first, then an empty period text means that neither option was given
  // and the data decide. The words are "common", "data" and "chosen", the last for --period.
  report.period_rule = state.period.common_period ? "common" : state.period.period.empty() ? "data" : "chosen";
  // The path is left empty because the failure is that of the summary's stream and not of the
  // answer file.
  if (!put_summary(state, report, output.warning(), problem)) return ending.output(problem, "");
  if (!output.commit(problem)) return ending.output(problem, state.answer);
  return EXIT_OK;
}

}  // namespace

// Declares the options and returns the action for after parsing. The closure holds the state
// through a shared pointer, so the references handed to the parser stay valid as long as the
// closure exists.
Run define_combine(CLI::App& command) {
  auto state = std::make_shared<CombineState>();
  command.add_option("-o,--output", state->answer, "The answer file ('-' for standard output)")
      ->type_name("FILE")
      ->each([state](const std::string&) { state->answer_given = true; });
  add_combine_options(command, state->options);
  add_years_option(command, state->options.years);
  add_period_options(command, state->period);
  command.add_flag("-q,--quiet", state->quiet, "No summary and no warnings");
  command.add_flag("--json", state->json, "The summary and warnings as one JSON object");
  // The constants are joined in a string of their own, beginning with the rules for sources. Each
  // footer block brings its own leading blank line.
  command.footer(std::string(SOURCE_RULES) + READING_RULES + COMBINE_FOOTER);
  return [state]() { return run_combine(*state); };
}

}  // namespace cli
