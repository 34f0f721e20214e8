// The checker's command, one parse for both of its names: the program
// qarlent-check and `qarlent check`. The checks themselves are check/'s.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "cli/commands.h"
#include "frontend/exit_status.h"
#include "frontend/messages.h"
#include "frontend/sources.h"

namespace cli {

namespace {

// Parses the options and file names for both names of the checker, runs check::check_file on each
// file in argument order and folds the summaries into one exit status. The program name given to
// run_check is what tells the two apart: it picks the wording of usage errors, the name in the
// help and the name beside the version. The whole command line is parsed before a file is checked,
// so a bad option at the end still stops the command with no findings printed.
constexpr std::string_view STANDALONE = "qarlent-check";

// The help, with the program's name where "@" stands.
constexpr std::string_view HELP =
    "Usage: @ [--quiet] FILE...\n"
    "Check monthly flow data files before a qarlent run: read each FILE with the\n"
    "run's own line cutting, columns and number fields, going on after every\n"
    "problem, and report each one as FILE:LINE:COLUMN: error|warning: MESSAGE.\n"
    "\n"
    "Errors are what would end a run, or make it drop or misread data without a\n"
    "word: an invalid character in the year or a value, a value out of range, a\n"
    "year outside 1901-2050, a value written one column off (into a flag\n"
    "column, or starting in column 9, which a run does not read), a minus after\n"
    "the digits (read as positive), lines whose fields all stand one column off\n"
    "(one finding for the file), a table of separated cells (one finding: see\n"
    "'qarlent import'), records after an empty line or a year-0 record, a year-0\n"
    "record holding values, records after a lone CR on the same physical line,\n"
    "line ends that are CR alone (one finding), an answer row's asterisks, a\n"
    "file that cannot be opened or read, a directory. Warnings are what a run\n"
    "passes over silently and may be meant: blank values (read as 0.0), a field\n"
    "with no digit (\"-\", \".\": read as 0.0), a flag other than blank, \"+\",\n"
    "\"#\" and \"*\", a value that shows as asterisks in an answer row, a value\n"
    "too small for single precision, an infinite or not-a-number value, a year\n"
    "given twice, years missing between the first and the last, an empty file.\n"
    "After each file, one summary line. A FILE of '-' is standard input; write\n"
    "./- for a file of that name. The batch subcommands read their inputs with\n"
    "the same findings and refuse a file with an error (unless --lenient).\n"
    "\n"
    "  -q, --quiet  show only the errors and the summary lines\n"
    "  --years FIRST-LAST  the years the run's table holds, four-digit years\n"
    "               (default 1901-2050, the dialogue's): a year outside is an error\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "  --           the arguments after it are file names\n"
    "\n"
    "Exit status: 0 nothing found, 1 warnings only, 2 an error in any file\n"
    "(or a usage error).\n"
    "\n"
    "Examples:\n"
    "  @ gauged.dat abstraction.dat\n"
    "  @ --quiet *.dat\n";

// Puts the program name in for each '@', so HELP cannot hold a literal '@'. For "qarlent check"
// the first line becomes "Usage: qarlent check [--quiet] FILE...".
std::string help_for(std::string_view program) {
  std::string text;
  for (const char c : HELP) {
    if (c == '@') {
      text += program;
    } else {
      text += c;
    }
  }
  return text;
}

// A usage error as each name has always worded it: the standalone program
// in the GNU form with a pointer to its help, the subcommand in qarlent's
// one-line form.
int usage_error(std::string_view program, std::FILE* err, const std::string& problem,
                const std::string& unknown_option = "") {
  // Any name but STANDALONE takes the subcommand's form. There a non-empty unknown_option replaces
  // problem by frontend's own wording, and err is not used.
  if (program != STANDALONE) {
    return frontend::usage_error("check",
                                 unknown_option.empty() ? problem : frontend::unexpected_argument(unknown_option));
  }
  frontend::put(err, std::string(program) + ": " + problem + "\nTry '" + std::string(program) +
                         " --help' for more information.\n");
  return frontend::EXIT_USAGE;
}

}  // namespace

// argv[0] is skipped, so the caller passes a program or subcommand name there. Options act in
// order: --help before a bad option prints the help and returns, while after it the usage error
// comes first.
int run_check(std::string_view program, int argc, char** argv, std::FILE* out, std::FILE* err) {
  // Options first, so that a usage error reports before any file is read.
  std::vector<const char*> paths;
  check::Detail detail = check::Detail::all;
  flowtable::Years years;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_end && argument == "--") {
      options_end = true;
    } else if (!options_end && (argument == "--help" || argument == "-h")) {
      frontend::put(out, help_for(program));
      return frontend::EXIT_OK;
    } else if (!options_end && (argument == "--quiet" || argument == "-q")) {
      detail = check::Detail::errors_only;
    } else if (!options_end && (argument == "--years" || argument.rfind("--years=", 0) == 0)) {
      std::string text;
      // Both spellings end up in text: "--years=1950-2100" loses its first 8 characters, and
      // "--years 1950-2100" takes the next argument, whatever it looks like. The ++i keeps that
      // one from being read again as a file name.
      if (argument != "--years") {
        text = argument.substr(8);
      } else if (i + 1 < argc) {
        text = argv[++i];
      } else {
        return usage_error(program, err, "--years needs FIRST-LAST");
      }
      std::string problem;
      if (!frontend::parse_years(text, years, problem)) return usage_error(program, err, problem);
    } else if (!options_end && argument == "--version") {
      frontend::put(out, frontend::version_text(program == STANDALONE ? STANDALONE : "qarlent"));
      return frontend::EXIT_OK;
    } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
      return usage_error(program, err, "unknown option '" + std::string(argument) + "'", std::string(argument));
    } else {
      // A lone "-" arrives here because the option test needs more than one character; so do an
      // empty argument and everything after "--".
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty()) return usage_error(program, err, "no data file given");

  bool errors = false;
  bool warnings = false;
  for (const char* path : paths) {
    const check::FileSummary summary = check::check_file(path, out, detail, years);
    // Once set, a flag stays set, so the order of the files does not matter: a file with warnings
    // and then one with errors leaves both true, and errors wins below.
    errors = errors || summary.errors > 0;
    warnings = warnings || summary.warnings > 0;
  }
  // The flush brings out a failure still hidden in the buffer, and ferror one from an earlier
  // write. Either way the findings may not have arrived, so the status is that of an error even
  // when the files had none.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    frontend::put(err, std::string(program) + ": write to standard output failed: " + std::strerror(errno) + "\n");
    return frontend::EXIT_CHECK_ERRORS;
  }
  return errors ? frontend::EXIT_CHECK_ERRORS : warnings ? frontend::EXIT_FINDINGS : frontend::EXIT_OK;
}

int check_subcommand(int argc, char** argv) { return run_check("qarlent check", argc, argv, stdout, stderr); }

}  // namespace cli
