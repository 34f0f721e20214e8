// The separated-table hint: tables as spreadsheets and scripts write them
// are named; fixed-column data, even with faults in every line, is not.
#include <gtest/gtest.h>

#include <string>

#include "files/records/records.h"

namespace {

TEST(LooksSeparated, TablesAreNamedAndDataFilesAreNot) {
  const struct {
    const char* head;
    files::records::Separated kind;
  } cases[] = {
      {"year,month,value\n1950,1,12.5\n1950,2,3\n", files::records::Separated::comma},
      {"\xEF\xBB\xBFYear;Jan;Feb\r\n1950;1,5;2,5\r\n", files::records::Separated::semicolon},
      {"year\tjan\tfeb\n1950\t1\t2\n", files::records::Separated::tab},
      {"1950 12.34 5.00 6.00\n1951 1.00 2.00 3.00\n", files::records::Separated::blank},
      {"year,month,value\n", files::records::Separated::comma},  // one line, cut or not
      // A cut last line is not counted: here the one complete line decides.
      {"    1950   12.34    5.00\n1951,1,2,3,4", files::records::Separated::none},
      {"    1950   12.34    5.00\n    1951    1.00    2.00\n", files::records::Separated::none},
      // Shifted one column: every line is unreadable, but it is fixed-column data.
      {"   1950   12.34    5.00\n   1951    1.00    2.00\n", files::records::Separated::none},
      // A few separated lines among data lines are not most lines.
      {"a,b,c\n    1950    1.00\n    1951    1.00\n", files::records::Separated::none},
      // Data lines with separators where a run does not look: still data.
      {"a,b,1950   12.34,\n;;\t 1951    1.00\n", files::records::Separated::none},
      {"", files::records::Separated::none},
      // A data frame as it prints itself: names over right-aligned columns, the index first.
      {"    year  month  value\n 0  1950      1   12.5\n 1  1950      2   13.5\n10  1950     11    9.0\n",
       files::records::Separated::blank},
      // A fixed-column file under a heading that names its fields: data, not a table.
      {"    YEAR     JAN     FEB\n    1950   12.34    5.00\n    1951    1.00    2.00\n",
       files::records::Separated::none},
  };
  for (const auto& c : cases) EXPECT_EQ(files::records::looks_separated(c.head), c.kind) << c.head;
}

}  // namespace
