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
  // The wide form; the annual column is checked (123 for 1.5 is a warning), not written.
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

TEST(Import, MonthNamesAsSpreadsheetsWriteThemInFourLanguages) {
  const std::string values = "1950,1,2,3,4,5,6,7,8,9,10,11,-12.5\n";
  const std::string numbered = imported("year,1,2,3,4,5,6,7,8,9,10,11,12\n" + values);
  ASSERT_EQ(numbered.size(), 116u) << numbered;
  for (const char* months : {
           "Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sept,Oct,Nov,Dec",
           "Jan.,Feb.,Mar.,Apr.,May,June,July,Aug.,Sept.,Oct.,Nov.,Dec.",
           "janv.,f\u00e9vr.,mars,avr.,mai,juin,juil.,ao\u00fbt,sept.,oct.,nov.,d\u00e9c.",
           "JANVIER,F\u00c9VRIER,MARS,AVRIL,MAI,JUIN,JUILLET,AO\u00dbT,SEPTEMBRE,OCTOBRE,NOVEMBRE,D\u00c9CEMBRE",
           "Januar,Februar,M\u00e4rz,April,Mai,Juni,Juli,August,September,Oktober,November,Dezember",
           "J\u00e4n,Feb,MRZ,Apr,Mai,Jun,Jul,Aug,Sep,Okt,Nov,Dez",
           "ene,feb,mar,abr,may,jun,jul,ago,sept,oct,nov,dic",
           "Enero,Febrero,Marzo,Abril,Mayo,Junio,Julio,Agosto,Setiembre,Octubre,Noviembre,Diciembre",
       }) {
    EXPECT_EQ(imported(std::string("year,") + months + "\n" + values), numbered) << months;
  }
  // The same names in a long table's month cells, and before a flag column's suffix.
  EXPECT_EQ(imported("year,month,value\n1950,Sept.,9\n1950,ao\u00dbt,8\n1950,D\u00c9C,-12.5\n"),
            imported("year,month,value\n1950,9,9\n1950,8,8\n1950,12,-12.5\n"));
  EXPECT_EQ(imported("year,month,value\n1950,septembe,9\n"), "ERRORS\n2:6: month 'septembe' is not 1-12 or jan-dec\n");
  const csv::Imported flagged = csv::read_flow_csv(
      "year;janv;f\u00e9vr;mars;avr;mai;juin;juil;ao\u00fbt;sept;oct;nov;d\u00e9c;ao\u00fbt_flag\n"
      "1950;1;2;3;4;5;6;7;8;9;10;11;12;#\n");
  ASSERT_TRUE(flagged.errors.empty());
  EXPECT_EQ(flagged.years[0].flag[7], '#');
}

TEST(Import, ATotalColumnIsCheckedAgainstTheMonthsNotWritten) {
  // The months add up to 78.00; each cell is rounded to hundredths, so a
  // total may differ by up to 12 x 0.005 without a warning.
  const std::string months = "year,jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec,";
  const std::string values = "1950,1,2,3,4,5,6,7,8,9,10,11,12,";
  const std::string expected =
      imported(months.substr(0, months.size() - 1) + "\n" + values.substr(0, values.size() - 1) + "\n");
  const struct {
    const char* name;
    const char* total;
    const char* warning;  // "" for none
  } cases[] = {
      {"Total", "78", ""},
      {"sum", "78.06", ""},
      {"Annual", "77.94", ""},
      {"ANNUAL", "", ""},  // an empty total is not checked
      {"Total", "78.07",
       "2:33: the total '78.07' differs from the months' sum 78.00 by more than 12 x 0.005: the flow file holds "
       "78.00\n"},
      {"Sum", "-78",
       "2:33: the total '-78' differs from the months' sum 78.00 by more than 12 x 0.005: the flow "
       "file holds 78.00\n"},
  };
  for (const auto& c : cases) {
    const std::string text = months + c.name + "\n" + values + c.total + "\n";
    const csv::Imported result = csv::read_flow_csv(text);
    ASSERT_TRUE(result.errors.empty()) << text;
    EXPECT_EQ(csv::render_flow_file(result.years), expected) << text;
    std::string warnings;
    for (const csv::Finding& f : result.warnings)
      warnings += std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.message + "\n";
    EXPECT_EQ(warnings, c.warning) << text;
  }
  // A run's total of a NaN or an infinite month agrees with itself.
  for (const char* row : {"1950,nan,2,3,4,5,6,7,8,9,10,11,12,nan\n", "1950,-inf,2,3,4,5,6,7,8,9,10,11,12,-inf\n"}) {
    const csv::Imported result = csv::read_flow_csv(months + "total\n" + row);
    EXPECT_TRUE(result.errors.empty() && result.warnings.empty()) << row;
  }
  EXPECT_EQ(csv::read_flow_csv(months + "total\n1950,nan,2,3,4,5,6,7,8,9,10,11,12,78\n").warnings.size(), 1u);
  EXPECT_EQ(imported(months + "total\n" + values + "x\n"), "ERRORS\n2:33: total 'x' is not a number\n");
  EXPECT_EQ(imported(months + "total,sum\n" + values + "78,78\n"),
            "ERRORS\n1:60: column 'sum' is given twice (first at column 54)\n");
}

TEST(Import, PandasToStringTablesWithTheirIndexColumn) {
  // As DataFrame.to_string() prints them: the index column has no header.
  EXPECT_EQ(imported("   year  month   value\n0  1950      1 -46.000\n1  1950      2   0.525"),
            imported("year,month,value\n1950,1,-46\n1950,2,0.525\n"));
  EXPECT_EQ(imported("   year  jan  feb  mar  apr  may  jun  jul  aug  sep  oct  nov  dec\n"
                     "0  1950    0    1    2    3    4    5    6    7    8    9   10   11\n"
                     "1  1951    0    1    2    3    4    5    6    7    8    9   10   11\n"),
            imported("year,jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec\n1950,0,1,2,3,4,5,6,7,8,9,10,11\n"
                     "1951,0,1,2,3,4,5,6,7,8,9,10,11\n"));
  // With a named index: its name on a line of its own, under the column
  // names (set_index) or under the columns' own name (pivot).
  EXPECT_EQ(imported("      month   value\nyear               \n1950      1 -46.000\n1950      2   0.525\n"),
            imported("year,month,value\n1950,1,-46\n1950,2,0.525\n"));
  EXPECT_EQ(imported("month     1      2\nyear              \n1950  -46.0  0.525\n1951    3.0    NaN\n").substr(0, 24),
            "ERRORS\n1:1: the header l");  // two months only: no wide table
  std::string pivot = "month";
  std::string row = "1950 ";
  for (int month = 1; month <= 12; ++month) {
    pivot += "  " + std::to_string(month);
    row += " " + std::to_string(month) + ".5";
  }
  EXPECT_EQ(imported(pivot + "\nyear\n" + row + "\n"),
            imported("year,jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec\n1950,1.5,2.5,3.5,4.5,5.5,6.5,7.5,8.5,9.5,"
                     "10.5,11.5,12.5\n"));
  // Only where the first row says so: a row one cell long after it is still an error.
  EXPECT_EQ(imported("year month value\n1950 1 1\n0 1950 2 1\n"), "ERRORS\n3:10: the row has 4 cells, the header 3\n");
  EXPECT_EQ(imported("year month value\n0 1950 1 1\n1950 2 1\n"),
            "ERRORS\n3:8: the row has 3 cells, the header 3 and an index column\n");
}

std::string chosen(std::string_view text, const std::string& file) {
  csv::ImportOptions options;
  options.file = file;
  const csv::Imported result = csv::read_flow_csv(text, options);
  std::string errors;
  for (const csv::Finding& f : result.errors) {
    errors += std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.message + "\n";
  }
  return errors.empty() ? csv::render_flow_file(result.years) : "ERRORS\n" + errors;
}

TEST(Import, OneFileOfALongTableChosenByName) {
  const std::string several = "file,year,month,value\na,1950,1,1\nb,1950,2,2\n b ,1951,3,3\nc,1950,4,x\nb,1950,2,5\n";
  // b's rows only (blanks around the name do not count); c's bad value is not read.
  EXPECT_EQ(chosen(several.substr(0, several.rfind("b,")), "b"), imported("year,month,value\n1950,2,2\n1951,3,3\n"));
  EXPECT_EQ(chosen(several, "b"), "ERRORS\n6:8: month 2 of 1950 is already on line 3\n");
  EXPECT_EQ(chosen(several, "d"), "ERRORS\n1:1: no rows of file 'd': the table holds 'a', 'b', 'c'\n");
  EXPECT_EQ(chosen("year,month,value\n1950,1,1\n", "a"),
            "ERRORS\n1:1: no file column to choose the rows of file 'a' by\n");
  // Without a choice, a table of several files is one error, naming them.
  const csv::Imported all = csv::read_flow_csv(several);
  ASSERT_EQ(all.errors.size(), 1u);
  EXPECT_EQ(all.errors[0].message, "rows of a second file 'b' (the first rows are of 'a'): import one file at a time");
  EXPECT_EQ(all.files, (std::vector<std::string>{"a", "b", "c"}));
  // A name that is not UTF-8, as export writes it: chosen by its bytes.
  const std::string latin1 =
      "file,year,month,value,flag,blank,file_hex\r\n"
      "caf\xEF\xBF\xBD.dat,1950,1,1,,0,636166e92e646174\r\n"
      "caf\xEF\xBF\xBD.dat,1950,1,2,,0,636166ff2e646174\r\n"
      "a.dat,1950,1,3,,0,\r\n";
  EXPECT_EQ(chosen(latin1, "caf\xE9.dat"), imported("year,month,value\n1950,1,1\n"));
  EXPECT_EQ(chosen(latin1, "caf\xFF.dat"), imported("year,month,value\n1950,1,2\n"));
  EXPECT_EQ(chosen(latin1, "a.dat"), imported("year,month,value\n1950,1,3\n"));
  EXPECT_EQ(imported("file,year,month,value,file_hex\na,1950,1,1,6g\n"),
            "ERRORS\n2:12: file_hex '6g' is not hexadecimal bytes\n");
}
