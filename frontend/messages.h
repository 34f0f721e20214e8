// What the batch front ends say on their standard streams: names and
// arguments quoted inside one-line messages, the usage error and failure
// lines, the line for a failure that ended a run, and the version text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace frontend {

// A name as every diagnostic shows it (runtime::show_name): control
// characters and bytes that are not UTF-8 as \xNN, '\' and '"' escaped, so
// that the message stays one line and no name can act on the terminal.
std::string shown_name(std::string_view name);

// `text` between apostrophes, shown as shown_name shows names.
std::string quote(std::string_view text);

// Writes `text` to `stream` as it is.
void put(std::FILE* stream, std::string_view text);

// "qarlent COMMAND: PROBLEM" as one line on standard error ("qarlent:
// PROBLEM" for an empty command): line ends inside the problem become
// blanks.
void error_line(std::string_view command, std::string_view problem);

// A usage error found after parsing: the error line, then EXIT_USAGE.
int usage_error(std::string_view command, std::string_view problem);

// A failure of the work itself (a file that cannot be written): the error
// line, then `status`.
int failure(std::string_view command, std::string_view problem, int status);

// One line for a failure that ended a run (of a data file's reading or
// merge): "FILE:LINE:COLUMN: WHAT", the file named as `shown`, the line and
// column where known. Every front end that runs a combination says it so.
std::string failure_line(const runtime::FailureFacts& facts, const std::string& shown);

// The problem of an argument that names nothing the command takes: an
// unknown option (with how to give a file whose name starts with '-'), a
// stray "--", or an unexpected argument.
std::string unexpected_argument(const std::string& argument);

// A data file's name as messages show it: "standard input" for "-".
std::string shown_file(const std::string& file);

// `PROGRAM --version`: the program's name and version, the copyright and
// the licence, in the GNU form.
std::string version_text(std::string_view program);

}  // namespace frontend
