// Import: the same table as spreadsheets write it with their usual settings
// gives the same flow file; every kind of bad cell is a finding at its
// place; blank and missing months; the value widths at their limits.
#include <gtest/gtest.h>

#include <string>

#include "csv/csv.h"

namespace {

// Two years of a long table; the flow file they make, column by column.
constexpr const char* LONG_COMMA =
    "file,year,month,value,flag\n"
    "a.dat,1951,1,1.5,\n"
    "a.dat,1950,1,12.34,+\n"
    "a.dat,1950,2,-0.5,#\n"
    "a.dat,1950,12,9999.99,*\n"
    "a.dat,1950,3,,\n";

std::string row_1950() {
  // March to November: a blank field each (empty cell, or no row).
  return "    1950   12.34+  -0.50#" + std::string(8 * 9, ' ') + "9999.99* 10011.83\r\n";
}

std::string row_1951() { return "    1951    1.50 " + std::string(8 * 11, ' ') + "     1.50\r\n"; }

std::string imported(std::string_view text) {
  const csv::Imported result = csv::read_flow_csv(text);
  std::string errors;
  for (const csv::Finding& f : result.errors) {
    errors += std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.message + "\n";
  }
  return errors.empty() ? csv::render_flow_file(result.years) : "ERRORS\n" + errors;
}

TEST(Import, SpreadsheetSettingsGiveTheSameFlowFile) {
  const std::string expected = row_1950() + row_1951();
  ASSERT_EQ(row_1950().size(), 116u);
  ASSERT_EQ(row_1951().size(), 116u);
  EXPECT_EQ(imported(LONG_COMMA), expected);
  // Semicolons, decimal commas, a byte order mark and CR LF, as European settings write them.
  EXPECT_EQ(imported("\xEF\xBB\xBF"
                     "File;Year;Month;Value;Flag\r\n"
                     "a.dat;1951;1;1,5;\r\n"
                     "a.dat;1950;1;12,34;+\r\n"
                     "a.dat;1950;2;-0,5;#\r\n"
                     "a.dat;1950;12;9999,99;*\r\n"
                     "a.dat;1950;3;;\r\n"
                     ";;;;\r\n"),  // an empty row of the sheet
            expected);
  // Tabs, quoted cells, month names, blanks around cells, the index column of a data frame.
  EXPECT_EQ(imported("\tyear\tmonth\tvalue\tflag\n"
                     "0\t1951\tjan\t\"1.5\"\t\n"
                     "1\t1950\tJan\t 12.34 \t\"+\"\n"
                     "2\t1950\tfeb\t-.5\t#\n"
                     "3\t1950\tdecember\t9999.99\t*\n"
                     "4\t1950\t3\t\t\n"),
            expected);
  // The wide form; the annual column is derived and not read.
  std::string wide = "year,jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec,annual,jan_flag,feb_flag,dec_flag\n";
  wide += "1951,1.5,,,,,,,,,,,,123,,,\n";
  wide += "1950,12.34,-0.5,,,,,,,,,,9999.99,,+,#,*\n";
  EXPECT_EQ(imported(wide), expected);
}

TEST(Import, BlankSeparatedTablesReadLikeTheOthers) {
  const std::string comma =
      "year,jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec\n1950,1,2,3,4,5,6,7,8,9,10,11,-12.5\n";
  std::string blanks = comma;
  for (char& c : blanks) c = c == ',' ? ' ' : c;
  EXPECT_EQ(imported("  " + blanks.substr(0, blanks.find('\n')) + "  \n" + blanks.substr(blanks.find('\n') + 1)),
            imported(comma));
  EXPECT_EQ(imported(comma).size(), 116u);
  // Months named by number, as a pivoted data frame names its columns.
  EXPECT_EQ(imported("year,1,2,3,4,5,6,7,8,9,10,11,12\n1950,1,2,3,4,5,6,7,8,9,10,11,-12.5\n"), imported(comma));
}

TEST(Import, EveryBadCellIsAFindingAndNothingIsImported) {
  // Each line holds one fault; the rest of the table is good.
  const std::string text =
      "year,month,value,flag\n"
      "1950,1,12.5x,\n"    // 2: not a number
      "1950,2,10000,\n"    // 3: too wide for 7 columns
      "1900,3,1,\n"        // 4: year outside
      "2051,3,1,\n"        // 5
      "19.5,3,1,\n"        // 6: year not whole
      "1950,13,1,\n"       // 7: month
      "1950,4,1,X\n"       // 8: flag
      "1950,5,1,\n"        // 9: good
      "1950,5,2,\n"        // 10: month repeated
      "1950,6,1e39,\n"     // 11: beyond single precision
      "1950,7,\"1,5\",\n"  // 12: a decimal comma where commas separate
      "1950,8,1 000,\n"    // 13: blanks inside
      "1950,9,1+2,\n"      // 14: the data lines' exponent shape
      "1950,10,1\n";       // 15: a cell short
  EXPECT_EQ(imported(text),
            "ERRORS\n"
            "2:8: value '12.5x' is not a number\n"
            "3:8: value '10000' does not fit 7 columns at two decimals (-999.99 to 9999.99)\n"
            "4:1: year '1900' is outside 1901-2050\n"
            "5:1: year '2051' is outside 1901-2050\n"
            "6:1: year '19.5' is not a whole number\n"
            "7:6: month '13' is not 1-12 or jan-dec\n"
            "8:10: flag 'X' is not blank, '+', '#' or '*'\n"
            "10:6: month 5 of 1950 is already on line 9\n"
            "11:8: value '1e39' is beyond single precision\n"
            "12:8: value '1,5' is not a number\n"
            "13:8: value '1 000' is not a number\n"
            "14:8: value '1+2' is not a number\n"
            "15:9: the row has 3 cells, the header 4\n");
  EXPECT_EQ(imported("year,jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec\n"
                     "1950,1,2,3,4,5,6,7,8,9,10,11,12\n"
                     "1950,1,2,3,4,5,6,7,8,9,10,11,x\n"
                     "1950,1,2,3,4,5,6,7,8,9,10,11,12\n"),
            "ERRORS\n3:30: value 'x' is not a number\n4:1: year 1950 is already on line 2\n");
  EXPECT_EQ(imported("year,month,value,comment\n1950,1,1,x\n"),
            "ERRORS\n1:18: unknown column 'comment' in a long table\n");
  EXPECT_EQ(imported("file,year,month,value\na,1950,1,1\nb,1950,2,1\nb,1950,3,1\nc,1950,4,1\n"),
            "ERRORS\n3:1: rows of a second file 'b' (the first rows are of 'a'): import one file at a time\n");
  EXPECT_EQ(imported("year,month,value,value\n"), "ERRORS\n1:18: column 'value' is given twice (first at column 12)\n");
  const std::string shapes =
      ": a long table names year, month and value; a wide table year and jan to dec (separated by commas, "
      "semicolons, tabs or blanks)\n";
  EXPECT_EQ(imported("year;month;vaule\n1950;1;1\n"),
            "ERRORS\n1:1: the header lacks the long table's column 'value'" + shapes);
  EXPECT_EQ(imported("year\tjan\tfeb\n"),
            "ERRORS\n1:1: the header lacks the wide table's columns 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', "
            "'oct', 'nov', 'dec'" +
                shapes);
  EXPECT_EQ(imported("1950,1,12.5\n"), "ERRORS\n1:1: the first row is no known header" + shapes);
  EXPECT_EQ(imported("year,month,value\n1950,1,\"1\n"),
            "ERRORS\n2:8: quote not closed: the cell runs to the end of the file\n");
}

TEST(Import, ValuesAtTheLimitsOfSevenColumns) {
  const struct {
    const char* cell;
    const char* field;  // the 7 columns written, or "" for an error
  } cases[] = {
      {"9999.99", "9999.99"},
      {"9999.994", "9999.99"},
      {"9999.995", ""},
      {"-999.99", "-999.99"},
      {"-999.995", "-999.99"},
      {"-1000", ""},
      {"0.125", "   0.12"},
      {"1e-46", "   0.00"},
      {"1.5E+02", " 150.00"},
      {"-0", "   0.00"},
      {"inf", "Inf    "},
      {"-nan", "-NaN   "},
      {"NaN", "NaN    "},
      {".5", "   0.50"},
      {"5.", "   5.00"},
      {"+3", "   3.00"},
      {"e5", ""},
      {"1e", ""},
      {"infinity", ""},
      {"-", ""},
  };
  for (const auto& c : cases) {
    const std::string file = imported("year,month,value\n1950,1,\"" + std::string(c.cell) + "\"\n");
    if (c.field[0] == '\0') {
      EXPECT_EQ(file.substr(0, 7), "ERRORS\n") << c.cell;
    } else {
      ASSERT_EQ(file.size(), 116u) << c.cell << ": " << file;
      EXPECT_EQ(file.substr(9, 7), c.field) << c.cell;
    }
  }
}

}  // namespace
