// qarlent-cli: the command line of qarlent. `qarlent ARGUMENTS...` runs this
// program in its place with the same arguments, its own name included.

#include "cli/cli.h"

int main(int argc, char** argv) { return cli::main(argc, argv); }
