// For the qarlent-check tests: data lines built column by column, and a
// temporary directory for fixture files.
#pragma once

#include <string>
#include <vector>

#include "test_support/test_support.h"

namespace check::testing {

// A 105-column record of `year`: month m holds m.00 with a blank flag.
inline std::string record(int year) {
  std::vector<std::string> values;
  for (int month = 1; month <= 12; ++month) values.push_back(std::to_string(month) + ".00");
  return test_support::record(year, values);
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
