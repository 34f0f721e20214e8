// Entry point of qarlent-check.
#include <cstdio>

#include "check/check.h"

int main(int argc, char** argv) { return check::run(argc, argv, stdout, stderr); }
