// Entry point of qarlent-check.
#include <cstdio>

#include "atomic/program.h"
#include "check/check.h"

// Starts the program, runs the check and passes its status to finish_program.
int main(int argc, char** argv) {
  atomic::start_program();
  return atomic::finish_program("qarlent-check", check::run(argc, argv, stdout, stderr));
}
