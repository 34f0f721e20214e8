// For the qarlent-check tests: data lines built column by column, and a
// temporary directory for fixture files.
#pragma once

#include <cstdio>
#include <string>

#include "test_support/test_support.h"

namespace check::testing {

// A 105-column record of `year`: month m holds m.00 with a blank flag.
inline std::string record(int year) {
  char line[128];
  int at = std::snprintf(line, sizeof line, "    %4d ", year);
  for (int month = 1; month <= 12; ++month) at += std::snprintf(line + at, sizeof line - at, "%7.2f ", month * 1.0);
  return std::string(line, at);
}

// `line` with `text` written over it from the 1-based `column` on.
inline std::string put(std::string line, size_t column, const std::string& text) {
  if (line.size() < column - 1 + text.size()) line.resize(column - 1 + text.size(), ' ');
  line.replace(column - 1, text.size(), text);
  return line;
}

// A fresh directory, removed with everything in it at the end of the test.
class TempDir : public test_support::TempDir {
 public:
  TempDir() : test_support::TempDir("qarlent-check-test") {}
};

}  // namespace check::testing
