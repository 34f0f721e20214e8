// How a subcommand joins `qarlent`: one entry in the table of
// cli/command_table.cpp, whose definition adds the subcommand's options to
// its CLI11 app and returns the function that runs it once they are parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace cli {

// Runs a parsed subcommand: checks what the parser could not (every file
// before any is written), does the work, returns the exit status.
using Run = std::function<int()>;

// Adds the subcommand's options, positionals, help footer and examples to
// `command` (already named and summarised), bound to state that the
// returned Run owns.
using Define = Run (*)(CLI::App& command);

// A subcommand that reads its own arguments (the checker, which is also the
// program qarlent-check): `arguments` are those after its name.
using OwnParse = int (*)(int argc, char** arguments);

struct Subcommand {
  const char* name;     // as typed: "combine"
  const char* summary;  // one line for `qarlent --help`
  Define define;        // nullptr for a subcommand with its own parse
  OwnParse own_parse = nullptr;
};

// Every subcommand, in the order `qarlent --help` lists them.
extern const Subcommand SUBCOMMANDS[];
extern const int SUBCOMMAND_COUNT;

}  // namespace cli
