// The command line of qarlent: `qarlent SUBCOMMAND ARGUMENTS...`. It is the
// program qarlent-cli (main.cpp), which qarlent runs in its place when it
// gets arguments; the dialogue's program links nothing of this module.
#pragma once

namespace cli {

// Parses the arguments, runs the subcommand they name and returns the exit
// status (frontend/exit_status.h): 0 for a good run and for --help and
// --version; EXIT_USAGE, after one line on standard error naming the
// argument, for a usage error.
int main(int argc, char** argv);

}  // namespace cli
