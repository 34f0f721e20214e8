// Entry point of qarlent-check.
#include <cstdio>

#include "cli/commands.h"

int main(int argc, char** argv) { return cli::run_check("qarlent-check", argc, argv, stdout, stderr); }
