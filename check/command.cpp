// The qarlent-check command: its options, the files in turn, the exit status.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"

namespace check {

namespace {

// Turns the argument list into one output mode and a list of paths, passes each path to
// check_file, and folds the returned counts into one exit status. Parsing finishes before the
// first file is opened, so a usage error leaves `out` empty. check_file writes the findings and
// summaries itself; only help, version, usage errors and a failed write are worded here. The
// command tests compare much of that wording exactly, so a change here needs one there.
constexpr std::string_view HELP =
    "Usage: qarlent-check [--quiet] FILE...\n"
    "Check monthly flow data files before a qarlent run: read each FILE with the\n"
    "run's own line cutting, columns and number fields, going on after every\n"
    "problem, and report each one as FILE:LINE:COLUMN: error|warning: MESSAGE.\n"
    "\n"
    "Errors are what would end a run, or make it drop or misread data without a\n"
    "word: an invalid character in the year or a value, a value out of range, a\n"
    "year outside 1901-2050, a value written one column off (into a flag\n"
    "column), records after an empty line or a year-0 record, a year-0 record\n"
    "holding values, records after a lone CR on the same physical line, line\n"
    "ends that are CR alone, an answer row's asterisks, a file that cannot be\n"
    "opened or read, a directory. Warnings are what a run passes over silently\n"
    "and may be meant: blank values (read as 0.0), a flag other than blank,\n"
    "\"+\", \"#\" and \"*\", a value that shows as asterisks in an answer row, a\n"
    "value too small for single precision, an infinite or not-a-number value, a\n"
    "year given twice, years missing between the first and the last. After each\n"
    "file, one summary line. A FILE of '-' is standard input; write ./- for a\n"
    "file of that name.\n"
    "\n"
    "  -q, --quiet  show only the errors and the summary lines\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "  --           the arguments after it are file names\n"
    "\n"
    "Exit status: 0 nothing found, 1 warnings only, 2 an error in any file\n"
    "(or a usage error).\n";

constexpr std::string_view VERSION = "qarlent-check " QARLENT_VERSION
                                     "\n"
                                     "Copyright (c) the QARLENT authors\n"
                                     "MIT License: see the LICENSE file.\n";

// Written by size, since a string_view need not end in a null byte. The result is dropped because
// the stream remembers a failure, which run() looks for on `out` at its end.
void put(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

int usage_error(std::FILE* err, std::string_view problem) {
  put(err, "qarlent-check: ");
  put(err, problem);
  put(err, "\nTry 'qarlent-check --help' for more information.\n");
  return EXIT_USAGE;
}

}  // namespace

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // Options first, so that a usage error reports before any file is read.
  std::vector<const char*> paths;
  Detail detail = Detail::all;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_end && argument == "--") {
      // Only the first "--" is consumed; after it "-q", or a second "--", is a path.
      options_end = true;
    } else if (!options_end && argument == "--help") {
      // Acts at once, so order matters: "--help -x" prints the help and returns 0, while "-x
      // --help" is a usage error.
      put(out, HELP);
      return EXIT_CLEAN;
    } else if (!options_end && (argument == "--quiet" || argument == "-q")) {
      detail = Detail::errors_only;
    } else if (!options_end && argument == "--version") {
      put(out, VERSION);
      return EXIT_CLEAN;
    } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
      return usage_error(err, "unknown option '" + std::string(argument) + "'");
    } else {
      // A lone "-" also lands here, because the option test above asks for more than one
      // character; check_file takes it as standard input.
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty()) return usage_error(err, "no data file given");

  // Kept across all files with no early return, so an error in the first file does not stop the
  // check of the next.
  bool errors = false;
  bool warnings = false;
  for (const char* path : paths) {
    const FileSummary summary = check_file(path, out, detail);
    errors = errors || summary.errors > 0;
    warnings = warnings || summary.warnings > 0;
  }
  // Buffered output may fail only when it is flushed, for example on a full disk, so this comes
  // before the status is chosen; otherwise lost findings could still end in status 0.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    put(err, "qarlent-check: write to standard output failed: ");
    put(err, std::strerror(errno));
    put(err, "\n");
    return EXIT_ERRORS;
  }
  // Errors outrank warnings whatever the file order. Warnings hidden by --quiet are still counted,
  // so they still give 1.
  return errors ? EXIT_ERRORS : warnings ? EXIT_WARNINGS : EXIT_CLEAN;
}

}  // namespace check
