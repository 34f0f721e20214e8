// `qarlent check`: the same checks as qarlent-check, from the same code.
#include <memory>
#include <string>
#include <vector>

#include "check/check.h"
#include "cli/commands.h"

namespace cli {

namespace {

// Declares the command's options and returns a closure that turns the parsed values back into an
// argument vector for check::run, whose result becomes the exit status. The parse fills `files`
// and `quiet` after define_check has returned, and the closure reads them when it is run, so the
// parse must come first. Without a file name the closure ends in a usage error and the checker is
// not called.
constexpr const char* FOOTER =
    "Reads each FILE with the run's own line cutting, columns and number fields,\n"
    "goes on after every problem, and reports each one as\n"
    "FILE:LINE:COLUMN: error|warning: MESSAGE, then one summary line per file.\n"
    "Errors are what would end a run, or make it drop or misread data without a\n"
    "word; warnings what a run passes over silently and may be meant.\n"
    "The same checks as qarlent-check (see qarlent-check(1)).\n"
    "\n"
    "Exit status: 0 nothing found, 1 warnings only, 2 an error in any file (or a\n"
    "usage error).\n"
    "\n"
    "Example:\n"
    "  qarlent check gauged.dat abstraction.dat\n"
    "  qarlent check --quiet *.dat\n";

}  // namespace

Run define_check(CLI::App& command) {
  // Held by shared_ptr because CLI11 keeps references to both objects and writes to them after
  // this function's locals are gone.
  auto files = std::make_shared<std::vector<std::string>>();
  auto quiet = std::make_shared<bool>(false);
  command.add_flag("-q,--quiet", *quiet, "Show only the errors and the summary lines");
  command.add_option("FILE", *files,
                     "Data files to check ('-' is standard input; '--' before a name that starts with '-')");
  command.footer(FOOTER);
  return [files, quiet]() {
    if (files->empty()) return usage_error("check", "no data file given");
    // qarlent-check's own entry, with every name after "--" so that none is
    // taken for an option a second time.
    std::vector<char*> arguments;
    // Named strings, since the vector holds pointers into them: they must stay alive and unchanged
    // until check::run returns.
    std::string program = "qarlent-check";
    std::string options_end = "--";
    std::string quiet_option = "--quiet";
    arguments.push_back(program.data());
    // Has to precede "--", after which it would be read as a file name.
    if (*quiet) arguments.push_back(quiet_option.data());
    arguments.push_back(options_end.data());
    for (std::string& file : *files) arguments.push_back(file.data());
    // The closing null pointer of an argv is not counted: --quiet and one file make five entries
    // and a count of 4.
    arguments.push_back(nullptr);
    return check::run(static_cast<int>(arguments.size() - 1), arguments.data(), stdout, stderr);
  };
}

}  // namespace cli
