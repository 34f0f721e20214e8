// The SOURCE arguments: their grammar and their checks.
#include "frontend/sources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "atomic/atomic.h"
#include "files/render/render.h"
#include "frontend/factor.h"
#include "frontend/messages.h"

namespace frontend {

// This text describes what split_source, parse_factors and make_combination accept, so a change to
// the grammar there must be made here too. The 0.0864 is 86400 seconds divided by a million: 10
// cubic metres per second over 30 days give 10 x 30 x 0.0864 = 25.92 million cubic metres.
const char* const SOURCE_RULES =
    "Each SOURCE is a data file with an optional factor:\n"
    "  FILE                 factor 1: the file is added as it is\n"
    "  FILE=FACTOR          each value is multiplied by FACTOR (-1 subtracts the file)\n"
    "  FILE=F1:F2:...:F12   one factor per month, January first\n"
    "A factor is one number as the dialogue's factor reply reads it: a point as\n"
    "decimal mark (0.5, never 0,5), an optional exponent (1e3, 1.5E-2), inf or\n"
    "nan; no blank, comma, slash or repeat count. The name is split from the\n"
    "factor at the last '=', so a name that holds '=' takes a factor:\n"
    "'a=b.dat=1'. '-' is standard input, after '--' too (as for other tools):\n"
    "a file named '-' is written ./-, and one whose name starts with '-' as\n"
    "./-name or after '--'. '-=FACTOR' is standard input with a factor. Names may hold ':',\n"
    "blanks and any other byte, and have no length limit. The same file may\n"
    "be given more than once; the files are read in the order given.\n"
    "\n"
    "Each value is multiplied by its month's factor and added into the year's\n"
    "row, every product and sum rounded to single precision (binary32), as the\n"
    "dialogue does. With --days-in-month the month's factor is first multiplied\n"
    "by the number of days of that month in the record's year (29 for February\n"
    "of a leap year), one binary32 product, so a mean flow rate becomes a monthly\n"
    "volume (factor 0.0864 for cubic metres per second to millions of cubic\n"
    "metres: 86400 seconds a day, and volumes small enough for the fields).\n";

// Begins with an empty line so that it can follow another block of help text.
const char* const READING_RULES =
    "\n"
    "Every data file is read once, by qarlent-check's record scanner, before\n"
    "anything is written; each finding goes to standard error as\n"
    "FILE:LINE:COLUMN: error|warning: MESSAGE (also with --quiet). An error in any\n"
    "file (a field a run misreads, records after the end of the data, lines one\n"
    "column off, CR-only line ends, a separated table) ends the run with status 1\n"
    "and nothing written. --lenient reads every file as the dialogue does: each\n"
    "finding a warning, a line a run cannot read ending it at the dialogue's\n"
    "level (4 or 8).\n";

// The parser keeps references to the fields of `options` and fills them when it parses, so
// `options` must outlive the parsing. SOURCE has no dashes and is therefore positional; its vector
// collects every file in the order typed.
void add_combine_options(CLI::App& command, CombineOptions& options) {
  command.add_option("SOURCE", options.sources, "Data files, each FILE, FILE=FACTOR or FILE=F1:...:F12");
  command.add_flag("-z,--zero-negatives", options.zero_negatives, "Set negative results to 0.0 (flag '+')");
  command.add_flag("-d,--days-in-month", options.days_in_month,
                   "Multiply each month's factor by the days in that month of the year");
  command.add_flag("--lenient", options.lenient,
                   "Write values too wide for their columns as asterisks, as the dialogue does, instead of refusing");
}

// The option is kept as text, and parse_years checks it later. An empty string means that it was
// not given and the default years stand.
void add_years_option(CLI::App& command, std::string& years) {
  command
      .add_option("--years", years,
                  "The years the run's table holds, any four-digit years (default 1901-2050, the dialogue's)")
      ->type_name("FIRST-LAST");
}

bool parse_years(const std::string& text, flowtable::Years& years, std::string& problem) {
  // The upper limit comes before the lower one in this call. The empty last argument leaves the
  // message without a leading word, as "--years: " is put before it here.
  if (!parse_period(text, years.first, years.last, problem, flowtable::HIGHEST_YEAR, flowtable::LOWEST_YEAR, "")) {
    problem = "--years: " + problem;
    return false;
  }
  return true;
}

// Splits at the last '=': "a=b.dat=1" gives the file "a=b.dat" and the factor "1". The factor is
// empty both for "a.dat" and for "a.dat=", so a caller that must tell them apart has to look for
// the '=' itself.
SourceArgument split_source(const std::string& argument) {
  const size_t equals = argument.rfind('=');
  if (equals == std::string::npos) return {argument, ""};
  return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// Is the data file there to be read? Asks the file system only.
bool check_data_file(const std::string& file, std::string& problem) {
  struct stat attributes;
  // stat follows symbolic links, so the checks below apply to the file a link points to.
  if (runtime::retry_interrupted([&] { return ::stat(file.c_str(), &attributes); }) != 0) {
    problem = "cannot read the data file " + quote(file) + ": " + std::strerror(errno);
    return false;
  }
  // Needs its own test, because a readable directory would pass the access check below.
  if (S_ISDIR(attributes.st_mode)) {
    problem = quote(file) + " is a directory, not a data file";
    return false;
  }
  if (runtime::retry_interrupted([&] { return ::access(file.c_str(), R_OK); }) != 0) {
    problem = "cannot read the data file " + quote(file) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Stops at the first file that fails, with `problem` naming it. Standard input has no file to ask
// about and is passed over.
bool check_data_files(const core::Combination& combination, std::string& problem) {
  for (const core::Source& source : combination.sources) {
    if (source.path != STANDARD_INPUT_PATH && !check_data_file(source.path, problem)) return false;
  }
  return true;
}

// Gives one entry per path, in the order of `paths`, also for a file whose reading failed: its
// outcome is stored for the caller to examine and the loop goes on. `errors` counts findings, not
// failed reads, so a caller needs to look at both.
ReadInputs read_inputs(const std::vector<std::string>& paths, const std::vector<std::string>& names, bool lenient,
                       bool checksum, bool quiet, flowtable::Years years) {
  ReadInputs read;
  core::ReadOptions options;
  options.years = years;
  options.findings = true;
  options.checksum = checksum;
  std::string lost;
  for (size_t i = 0; i < paths.size(); ++i) {
    // The reference holds only until the next emplace_back, which may move the vector's elements;
    // it is not used beyond this round.
    core::ReadSource& source = read.sources.emplace_back();
    source.outcome = core::read_input(paths[i], source.input, options);
    // `names` holds the names as typed and may be shorter than `paths`; a source without one is
    // shown by its path.
    const std::string shown = shown_name(i < names.size() ? shown_file(names[i]) : paths[i]);
    for (const core::InputFinding& finding : source.input.findings) {
      // With `lenient` an error is shown as a warning and not counted, so `errors` stays 0
      // whatever the files hold.
      const bool error = finding.severity == files::records::FindingSeverity::error && !lenient;
      if (error) ++read.errors;
      std::string line = shown;
      if (finding.line != 0) line += ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column);
      line += std::string(error ? ": error: " : ": warning: ") + finding.message;
      // Stored without a line end and before the test of `quiet`, which stops only the writing:
      // the finding is still kept and counted.
      read.findings.push_back(line);
      // A standard error that refuses a finding loses it, not the run.
      if (!quiet) atomic::put(stderr, line + "\n", lost);
    }
  }
  return read;
}

// Keeps the order of the sources, so that one index means the same file in the paths, the names
// and the results of read_inputs.
std::vector<std::string> source_paths(const core::Combination& combination) {
  std::vector<std::string> paths;
  for (const core::Source& source : combination.sources) paths.push_back(source.path);
  return paths;
}

// Takes the names as typed, without their factors. Standard input is "-" here, where source_paths
// gives STANDARD_INPUT_PATH for it.
std::vector<std::string> source_names(const CombineOptions& options) {
  std::vector<std::string> names;
  for (const std::string& source : options.sources) names.push_back(split_source(source).file);
  return names;
}

// Describes the first field, by row and then by month, that its columns cannot hold, or returns an
// empty string when no row reports one. Rows whose count of such fields is 0 are passed over
// without being formatted.
std::string first_unwritable_field(const core::RunResult& result) {
  for (const core::AnswerRow& answer : result.rows) {
    if (answer.too_wide_fields == 0) continue;
    char text[files::render::ANSWER_ROW_BYTES];
    // The row only counts its fields that are too wide. Formatting it again shows which they are,
    // since such a field is filled with asterisks.
    files::render::format_answer_row(answer.row, text);
    const auto too_wide = [&](int column, int width) {
      // Columns count from 1, hence the - 1. The field must be asterisks over its full width to
      // count as too wide.
      return std::string_view(text + column - 1, static_cast<size_t>(width)).find_first_not_of('*') ==
             std::string_view::npos;
    };
    const auto shown = [](float value) {
      // Room enough for any float: the largest has 39 digits before the point, which with sign,
      // point, two decimals and the final NUL makes 44 bytes.
      char number[64];
      std::snprintf(number, sizeof number, "%.2f", static_cast<double>(value));
      return std::string(number);
    };
    for (int month = 1; month <= flowtable::NMONTHS; ++month) {
      if (!too_wide(files::records::value_column(month), files::records::VALUE_WIDTH)) continue;
      return std::to_string(answer.row.year) + " " + std::string(runtime::month_name(month)) + ": " +
             shown(answer.row.value[month - 1]) + " does not fit the 7 columns of a value (-999.99 to 9999.99)";
    }
    // Twelve values that fit always sum to an annual total that fits; kept for completeness.
    return std::to_string(answer.row.year) + " annual total: " + shown(answer.row.annual) +
           " does not fit the 9 columns of the annual total (-99999.99 to 999999.99)";
  }
  return "";
}

// Accepts FIRST-LAST or a single YEAR, with both limits included in the allowed range. `what` goes
// before the quoted text in each message. `first` and `last` are written only on success.
bool parse_period(std::string_view text, int32_t& first, int32_t& last, std::string& problem, int32_t highest,
                  int32_t lowest, std::string_view what) {
  // Exactly four digits, so a sign or blank is refused and the value cannot exceed 9999. It may
  // leave `value` partly built on failure, which is why it works on the local `from` and `to`.
  const auto year = [](std::string_view digits, int32_t& value) {
    if (digits.size() != 4) return false;
    value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  const size_t dash = text.find('-');
  int32_t from = 0;
  int32_t to = 0;
  // Without a dash both ends are the whole text: "1951" gives 1951 to 1951. With a second dash, as
  // in "1951-2020-1", the last part is "2020-1", which is not four digits and is refused.
  const std::string_view last_text = dash == std::string_view::npos ? text : text.substr(dash + 1);
  if (!year(text.substr(0, dash), from) || !year(last_text, to)) {
    problem = std::string(what) + quote(text) + " is not FIRST-LAST or YEAR, four-digit years (1951-2020)";
    return false;
  }
  if (from > to) {
    problem = std::string(what) + quote(text) + " ends before it starts";
    return false;
  }
  // As `from` is not after `to` at this point, one test at each end covers both years.
  if (from < lowest || to > highest) {
    problem = std::string(what) + quote(text) + " is not within " + std::to_string(lowest) + "-" + std::to_string(highest);
    return false;
  }
  first = from;
  last = to;
  return true;
}

// `with_period` is false for a command that offers no --period; the other two options are added in
// either case.
void add_period_options(CLI::App& command, PeriodOptions& options, bool with_period) {
  if (with_period) {
    command.add_option("--period", options.period, "Write the rows of the years FIRST to LAST only")
        ->type_name("FIRST-LAST");
  }
  command.add_flag("--common-period", options.common_period,
                   "Write the years every data file covers: the latest first year to the earliest last");
  // The parser refuses other words here, so settle_period needs to compare with "error" only and
  // treats the rest, an option not given included, as zero.
  command
      .add_option("--missing", options.missing,
                  "A year of the answer that a data file lacks: 'zero' counts it as 0.0 (with a warning), "
                  "'error' ends the run")
      ->type_name("zero|error")
      ->check(CLI::IsMember({"zero", "error"}));
}

// Handles what can be settled before any file is read; --common-period needs the files' years and
// waits for settle_period. Call it after make_combination, which replaces the whole combination,
// its period included, and sets the table's years that limit --period here.
bool take_period(const PeriodOptions& options, core::Combination& combination, std::string& problem) {
  if (!options.period.empty() && options.common_period) {
    problem = "--period and --common-period exclude each other";
    return false;
  }
  if (options.period.empty()) return true;
  if (!parse_period(options.period, combination.period.first, combination.period.last, problem, combination.years.last,
                    combination.years.first)) {
    problem = "--period: " + problem;
    return false;
  }
  return true;
}

// Lists in ascending order the years from `first` to `last` that the scan did not find. An unset
// period, 0 to 0, gives an empty list, because the loop stops at year 0.
std::vector<int32_t> years_lacking(const files::records::ScanFacts& facts, int32_t first, int32_t last) {
  std::vector<int32_t> lacking;
  for (int32_t year = first; year <= last && year != 0; ++year) {
    // The set begins at LOWEST_YEAR, so its index is the year less that. A year outside the set
    // counts as lacking and must not reach test(), which throws on such an index.
    if (year < flowtable::LOWEST_YEAR || year > flowtable::HIGHEST_YEAR ||
        !facts.all_years.test(static_cast<size_t>(year - flowtable::LOWEST_YEAR)))
      lacking.push_back(year);
  }
  return lacking;
}

// Joins consecutive years: 1951, 1952, 1953, 1960 becomes "1951-1953, 1960". The years must come
// in ascending order, as years_lacking gives them.
std::string year_ranges(const std::vector<int32_t>& years) {
  std::string text;
  for (size_t i = 0; i < years.size();) {
    // `j` moves to the last year of the run that starts at `i`; the next run starts just after it.
    size_t j = i;
    while (j + 1 < years.size() && years[j + 1] == years[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(years[i]);
    if (j > i) text += "-" + std::to_string(years[j]);
    i = j + 1;
  }
  return text;
}

namespace {

// The first and the last year that `facts` holds (0 and 0: none).
core::Period held_span(const files::records::ScanFacts& facts) {
  core::Period span;
  for (size_t i = 0; i < facts.all_years.size(); ++i) {
    if (!facts.all_years.test(i)) continue;
    const int32_t year = static_cast<int32_t>(i) + flowtable::LOWEST_YEAR;
    // `first` is set once, while `last` moves on with each year found. Gaps do not show: a file
    // with only 1951 and 1960 spans 1951-1960.
    if (span.first == 0) span.first = year;
    span.last = year;
  }
  return span;
}

std::string span_text(const core::Period& span) {
  if (!span.chosen()) return "no year";
  return span.first == span.last ? std::to_string(span.first)
                                 : std::to_string(span.first) + "-" + std::to_string(span.last);
}

}  // namespace

// Runs after the files are read, since it works on their scanned years. It first narrows the
// period for --common-period, then looks for missing years with --missing error. Only
// --common-period changes the combination; the missing check may work out a period of its own but
// does not store it.
bool settle_period(const PeriodOptions& options, const std::vector<core::ReadSource>& read,
                   const std::vector<std::string>& names, core::Combination& combination, std::string& problem) {
  const auto name = [&](size_t i) { return quote(shown_file(i < names.size() ? names[i] : read[i].input.name)); };
  core::Period period = combination.period;
  if (options.common_period) {
    // With no file at all there is nothing in common, and the failure below is reported.
    bool common = !read.empty();
    period = {};
    for (const core::ReadSource& source : read) {
      const core::Period span = held_span(source.input.facts);
      // One file without any year is enough to rule out a common period.
      if (!span.chosen()) {
        common = false;
        break;
      }
      // The first file's span starts the period and each later one narrows it: 1951-1990 and
      // 1960-2000 leave 1960-1990. Only the ends are compared, so a year inside may still be
      // absent from a file.
      if (!period.chosen()) {
        period = span;
      } else {
        period.first = std::max(period.first, span.first);
        period.last = std::min(period.last, span.last);
      }
    }
    // Spans that do not meet cross over: 1951-1960 and 1970-1980 leave 1970 to 1960.
    if (!common || period.first > period.last) {
      problem = "the data files have no year in common (";
      for (size_t i = 0; i < read.size(); ++i) {
        problem += (i > 0 ? ", " : "") + name(i) + " " + span_text(held_span(read[i].input.facts));
      }
      problem += "); nothing written";
      return false;
    }
    combination.period = period;
  }
  if (options.missing != "error") return true;
  // Without a chosen period the answer runs over the years of all files together, so the spans are
  // widened here, not narrowed, and files without a year are left out.
  if (!period.chosen()) {
    // The dialogue's period: from the earliest to the latest year of any source.
    for (const core::ReadSource& source : read) {
      const core::Period span = held_span(source.input.facts);
      if (!span.chosen()) continue;
      period.first = period.chosen() ? std::min(period.first, span.first) : span.first;
      period.last = std::max(period.last, span.last);
    }
    if (!period.chosen()) return true;  // no year at all: no row, none missing
  }
  std::string lacking;
  for (size_t i = 0; i < read.size(); ++i) {
    // A file without any year lacks the whole period, so it is reported here although it did not
    // help to set the period.
    const std::vector<int32_t> missing = years_lacking(read[i].input.facts, period.first, period.last);
    if (missing.empty()) continue;
    // Files are parted by semicolons, as commas already part the years: 'a.dat' lacks 1951-1953,
    // 1960; 'b.dat' lacks 1970.
    lacking += (lacking.empty() ? "" : "; ") + name(i) + " lacks " + year_ranges(missing);
  }
  if (lacking.empty()) return true;
  problem = "years of the answer's period " + span_text(period) + " missing with --missing error: " + lacking +
            "; nothing written";
  return false;
}

namespace {
// One copy for the whole program, empty until record_command_line is called.
std::vector<std::string> recorded_command_line;
}  // namespace

// Copies the strings, the program's name included, so later changes to argv do not show in the
// record.
void record_command_line(int argc, char** argv) { recorded_command_line.assign(argv, argv + argc); }

// Returns a reference to the record itself, so a later record_command_line changes what the holder
// sees.
const std::vector<std::string>& command_line() { return recorded_command_line; }

// Builds everything in `made` and moves it over at the end, so on failure `combination` is as it
// was. On success its earlier contents are all replaced, which is why take_period and
// settle_period have to come later.
bool make_combination(const CombineOptions& options, const std::string& answer, core::Combination& combination,
                      std::string& problem) {
  if (options.sources.empty()) {
    problem = "no data file given (see 'qarlent combine --help')";
    return false;
  }
  core::Combination made;
  made.answer = answer;
  made.zero_negatives = options.zero_negatives;
  if (!options.years.empty() && !parse_years(options.years, made.years, problem)) return false;
  bool standard_input = false;
  for (const std::string& text : options.sources) {
    const SourceArgument argument = split_source(text);
    core::Source source;
    source.days_in_month = options.days_in_month;
    if (argument.file.empty()) {
      problem = "no file name before '=' in " + quote(text);
      return false;
    }
    // Looks for '=' in the whole argument, not for an empty factor: "a.dat" gets factor 1 for
    // every month, while "a.dat=" goes to parse_factors and is refused as empty.
    if (text.find('=') == std::string::npos) {
      source.factor.fill(1.0f);
    } else if (!parse_factors(argument.factor, source.factor, problem)) {
      problem = quote(text) + ": " + problem;
      struct stat attributes;
      // If the whole argument names something that exists, the '=' was probably part of the name:
      // for a file "run=a.dat" the factor "a.dat" fails, and the message suggests 'run=a.dat=1'.
      if (runtime::retry_interrupted([&] { return ::stat(text.c_str(), &attributes); }) == 0) {
        problem += " (a file whose name holds '=' takes a factor: " + quote(text + "=1") + ")";
      }
      return false;
    }
    // Compared after the split, so "-=2" is standard input as well, while "./-" is a file.
    if (argument.file == "-") {
      if (standard_input) {
        problem = "standard input ('-') can be read only once";
        return false;
      }
      // Asked before any reading, so that a closed standard input is reported as a problem of the
      // arguments.
      if (!atomic::standard_input_open(problem)) return false;
      standard_input = true;
      source.path = STANDARD_INPUT_PATH;
    } else {
      source.path = argument.file;
    }
    // Keeps the order typed, on which the matching by index with source_names depends.
    made.sources.push_back(std::move(source));
  }
  combination = std::move(made);
  return true;
}

}  // namespace frontend
