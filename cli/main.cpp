// qarlent-cli: the command line of qarlent. `qarlent ARGUMENTS...` runs this
// program in its place with the same arguments, its own name included.

#include "atomic/program.h"
#include "cli/cli.h"

int main(int argc, char** argv) {
  atomic::start_program();
  return atomic::finish_program("qarlent", cli::main(argc, argv));
}
