// The separated-table hint: tables as spreadsheets and scripts write them
// are named; fixed-column data, even with faults in every line, is not.
#include <gtest/gtest.h>

#include <string>

#include "csv/csv.h"

namespace {

TEST(LooksSeparated, TablesAreNamedAndDataFilesAreNot) {
  const struct {
    const char* head;
    csv::Separated kind;
  } cases[] = {
      {"year,month,value\n1950,1,12.5\n1950,2,3\n", csv::Separated::comma},
      {"\xEF\xBB\xBFYear;Jan;Feb\r\n1950;1,5;2,5\r\n", csv::Separated::semicolon},
      {"year\tjan\tfeb\n1950\t1\t2\n", csv::Separated::tab},
      {"1950 12.34 5.00 6.00\n1951 1.00 2.00 3.00\n", csv::Separated::blank},
      {"year,month,value\n", csv::Separated::comma},  // one line, cut or not
      // A cut last line is not counted: here the one complete line decides.
      {"    1950   12.34    5.00\n1951,1,2,3,4", csv::Separated::none},
      {"    1950   12.34    5.00\n    1951    1.00    2.00\n", csv::Separated::none},
      // Shifted one column: every line is unreadable, but it is fixed-column data.
      {"   1950   12.34    5.00\n   1951    1.00    2.00\n", csv::Separated::none},
      // A few separated lines among data lines are not most lines.
      {"a,b,c\n    1950    1.00\n    1951    1.00\n", csv::Separated::none},
      // Data lines with separators where a run does not look: still data.
      {"a,b,1950   12.34,\n;;\t 1951    1.00\n", csv::Separated::none},
      {"", csv::Separated::none},
  };
  for (const auto& c : cases) EXPECT_EQ(csv::looks_separated(c.head), c.kind) << c.head;
}

}  // namespace
