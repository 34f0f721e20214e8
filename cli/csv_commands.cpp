// `qarlent export` and `qarlent import`: their options, the files read
// whole and checked before the output is touched, the findings on standard
// error, and the output written whole through atomic/.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "atomic/atomic.h"
#include "cli/commands.h"
#include "csv/csv.h"
#include "frontend/ending.h"
#include "frontend/exit_status.h"
#include "frontend/messages.h"
#include "frontend/sources.h"
#include "runtime/runtime.h"

namespace cli {

using namespace frontend;

namespace {

// Each command here is a pair: a define function binds the options to an argument struct and
// returns a closure, and the closure calls the run function once parsing is over. A run settles
// usage questions first, then reads its input, builds the complete output in one string and hands
// that string to write_output as its last step that can fail. A problem found earlier therefore
// returns before the output is opened. Located findings go through report to standard error, and
// the integer that a run returns is the exit status.
constexpr const char* EXPORT_FOOTER =
    "Reads each data or answer FILE as a run reads it and writes its records as\n"
    "CSV (RFC 4180, UTF-8, CR LF line ends, a header row). Long form (the\n"
    "default): one row per month, file,year,month,value,flag,blank. Wide form:\n"
    "one row per record, year,jan..dec,annual, the twelve flags and the twelve\n"
    "blank marks. Values are the shortest decimals that read back to the same\n"
    "single-precision value; a blank field is an empty value with blank 1. Lines\n"
    "a run passes over are reported on standard error as FILE:LINE:COLUMN:\n"
    "warnings; a line a run stops at is an error, and then nothing is written.\n"
    "The CSV is UTF-8 whatever the names' bytes: in the file column a byte that\n"
    "is not part of a UTF-8 sequence shows as U+FFFD, and a last column\n"
    "file_hex (written when some FILE needs it) holds such a name's exact bytes\n"
    "as hexadecimal, empty for names that are UTF-8.\n"
    "\n"
    "Exit status: 0 written; 2 a usage error; 4, 8 or 12 a data line or a file\n"
    "operation that a run ends at, 12 an output that cannot be written (nothing\n"
    "is written).\n"
    "\n"
    "Examples:\n"
    "  qarlent export gauged.dat abstraction.dat -o flows.csv\n"
    "  qarlent export --wide combined.dat -o combined.csv\n"
    "  python3 -c 'import pandas; print(pandas.read_csv(\"flows.csv\"))'\n";

constexpr const char* IMPORT_FOOTER =
    "Reads a CSV table, long (year, month, value and optionally file, flag,\n"
    "blank, file_hex) or wide (year, the twelve months and optionally a total\n"
    "(annual, total or sum) and jan_flag..dec_flag), separated by commas,\n"
    "semicolons, tabs or blanks, with a decimal point or (unless commas\n"
    "separate) a decimal comma, an optional UTF-8 byte order mark, quoted cells\n"
    "and CR LF or LF line ends, and writes a flow file in the answer file's\n"
    "layout: one 114-column row per year, in year order, with its annual total,\n"
    "CR LF line ends. Months are numbers or names, abbreviated or not, as\n"
    "English, French, German and Spanish sheets write them (Sept., janv., Okt,\n"
    "dic; accents in UTF-8). A data frame printed by to_string() is read too: the\n"
    "first cell of each row is its index when the first row has one cell more\n"
    "than the header; a named index (its name alone on the second line) is a\n"
    "column of that name. A total that differs from the sum of the months by more\n"
    "than 12 x 0.005 is a warning; the file holds the sum. Each value is kept\n"
    "as its two-decimal field reads back, so import, export, import gives the\n"
    "same file. An empty value writes a blank field. A value that does not fit\n"
    "7 columns at two decimals, a year outside 1901-2050, a month given twice\n"
    "for a year, a non-number, a flag other than blank, +, # and *, or the rows\n"
    "of several files without --file is an error reported as FILE:LINE:COLUMN:,\n"
    "and then nothing is written.\n"
    "\n"
    "Exit status: 0 written; 1 errors in the table; 2 a usage error; 12 a file\n"
    "that cannot be read or written (nothing is written).\n"
    "\n"
    "Examples:\n"
    "  qarlent import flows.csv -o flows.dat\n"
    "  qarlent import - -o flows.dat < flows.csv\n"
    "  qarlent import --file tributary.dat flows.csv -o tributary.dat\n";

void report(const std::string& file, const csv::Finding& finding, const char* kind) {
  std::string line = file;
  if (finding.line != 0) line += ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column);
  line += ": " + std::string(kind) + ": " + finding.message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The whole of a file (or of standard input for "-"), for the import.
bool read_whole(const std::string& name, std::string& text, std::string& problem) {
  // For "-" the descriptor is the process's own standard input: it is not opened here, and for the
  // same reason it is not closed at the end.
  const bool standard_input = name == "-";
  const int fd = standard_input ? STDIN_FILENO : runtime::retry_interrupted([&] {
    return ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  });
  if (fd < 0) {
    // Worded as every subcommand words an input it cannot read.
    problem = "cannot read the CSV file " + quote(name) + ": " + std::strerror(errno);
    return false;
  }
  // Opening a directory for reading succeeds and only the later read fails, so the type is asked
  // for here to give a plainer message. If fstat itself fails, the question is dropped and the
  // read loop decides.
  struct stat status;
  bool ok = true;
  if (runtime::retry_interrupted([&] { return ::fstat(fd, &status); }) == 0 && S_ISDIR(status.st_mode)) {
    problem = quote(name) + " is a directory, not a CSV file";
    ok = false;
  }
  char chunk[65536];
  // A pipe or terminal may hand over less than a full chunk at a time, so only a count of 0 ends
  // the loop. The bytes are appended to whatever `text` holds, so the caller passes an empty
  // string, and after a failure part of the input may be left in it.
  while (ok) {
    const ssize_t got = runtime::retry_interrupted([&] { return ::read(fd, chunk, sizeof chunk); });
    if (got > 0) {
      text.append(chunk, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else {
      problem = "cannot read the CSV file " + quote(name) + ": " + std::strerror(errno);
      ok = false;
    }
  }
  if (!standard_input) ::close(fd);
  return ok;
}

// The steps run left to right and the first that fails ends the chain, leaving its reason in
// `problem`. commit must stay last: it is reached only when the output was opened, all the bytes
// were accepted and the standard streams were found written.
bool write_output(const std::string& target, const std::string& bytes, std::string& problem) {
  atomic::Output output;
  return output.open(target, problem) && output.write(bytes, problem) && atomic::streams_written(problem) &&
         output.commit(problem);
}

struct ExportArguments {
  bool lenient = false;
  std::vector<std::string> files;
  std::string output = std::string(atomic::STANDARD_OUTPUT);
  bool wide = false;
  std::string years;  // --years
};

// The option parser writes straight into these members, so their initial values are the defaults
// of options that are not given.
struct ImportArguments {
  std::string input;
  std::string output = std::string(atomic::STANDARD_OUTPUT);
  // Optional rather than an empty string, so that run_import can tell "no --file" from a name that
  // was given.
  std::optional<std::string> file;
  std::string years;  // --years
};

// Usage errors come first and return before any data file is looked at; unreadable files follow,
// then lines that a run stops at. Rows gather in `out`, which is written only if no file failed.
int run_export(const ExportArguments& arguments) {
  if (arguments.files.empty()) return usage_error("export", "no data file given");
  if (arguments.wide && arguments.files.size() > 1) {
    return usage_error("export", "--wide takes one FILE (the long form names each file in its rows)");
  }
  std::string problem;
  if (!atomic::check_target(arguments.output, problem)) return usage_error("export", problem);
  // Without --years the default-constructed range stands; the same object goes to the reading and
  // to the conversion below, so both work to the same years.
  flowtable::Years years;
  if (!arguments.years.empty() && !parse_years(arguments.years, years, problem)) return usage_error("export", problem);
  // All named files are checked before the first is read, so a mistyped last name is reported at
  // once. "-" has no path to check and is tested separately below.
  for (const std::string& name : arguments.files) {
    if (name != "-" && !check_data_file(name, problem)) return failure("export", problem, EXIT_SERIOUS);
  }

  // Every file is read before the output is touched.
  const csv::Shape shape = arguments.wide ? csv::Shape::wide_form : csv::Shape::long_form;
  // The exact bytes of names that are not UTF-8 in a column of their own.
  const bool with_file_hex =
      shape == csv::Shape::long_form && std::any_of(arguments.files.begin(), arguments.files.end(),
                                                    [](const std::string& name) { return csv::needs_file_hex(name); });
  std::string out = csv::header(shape, with_file_hex);
  int level = 0;  // the highest of the files that a run stops at
  // `paths` holds what is opened and arguments.files what is shown to the user. They run in
  // parallel, and index i also picks the matching entry of inputs.sources, so no entry may be
  // skipped here.
  std::vector<std::string> paths;
  for (const std::string& name : arguments.files) {
    if (name == "-" && !atomic::standard_input_open(problem)) return failure("export", problem, EXIT_SERIOUS);
    paths.push_back(name == "-" ? STANDARD_INPUT_PATH : name);
  }
  // Strict as every front end reads: an error in any file ends the run first;
  // the findings are on standard error already.
  ReadInputs inputs = read_inputs(paths, arguments.files, arguments.lenient, false, false, years);
  if (inputs.errors > 0) return Ending("export", nullptr).refused(inputs.errors, inputs.findings);
  for (size_t i = 0; i < arguments.files.size(); ++i) {
    const std::string& name = arguments.files[i];
    csv::DataFile file = csv::data_file_of(inputs.sources[i].input, inputs.sources[i].outcome, years);
    file.notes.clear();  // the findings, written with every other's
    // A failed file does not end the loop, so one run reports the failures of all files. The
    // highest level becomes the exit status: files failing with 4 and 8 end in 8. Rows added for
    // the other files are then discarded.
    if (file.failed) {
      report(name, file.failure, "error");
      level = std::max(level, file.level);
      continue;
    }
    csv::append_rows(out, shape, name, file, with_file_hex);
  }
  if (level != 0) return failure("export", "nothing written", level);
  if (!write_output(arguments.output, out, problem)) return failure("export", problem, EXIT_SERIOUS);
  return EXIT_OK;
}

// The table is read whole and judged whole: read_flow_csv returns its warnings and errors
// together, so the user sees them all in one run. Warnings alone let the file be written; a single
// error stops it.
int run_import(const ImportArguments& arguments) {
  if (arguments.input.empty()) return usage_error("import", "no CSV file given");
  std::string problem;
  if (!atomic::check_target(arguments.output, problem)) return usage_error("import", problem);
  csv::ImportOptions options;
  if (!arguments.years.empty() && !parse_years(arguments.years, options.years, problem))
    return usage_error("import", problem);
  std::string text;
  if (!read_whole(arguments.input, text, problem)) {
    return failure("import", problem + "; nothing written", EXIT_SERIOUS);
  }
  options.file = arguments.file;
  const csv::Imported imported = csv::read_flow_csv(text, options);
  for (const csv::Finding& warning : imported.warnings) report(arguments.input, warning, "warning");
  for (const csv::Finding& error : imported.errors) report(arguments.input, error, "error");
  if (!imported.errors.empty()) {
    // The hint is of use only when the table names several files and none was chosen; with --file
    // given, the errors have some other cause.
    if (!options.file && imported.files.size() > 1)
      error_line("import", "the table holds the rows of " + std::to_string(imported.files.size()) +
                               " files: choose one with --file NAME");
    return failure("import", "nothing written", EXIT_FINDINGS);
  }
  if (!write_output(arguments.output, csv::render_flow_file(imported.years), problem)) {
    return failure("import", problem, EXIT_SERIOUS);
  }
  // Looking at the two ends is enough because the years are in ascending order, and the test for
  // empty must come first since front() needs an element. With years 1890 to 1950, front() is
  // below 1901 and the warning is given. It follows the write, so it speaks of a file that exists,
  // and the status stays 0.
  if (!imported.years.empty() &&
      (imported.years.front().year < flowtable::FIRST_YEAR || imported.years.back().year > flowtable::LAST_YEAR)) {
    error_line("import",
               "warning: the flow file holds years outside 1901-2050: the dialogue and programs of "
               "1901-2050 cannot read it");
  }
  return EXIT_OK;
}

}  // namespace

// The parser keeps references to the members of `arguments` and fills them after this function has
// returned, so they live in a shared object. The returned closure holds a copy of the pointer,
// which keeps them alive until the run.
Run define_export(CLI::App& command) {
  auto arguments = std::make_shared<ExportArguments>();
  // FILE is not marked as required: names after a "--" are added only once the parse is over, and
  // a required option would fail before that. run_export tests for an empty list instead.
  command.add_option("FILE", arguments->files, "Data or answer files to export ('-' for standard input)");
  command.add_option("-o,--output", arguments->output, "Write the CSV to OUT ('-', the default: standard output)")
      ->option_text("OUT");
  command.add_flag("--lenient", arguments->lenient,
                   "Read every file as the dialogue does: its errors as warnings, the data up to where a run stops");
  command.add_flag("--wide", arguments->wide, "One row per record with twelve value columns (one FILE only)");
  add_years_option(command, arguments->years);
  command.footer(std::string(EXPORT_FOOTER) + READING_RULES);
  return [arguments]() { return run_export(*arguments); };
}

// Ownership is as in define_export. IN is a single string, so a second table name is not taken by
// it and ends up among the arguments that cli::main refuses as unexpected.
Run define_import(CLI::App& command) {
  auto arguments = std::make_shared<ImportArguments>();
  command.add_option("IN", arguments->input, "The CSV table to import ('-' for standard input)");
  command
      .add_option("-o,--output", arguments->output, "Write the flow file to OUT ('-', the default: standard output)")
      ->option_text("OUT");
  command.add_option("--file", arguments->file, "Import the rows of file NAME of a long table")->option_text("NAME");
  add_years_option(command, arguments->years);
  command.footer(IMPORT_FOOTER);
  return [arguments]() { return run_import(*arguments); };
}

}  // namespace cli
