// How a subcommand joins `qarlent`: one entry in the table of
// cli/subcommands.cpp, whose definition adds the subcommand's options to
// its CLI11 app and returns the function that runs it once they are parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <string_view>

namespace cli {

// Runs a parsed subcommand: checks what the parser could not (every file
// before any is written), does the work, returns the exit status.
using Run = std::function<int()>;

// Adds the subcommand's options, positionals, help footer and examples to
// `command` (already named and summarised), bound to state that the
// returned Run owns.
using Define = Run (*)(CLI::App& command);

struct Subcommand {
  const char* name;     // as typed: "combine"
  const char* summary;  // one line for `qarlent --help`
  Define define;
};

// Every subcommand, in the order `qarlent --help` lists them.
extern const Subcommand SUBCOMMANDS[];
extern const int SUBCOMMAND_COUNT;

// A usage error found after parsing: writes "qarlent COMMAND: PROBLEM" as
// one line on standard error and returns EXIT_USAGE.
int usage_error(std::string_view command, std::string_view problem);

// A failure of the work itself (a file that cannot be written): writes
// "qarlent COMMAND: PROBLEM" as one line on standard error and returns
// `status`.
int failure(std::string_view command, std::string_view problem, int status);

}  // namespace cli
