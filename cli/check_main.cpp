// Entry point of qarlent-check.
#include <cstdio>

#include "atomic/program.h"
#include "cli/commands.h"

// Brackets the checker between start_program and finish_program, whose return becomes the exit
// status.
int main(int argc, char** argv) {
  atomic::start_program();
  return atomic::finish_program("qarlent-check", cli::run_check("qarlent-check", argc, argv, stdout, stderr));
}
