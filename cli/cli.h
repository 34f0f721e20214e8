// The command line of qarlent: `qarlent SUBCOMMAND ARGUMENTS...`. It is the
// program qarlent-cli (main.cpp), which qarlent runs in its place when it
// gets arguments; the dialogue's program links nothing of this module.
#pragma once

namespace cli {

// Exit statuses of the command line. A run that a data line or a table
// reference ends keeps that failure's own level (4, 8 or 12).
enum ExitStatus : int { EXIT_OK = 0, EXIT_USAGE = 2 };

// Parses the arguments, runs the subcommand they name and returns the exit
// status: 0 for a good run and for --help and --version; EXIT_USAGE, after
// one line on standard error naming the argument, for a usage error.
int main(int argc, char** argv);

}  // namespace cli
