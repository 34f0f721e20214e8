// `qarlent combine`: the arguments, the checks before anything is touched,
// the run through the core's steps, the answer rows through an atomic
// output, and the summary.
#include "cli/combine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "atomic/atomic.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/factor.h"
#include "cli/quoting.h"
#include "cli/summary.h"
#include "files/render/render.h"

namespace cli {

namespace {

// Standard input as a data file: the scanner opens names, and this one is
// the process's own standard input.
constexpr const char* STANDARD_INPUT_PATH = "/dev/stdin";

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

// Is the data file there to be read? Asks the file system only.
bool check_data_file(const std::string& file, std::string& problem) {
  // stat follows symbolic links, so a link is judged by what it points to. A missing name ends
  // here with the system's reason, before the two checks below, which need an existing file.
  struct stat attributes;
  if (runtime::retry_interrupted([&] { return ::stat(file.c_str(), &attributes); }) != 0) {
    problem = "cannot find the data file " + quote(file) + ": " + std::strerror(errno);
    return false;
  }
  // The directory test comes before the permission test because a readable directory passes R_OK
  // and would otherwise be let through as a data file.
  if (S_ISDIR(attributes.st_mode)) {
    problem = quote(file) + " is a directory, not a data file";
    return false;
  }
  // access asks with the process's real user and group and opens nothing. The scanner's own open
  // in run_combine can therefore still fail later, and that failure is reported there as an
  // outcome.
  if (runtime::retry_interrupted([&] { return ::access(file.c_str(), R_OK); }) != 0) {
    problem = "cannot read the data file " + quote(file) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::string failure_line(const runtime::FailureFacts& facts, const std::string& shown) {
  std::string where = shown;
  if (facts.line > 0) where += ":" + std::to_string(facts.line);
  if (facts.line > 0 && facts.column > 0) where += ":" + std::to_string(facts.column);
  std::string what;
  switch (facts.kind) {
    case runtime::FailureKind::invalid_character: {
      // Columns count from 1 and the string from 0, so column 16 is index 15. A column of 0,
      // meaning none is known, falls back to the first character instead of wrapping round to a
      // huge index.
      const size_t at = facts.column > 0 ? static_cast<size_t>(facts.column - 1) : 0;
      // A column past the end of the kept text is treated as a blank, so the string is not read
      // out of bounds. The cast to unsigned char keeps bytes above 0x7F positive: 0xE9 prints as
      // 0xE9 and not as a sign-extended number.
      const unsigned char c = at < facts.line_text.size() ? static_cast<unsigned char>(facts.line_text[at]) : ' ';
      char shown_character[8];
      // Visible ASCII is quoted as it is. A blank, a control character or a byte above 0x7E would
      // be unreadable or upset the terminal, so it is given in hexadecimal: a tab becomes 0x09.
      // Both forms fit the 8 bytes with their final NUL.
      if (c >= 0x21 && c <= 0x7E) {
        std::snprintf(shown_character, sizeof shown_character, "'%c'", c);
      } else {
        std::snprintf(shown_character, sizeof shown_character, "0x%02X", c);
      }
      // Month 0 stands for a character outside the twelve values, in the year field.
      what = std::string("invalid character ") + shown_character +
             (facts.month > 0 ? " in the value of month " + std::to_string(facts.month) : std::string(" in the year"));
      break;
    }
    case runtime::FailureKind::out_of_range:
      what = "number out of range for single precision: \"" + facts.field + "\"";
      break;
    case runtime::FailureKind::subscript:
      what = "the year " + std::to_string(facts.year) + " is outside " + std::to_string(flowtable::FIRST_YEAR) + "-" +
             std::to_string(flowtable::LAST_YEAR);
      break;
    case runtime::FailureKind::directory:
      what = "is a directory";
      break;
    case runtime::FailureKind::system:
      // The error number comes from the facts, where it was kept at the time of the failure; errno
      // itself may have been changed by calls made since.
      what = std::string(facts.operation) + " failed: " + std::strerror(facts.error_number);
      break;
    default:
      // Kinds without a case of their own take the older wording. One trailing newline is removed
      // so that the text can stand after "where: " like the others.
      what = runtime::legacy_diagnostic(facts);
      if (!what.empty() && what.back() == '\n') what.pop_back();
      break;
  }
  return where + ": " + what;
}

namespace {

// Tells whether a field of a rendered row is filled with asterisks, which is how a value too wide
// for its columns appears. The width is passed in because the row is a plain run of bytes without
// a NUL between fields.
bool all_asterisks(const char* field, int width) {
  for (int i = 0; i < width; ++i) {
    if (field[i] != '*') return false;
  }
  return true;
}

// Filled by the option parser and read by run_combine. define_combine keeps it behind a shared
// pointer, so it outlives the call that declares the options.
struct CombineState {
  CombineOptions options;
  std::string answer;
  // Kept apart from the text of answer, so that a missing -o can be told from an -o whose argument
  // is empty.
  bool answer_given = false;
  bool quiet = false;
  bool json = false;
};

// The summary, its write checked, and the warnings.
bool put_summary(const CombineState& state, const RunReport& report, const std::string& output_warning,
                 std::string& problem) {
  // With -o - the rows own standard output, and a summary written there would end up among the
  // data. It moves to standard error in that case.
  std::FILE* summary = state.answer == atomic::STANDARD_OUTPUT ? stderr : stdout;
  // A summary that cannot be written returns false before any warning is printed, and run_combine
  // then ends without the commit.
  if (!atomic::put(summary, state.json ? summary_json(report) : summary_text(report), problem)) return false;
  // With --json the list starts empty, since the warnings of the report belong to the JSON object.
  // The output's own warning is handed over separately from the report, so it goes to standard
  // error in both forms.
  std::vector<std::string> all = state.json ? std::vector<std::string>() : warnings(report);
  if (!output_warning.empty()) all.push_back(output_warning);
  // Warnings that standard error refuses are lost, not the run (atomic.h).
  std::string lost;
  for (const std::string& warning : all) atomic::put(stderr, "qarlent combine: warning: " + warning + "\n", lost);
  return true;
}

// Runs in a fixed order: argument and file checks, merging of every source, rendering of the rows,
// finish, summary, commit. Each step that fails returns at once, so nothing after it happens. The
// order is what lets a refused argument or a bad data line end the run before an output is opened.
int run_combine(const CombineState& state, const CLI::App& command) {
  if (!state.answer_given) {
    return usage_error("combine", "no answer file given: use -o FILE, or -o - for standard output");
  }
  core::Combination combination;
  std::string problem;
  // Fills combination only when every source passes, and otherwise gives the reason in problem.
  // All refusals up to the check of the target are usage errors, as no record has been read yet.
  if (!make_combination(state.options, state.answer, combination, problem)) return usage_error("combine", problem);
  if (!atomic::check_target(state.answer, problem)) return usage_error("combine", problem);
  (void)command;

  RunReport report;
  report.answer = state.answer;
  report.zero_negatives = combination.zero_negatives;

  // Every data file in turn, read and merged by the core's steps.
  const auto table = std::make_unique<flowtable::FlowTable>();
  // The table must be in its starting state before the first merge, because each source is added
  // to what the earlier ones left there.
  flowtable::start_state(*table);
  for (size_t i = 0; i < combination.sources.size(); ++i) {
    const core::Source& source = combination.sources[i];
    // make_combination adds one source per argument in the same order, so index i means the same
    // file in both lists. The argument is split again because the source holds /dev/stdin for '-',
    // while messages and the report need the name as typed.
    const SourceArgument argument = split_source(state.options.sources[i]);
    const auto scanner = std::make_unique<files::records::RecordScanner>();
    runtime::Outcome outcome = scanner->open(source.path);
    // A scanner that did not open is not read; its outcome falls through to the common failure
    // return below.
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
    // An argument without '=' has no factor text. The report shows "1" for it, matching the twelve
    // factors of 1.0 that make_combination gives such a source.
    read.factor_text = argument.factor.empty() ? "1" : argument.factor;
    read.factors = source.factor;
    read.days_in_month = source.days_in_month;
    // Taken after skip_rest, so that the counts include the lines behind the end of the data.
    read.facts = scanner->facts();
    report.sources.push_back(read);
  }

  // The output pass: bounds taken once, one row per year index, gaps
  // included, each row rendered as the dialogue renders it.
  atomic::Output output;
  // Opened only once every source is merged. A failure while reading has therefore returned
  // already, without an output to undo.
  if (!output.open(state.answer, problem))
    return failure("combine", problem, static_cast<int>(runtime::Severity::serious));
  const int32_t first = table->MINIDX;
  const int32_t last = table->MAXIDX;
  for (int32_t year_index = first; year_index <= last; ++year_index) {
    // Counts what the zeroing replaces. Rows of RESULT count from 0 while year indexes count from
    // 1, hence the minus one. A NaN and a negative zero both fail the comparison and are not
    // counted.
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
    // The annual total fills the 9 bytes from offset 105, and the months are looked up by
    // value_column, which counts columns from 1. One row can thus add up to 13 to the count:
    // twelve values and the total.
    uint64_t wide = all_asterisks(text + 105, 9) ? 1 : 0;
    for (int m = 1; m <= flowtable::NMONTHS; ++m) {
      if (all_asterisks(text + files::records::value_column(m) - 1, files::records::VALUE_WIDTH)) ++wide;
    }
    if (wide > 0) report.too_wide_years.push_back(row.year);
    report.too_wide += wide;
    // Must stand before the increment of rows: a count of 0 marks the first row. When first
    // exceeds last the loop body does not run, and the report keeps 0 rows.
    if (report.rows == 0) report.first_year = row.year;
    report.last_year = row.year;
    ++report.rows;
    if (!output.write({text, sizeof text}, problem)) {
      return failure("combine", problem, static_cast<int>(runtime::Severity::serious));
    }
  }
  // Called before NYEARS and TOTAL are copied to the report and rendered into the average line.
  flowtable::average(*table);
  report.nyears = table->NYEARS;
  report.average = table->TOTAL;
  char average_line[files::render::AVERAGE_LINE_COLUMNS];
  files::render::format_average_line(report.nyears, report.average, average_line);
  // The console shows the line from its second character (the first is its line control).
  report.average_line.assign(average_line + 1, sizeof average_line - 1);

  // The summary after the rows are synced and before the rename (atomic.h):
  // a summary that cannot be written leaves the old answer file.
  if (!output.finish(problem)) return failure("combine", problem, atomic::OUTPUT_FAILED);
  // With --quiet the whole call is skipped, so the output's own warning is not printed either.
  if (!state.quiet && !put_summary(state, report, output.warning(), problem))
    return failure("combine", problem, atomic::OUTPUT_FAILED);
  if (!output.commit(problem)) return failure("combine", problem, atomic::OUTPUT_FAILED);
  return EXIT_OK;
}

}  // namespace

// States in words what split_source and make_combination accept, so a change to their rules needs
// a change here. define_combine prints it ahead of COMBINE_FOOTER.
const char* const SOURCE_RULES =
    "Each SOURCE is a data file with an optional factor:\n"
    "  FILE                 factor 1: the file is added as it is\n"
    "  FILE=FACTOR          each value is multiplied by FACTOR (-1 subtracts the file)\n"
    "  FILE=F1:F2:...:F12   one factor per month, January first\n"
    "A factor is one number as the dialogue's factor reply reads it: a point as\n"
    "decimal mark (0.5, never 0,5), an optional exponent (1e3, 1.5E-2), inf or\n"
    "nan; no blank, comma, slash or repeat count. The name is split from the\n"
    "factor at the last '=', so a name that holds '=' takes a factor:\n"
    "'a=b.dat=1'. '-' is standard input; a file named '-', or one whose name\n"
    "starts with '-', is written ./-name or after '--'. Names may hold ':',\n"
    "blanks and any other byte, and have no length limit. The same file may\n"
    "be given more than once; the files are read in the order given.\n"
    "\n"
    "Each value is multiplied by its month's factor and added into the year's\n"
    "row, every product and sum rounded to single precision (binary32), as the\n"
    "dialogue does. With --days-in-month the month's factor is first multiplied\n"
    "by the number of days of that month in the record's year (29 for February\n"
    "of a leap year), one binary32 product, so a mean flow rate becomes a monthly\n"
    "volume (factor 86400 for cubic metres per second to cubic metres).\n";

// Binds the options by reference: the parser writes into them when the command line is parsed, so
// the object must still exist then. Taking CombineOptions instead of the whole state leaves -o and
// the summary flags to the caller.
void add_combine_options(CLI::App& command, CombineOptions& options) {
  command.add_option("SOURCE", options.sources, "Data files, each FILE, FILE=FACTOR or FILE=F1:...:F12");
  command.add_flag("-z,--zero-negatives", options.zero_negatives, "Set negative results to 0.0 (flag '+')");
  command.add_flag("-d,--days-in-month", options.days_in_month,
                   "Multiply each month's factor by the days in that month of the year");
}

// The last '=' divides name from factor: "a=b.dat=1" gives "a=b.dat" and "1", but "a=b.dat" gives
// "a" and "b.dat". Both "x.dat" and "x.dat=" come back with an empty factor, so a caller that must
// tell them apart has to look for the '=' itself.
SourceArgument split_source(const std::string& argument) {
  const size_t equals = argument.rfind('=');
  if (equals == std::string::npos) return {argument, ""};
  return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// Turns the arguments into checked sources, stopping at the first problem. The work is done in a
// local object that is moved out at the end, so on failure the caller's combination is unchanged
// and only problem is set.
bool make_combination(const CombineOptions& options, const std::string& answer, core::Combination& combination,
                      std::string& problem) {
  if (options.sources.empty()) {
    problem = "no data file given (see 'qarlent combine --help')";
    return false;
  }
  core::Combination made;
  made.answer = answer;
  made.zero_negatives = options.zero_negatives;
  // Remembers that '-' was taken: standard input is one stream, and a second source would find it
  // already used up.
  bool standard_input = false;
  for (const std::string& text : options.sources) {
    const SourceArgument argument = split_source(text);
    core::Source source;
    source.days_in_month = options.days_in_month;
    if (argument.file.empty()) {
      problem = "no file name before '=' in " + quote(text);
      return false;
    }
    // Looks in the whole argument and not at the split factor. "x.dat" has no '=' and gets 1.0 for
    // each month, while "x.dat=" goes to parse_factors as an empty factor.
    if (text.find('=') == std::string::npos) {
      source.factor.fill(1.0f);
    } else if (!parse_factors(argument.factor, source.factor, problem)) {
      problem = quote(text) + ": " + problem;
      struct stat attributes;
      // The hint appears when the whole argument names something that exists. With a file a=b.dat
      // present, the argument "a=b.dat" is split into "a" and "b.dat", the factor is refused, and
      // the message proposes 'a=b.dat=1'.
      if (runtime::retry_interrupted([&] { return ::stat(text.c_str(), &attributes); }) == 0) {
        problem += " (a file whose name holds '=' takes a factor: " + quote(text + "=1") + ")";
      }
      return false;
    }
    if (argument.file == "-") {
      if (standard_input) {
        problem = "standard input ('-') can be read only once";
        return false;
      }
      // Standard input has no name of its own to look up, so this check takes the place of
      // check_data_file. The scanner later opens it through its path like any other file.
      if (!atomic::standard_input_open(problem)) return false;
      standard_input = true;
      source.path = STANDARD_INPUT_PATH;
    } else {
      if (!check_data_file(argument.file, problem)) return false;
      source.path = argument.file;
    }
    made.sources.push_back(std::move(source));
  }
  combination = std::move(made);
  return true;
}

// Declares the options and returns the action to run after parsing. The state is shared by the
// callback of -o and the returned closure, so it lives as long as either. The command is captured
// by reference and must outlive the closure.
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
