// The SOURCE arguments every front end that runs a combination shares: data
// files with their factors, the zeroing and the days-in-month choices, and
// their checks before any file is created or changed.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "core/core.h"

namespace frontend {

// What is combined, as parsed (factors still as text).
struct CombineOptions {
  std::vector<std::string> sources;  // FILE, FILE=FACTOR or FILE=F1:...:F12, as given
  bool zero_negatives = false;
  bool days_in_month = false;
  // Write what the dialogue writes, asterisks for values too wide included,
  // instead of refusing such an answer.
  bool lenient = false;
  std::string years;  // --years FIRST-LAST, "" for the default 1901-2050
};

// The rules and examples of the SOURCE arguments, for a command's help.
extern const char* const SOURCE_RULES;

// How every subcommand reads its data files, for a command's help.
extern const char* const READING_RULES;

// Adds SOURCE..., -z/--zero-negatives, -d/--days-in-month and --lenient to `command`,
// bound to `options`, which must outlive the parse.
void add_combine_options(CLI::App& command, CombineOptions& options);

// Adds --years FIRST-LAST (the years of the run's table) to `command`,
// bound to options.years.
void add_years_option(CLI::App& command, std::string& years);

// --years FIRST-LAST: any four-digit years, FIRST <= LAST. False with a
// one-line `problem` naming the option: a usage error.
bool parse_years(const std::string& text, flowtable::Years& years, std::string& problem);

// One SOURCE argument taken apart: the file's name and the factor text
// (empty when none was given). Splits at the last '='.
struct SourceArgument {
  std::string file;
  std::string factor;  // "" for factor 1
};
SourceArgument split_source(const std::string& argument);

// Standard input as a data file: the scanner opens names, and this one is
// the process's own standard input.
inline constexpr const char* STANDARD_INPUT_PATH = "/dev/stdin";

// Turns parsed options into a combination: every factor read by the factor
// grammar, "-" (standard input, STANDARD_INPUT_PATH) at most once, --years
// into combination.years. `answer` becomes combination.answer. Reads and creates nothing. False with a
// one-line `problem` naming the argument: a usage error.
bool make_combination(const CombineOptions& options, const std::string& answer, core::Combination& combination,
                      std::string& problem);

// Is the data file `file` there to be read: present, readable, not a
// directory? Asks the file system only. False with a one-line `problem`
// naming it, the same in every subcommand: an input that cannot be read
// (EXIT_SERIOUS).
bool check_data_file(const std::string& file, std::string& problem);

// check_data_file for every source of `combination` but standard input.
bool check_data_files(const core::Combination& combination, std::string& problem);

// Every source of a run read once, with the record scanner's findings.
struct ReadInputs {
  std::vector<core::ReadSource> sources;  // one for each source, in order
  uint64_t errors = 0;                    // error findings in all of them (0 with lenient)
  std::vector<std::string> findings;      // every finding, as written on standard error
};

// Reads each of `paths` once (core::read_input, findings asked for) and
// writes every finding on standard error as "FILE:LINE:COLUMN: error:
// MESSAGE" ("FILE: error: MESSAGE" for the whole file), the file named as
// `names` give them; with `lenient` every finding is a warning, since the
// dialogue reads such a file as it is. `checksum` as core::ReadOptions.
// With `quiet` the findings are only kept, for a caller that reports them
// its own way (the Python module).
// `years` are the run's table's (a record of another year is an error).
ReadInputs read_inputs(const std::vector<std::string>& paths, const std::vector<std::string>& names, bool lenient,
                       bool checksum = false, bool quiet = false, flowtable::Years years = {});

// The answer's period as the command line chose it.
struct PeriodOptions {
  std::string period;            // --period FIRST-LAST ("" for none)
  bool common_period = false;    // --common-period
  std::string missing = "zero";  // --missing zero|error
};

// Adds --common-period and --missing to `command`, and --period unless the
// command's --period means another thing; bound to `options`, which must
// outlive the parse.
void add_period_options(CLI::App& command, PeriodOptions& options, bool with_period = true);

// Takes --period into combination.period, and refuses --period with
// --common-period. False with a one-line `problem`: a usage error.
bool take_period(const PeriodOptions& options, core::Combination& combination, std::string& problem);

// The years from `first` to `last` that `facts` does not hold, ascending.
std::vector<int32_t> years_lacking(const files::records::ScanFacts& facts, int32_t first, int32_t last);

// Settles the answer's period from the sources as read (`read`, one for
// each source of `combination`, every reading ok; `names` as shown): with
// --common-period the years from the latest first year to the earliest last
// year into combination.period; then with --missing error each source must
// hold every year of the period (--period, the common one, or from the
// earliest to the latest year of any source). False with one line naming
// each source and the years it lacks, or the sources' periods when they
// have no year in common: nothing is to be written.
bool settle_period(const PeriodOptions& options, const std::vector<core::ReadSource>& read,
                   const std::vector<std::string>& names, core::Combination& combination, std::string& problem);

// "1950-1959, 1962, 2000-2006".
std::string year_ranges(const std::vector<int32_t>& years);

// The paths and the names as given of a combination's sources.
std::vector<std::string> source_paths(const core::Combination& combination);
std::vector<std::string> source_names(const CombineOptions& options);

// "FIRST-LAST" or one year "YEAR" (four-digit years, FIRST <= LAST, both
// within the table's years, `lowest` to `highest`, `highest` a year later
// for periods of water years) into `first` and `last`. False with a
// one-line `problem` that names the text after `what`.
bool parse_period(std::string_view text, int32_t& first, int32_t& last, std::string& problem,
                  int32_t highest = flowtable::LAST_YEAR, int32_t lowest = flowtable::FIRST_YEAR,
                  std::string_view what = "the period ");

// The arguments the program was started with, its name first, as the
// command line gave them: recorded once by the program's main for what
// records how an output was made (the report).
void record_command_line(int argc, char** argv);
const std::vector<std::string>& command_line();

// The first field of the answer that its columns cannot hold (shown as
// asterisks), as one line naming the year, the month (or the annual total),
// the value and the largest value the field holds; "" when every field fits.
std::string first_unwritable_field(const core::RunResult& result);

}  // namespace frontend
