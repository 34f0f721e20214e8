// qarlent-check on small fixture files: every finding with its exact line,
// column and message, files that hold nothing to report, and a file with
// several findings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/check.h"
#include "check/test_support.h"

namespace {

using check::testing::put;
using check::testing::record;

// Checks `path` and returns what it writes, with the path shown as "F".
std::string output_of(const std::string& path, check::FileSummary* summary = nullptr) {
  // open_memstream allocates the buffer and sets both variables when the stream is flushed or
  // closed, so they are read only after the fclose below. The caller has to free the buffer, hence
  // the copy into `written`.
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&buffer, &size);
  const check::FileSummary result = check::check_file(path.c_str(), out);
  std::fclose(out);
  const std::string written(buffer, size);
  std::free(buffer);
  std::string text;
  size_t from = 0;
  // Replaces every occurrence, not just the one that starts a line, because a message can name the
  // file again, as the advice to run 'qarlent import F' does. The search goes on behind the
  // replaced path, so `path` must not be empty or it would not advance.
  for (size_t at = written.find(path); at != std::string::npos; at = written.find(path, from)) {
    text.append(written, from, at - from).append("F");
    from = at + path.size();
  }
  text.append(written, from);
  if (summary != nullptr) *summary = result;
  return text;
}

// Ends each line with LF, the last one too. Cases about CR, CR LF or a missing last line end put
// their bytes together themselves.
std::string lines(std::initializer_list<std::string> each) {
  std::string bytes;
  for (const std::string& line : each) bytes += line + "\n";
  return bytes;
}

// `name` only labels a failure. `expected` is the entire output for `bytes`, summary line
// included, so an extra finding fails a case just as a missing one does.
struct Case {
  const char* name;
  std::string bytes;
  std::string expected;
};

void expect_output(const std::vector<Case>& cases) {
  check::testing::TempDir dir;
  // The cases use the same file name one after the other. EXPECT_EQ lets the loop go on after a
  // mismatch, and the trace tells which case failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(output_of(dir.file("case.dat", c.bytes)), c.expected);
  }
}

TEST(CheckFile, EachFindingAtItsLineAndColumn) {
  // The columns below follow from the record layout, counted from 1: the year in 5 to 8, then for
  // month m a value of seven columns from 10 + 8(m - 1) with its flag right behind it. March
  // starts at 10 + 16 = 26 and has its flag in 33. December's flag in 105 ends the record, so a CR
  // straight after it is at 106. Each value is the number of its month, which is why February
  // reads as 2.00.
  const std::string R50 = record(1950);
  // Not every error costs the record: a wrong character or a year out of range leaves "no
  // records", but a value one column off or with its minus behind is still read and counted.
  // 1.0E+39 is above the largest float, about 3.4E+38, and 1.E-46 below the smallest, about
  // 1.4E-45. -1000.0 needs eight columns with two decimals. The 16 blank values are 3 + 12 + 1,
  // the last from a line cut after column 96, before the December value.
  expect_output({
      {"invalid character in the year", lines({put(R50, 7, "x")}),
       "F:1:7: error: invalid character 'x' in the year\n"
       "F: no records, 1 error, 0 warnings\n"},
      {"tab in a value, shown in hex", lines({put(R50, 28, "\t")}),
       "F:1:28: error: invalid character 0x09 in the March value\n"
       "F: no records, 1 error, 0 warnings\n"},
      {"value out of range", lines({put(R50, 34, "1.0E+39")}),
       "F:1:34: error: April value \"1.0E+39\" is out of range for single precision\n"
       "F: no records, 1 error, 0 warnings\n"},
      {"year 1900", lines({put(R50, 5, "1900")}),
       "F:1:5: error: year 1900 is outside 1901-2050\n"
       "F: no records, 1 error, 0 warnings\n"},
      {"year 2051", lines({put(R50, 5, "2051")}),
       "F:1:5: error: year 2051 is outside 1901-2050\n"
       "F: no records, 1 error, 0 warnings\n"},
      {"negative year", lines({put(R50, 5, "-  7")}),
       "F:1:5: error: year -7 is outside 1901-2050\n"
       "F: no records, 1 error, 0 warnings\n"},
      {"flag the run ignores", lines({put(R50, 49, "X")}),
       "F:1:49: warning: May flag 'X' is not blank, \"+\", \"#\" or \"*\": a run ignores it\n"
       "F: 1 record, year 1950, 0 errors, 1 warning\n"},
      {"value too wide for an answer row", lines({put(R50, 50, "1000000")}),
       "F:1:50: warning: June value \"1000000\" does not fit the 7 columns of an answer row "
       "(-999.99 to 9999.99): a run writes asterisks\n"
       "F: 1 record, year 1950, 0 errors, 1 warning\n"},
      {"negative value too wide for an answer row", lines({put(R50, 50, "-1000.0")}),
       "F:1:50: warning: June value \"-1000.0\" does not fit the 7 columns of an answer row "
       "(-999.99 to 9999.99): a run writes asterisks\n"
       "F: 1 record, year 1950, 0 errors, 1 warning\n"},
      {"value too small for single precision", lines({put(R50, 58, " 1.E-46")}),
       "F:1:58: warning: July value \"1.E-46\" is too small for single precision: a run reads it as 0.0\n"
       "F: 1 record, year 1950, 0 errors, 1 warning\n"},
      {"not a number", lines({put(R50, 66, "    NaN")}),
       "F:1:66: warning: August value \"NaN\" is not a number: a run carries it into the annual total "
       "and the average\n"
       "F: 1 record, year 1950, 0 errors, 1 warning\n"},
      {"infinity", lines({put(R50, 74, "   -inf")}),
       "F:1:74: warning: September value \"-inf\" is infinite: a run carries it into the annual total "
       "and the average\n"
       "F: 1 record, year 1950, 0 errors, 1 warning\n"},
      {"empty line before more data", lines({R50, "", record(1951)}),
       "F:2:1: error: empty line ends the data: a run ignores the line after it\n"
       "F: 1 record, year 1950, 1 error, 0 warnings\n"},
      {"blank line before more data", lines({R50, "   ", record(1951)}),
       "F:2:1: error: blank line ends the data: a run ignores the line after it\n"
       "F: 1 record, year 1950, 1 error, 0 warnings\n"},
      {"year-0 record before more data", lines({R50, "       0", record(1951), record(1952)}),
       "F:2:5: error: year 0 ends the data: a run ignores the 2 lines after it\n"
       "F: 1 record, year 1950, 1 error, 0 warnings\n"},
      {"year-0 record holding values", lines({R50, put(R50, 5, "   0")}),
       "F:2:5: error: year 0 ends the data: a run does not add the values and flags of this line\n"
       "F: 1 record, year 1950, 1 error, 0 warnings\n"},
      {"lone CR before more records on its physical line",
       R50 + "\r" + record(1951) + "\r  \r" + record(1952) + "\n" + record(1953) + "\n",
       "F:1:106: error: lone CR (no LF after it): a run skips the rest of this physical line, the 2 lines after it "
       "up to the next LF\n"
       "F:2:5: warning: years 1951-1952 missing: a run writes zero rows for them\n"
       "F: 2 records, years 1950-1953, 1 error, 1 warning\n"},
      {"lone CR before blanks alone", R50 + "\r  \r\n" + record(1951) + "\n",
       "F:1:106: warning: lone CR (no LF after it): a run skips the next 4 bytes, blanks and line ends only\n"
       "F: 2 records, years 1950-1951, 0 errors, 1 warning\n"},
      {"CR-only line ends: one finding", R50 + "\r" + record(1951) + "\r" + put(record(1952), 7, "x") + "\r",
       "F:1:106: error: the line ends are CR alone (no LF): a run reads this first line only and skips the 2 lines "
       "after it\n"
       "F: 1 record, year 1950, 1 error, 0 warnings\n"},
      {"a lone CR running to the end of the file", R50 + "\n" + record(1951) + "\r" + record(1952),
       "F:2:106: error: lone CR (no LF after it): a run skips the rest of this physical line, the line after it "
       "to the end of the file\n"
       "F: 2 records, years 1950-1951, 1 error, 0 warnings\n"},
      {"blank values named by month",
       lines({put(put(put(R50, 10, "       "), 26, "       "), 34, "       "), "    1951",
              put(R50, 5, "1952").substr(0, 96)}),
       "F:1:10: warning: the January, March, April values are blank: a run reads them as 0.0\n"
       "F:2:10: warning: all 12 values are blank: a run reads them as 0.0\n"
       "F:3:98: warning: the December value is blank: a run reads it as 0.0\n"
       "F: 3 records, years 1950-1952, 16 blank values read as 0.0, 0 errors, 3 warnings\n"},
      {"value running on into its flag column", lines({put(R50, 25, "5")}),
       "F:1:25: error: February value runs on into its flag column ('5'): one column off, a run reads \"2.00\" "
       "and ignores the '5'\n"
       "F: 1 record, year 1950, 1 error, 0 warnings\n"},
      {"value starting in the flag column before it", lines({put(R50, 25, "-13.25  ")}),
       "F:1:25: error: March value starts in the February flag column ('-'): one column off, a run reads "
       "\"13.25\" and ignores the '-'\n"
       "F: 1 record, year 1950, 1 error, 0 warnings\n"},
      {"January value starting in column 9", lines({put(R50, 9, "1234.56 ")}),
       "F:1:9: error: January value starts in column 9 ('1'): one column off, a run reads \"234.56\" and ignores "
       "the '1'\n"
       "F: 1 record, year 1950, 1 error, 0 warnings\n"},
      {"a minus after the digits", lines({put(R50, 18, " 12.50-")}),
       "F:1:24: error: February value \"12.50-\" has its minus after the digits: a run reads it as 12.50, "
       "not negative\n"
       "F: 1 record, year 1950, 1 error, 0 warnings\n"},
      {"fields with no digit", lines({put(put(put(R50, 26, "      -"), 34, "   .   "), 42, "     E5")}),
       "F:1:26: warning: March value \"-\" holds no digit: a run reads it as 0.0\n"
       "F:1:34: warning: April value \".\" holds no digit: a run reads it as 0.0\n"
       "F:1:42: warning: May value \"E5\" holds no digit: a run reads it as 0.0\n"
       "F: 1 record, year 1950, 0 errors, 3 warnings\n"},
      {"a digit flag between blanks is only a flag", lines({put(put(R50, 24, " 7 "), 10, "   1.00")}),
       "F:1:25: warning: February flag '7' is not blank, \"+\", \"#\" or \"*\": a run ignores it\n"
       "F: 1 record, year 1950, 0 errors, 1 warning\n"},
      {"year twice", lines({R50, record(1951), R50}),
       "F:3:5: warning: year 1950 is already on line 1: a run adds the two records\n"
       "F: 3 records, years 1950-1951, 0 errors, 1 warning\n"},
      {"two years missing", lines({R50, record(1953)}),
       "F:2:5: warning: years 1951-1952 missing: a run writes zero rows for them\n"
       "F: 2 records, years 1950-1953, 0 errors, 1 warning\n"},
      {"one year missing, years out of order", lines({record(1952), R50}),
       "F:1:5: warning: year 1951 missing: a run writes a zero row for it\n"
       "F: 2 records, years 1950-1952, 0 errors, 1 warning\n"},
      {"problems after the end of the data are warnings", lines({R50, "", put(record(1951), 7, "x")}),
       "F:3:7: warning: invalid character 'x' in the year (a run does not read this line)\n"
       "F:2:1: error: empty line ends the data: a run ignores the line after it\n"
       "F: 1 record, year 1950, 1 error, 1 warning\n"},
      {"years after the end of the data count for nothing", lines({R50, "", record(1953), R50}),
       "F:2:1: error: empty line ends the data: a run ignores the 2 lines after it\n"
       "F: 1 record, year 1950, 1 error, 0 warnings\n"},
  });
}

// Years 1901 and 2050 are the ends of the accepted range. The case of short and long lines does
// draw warnings for its blank values; what it shows is that nothing is said about the byte-order
// mark, which fills columns 1 to 3 and leaves the year in 5 to 8, nor about the 95 letters from
// column 106 on. The total of 78.00 behind an answer row is 1 + 2 + ... + 12.
TEST(CheckFile, NothingToReportButTheSummary) {
  const std::string R50 = record(1950);
  std::string limits = put(put(R50, 10, "9999.99"), 18, "-999.99");
  // Columns 17, 25 and 33 are the flags of January, February and March, one for each mark that
  // draws no warning.
  limits = put(put(put(limits, 17, "+"), 25, "#"), 33, "*");
  expect_output({
      {"year 1901", lines({record(1901)}), "F: 1 record, year 1901, 0 errors, 0 warnings\n"},
      {"year 2050", lines({record(2050)}), "F: 1 record, year 2050, 0 errors, 0 warnings\n"},
      {"widest values and the three flags", lines({limits}), "F: 1 record, year 1950, 0 errors, 0 warnings\n"},
      {"empty and year-0 lines at the end", lines({R50, "       0", "", "   ", "\x1A"}),
       "F: 1 record, year 1950, 0 errors, 0 warnings\n"},
      {"CR LF line ends, a lone CR at the very end", R50 + "\r\n" + record(1951) + "\r",
       "F: 2 records, years 1950-1951, 0 errors, 0 warnings\n"},
      {"a last line without a line end", R50, "F: 1 record, year 1950, 0 errors, 0 warnings\n"},
      {"short line, long line, byte-order mark",
       lines({"\xEF\xBB\xBF 1950", "    1951", put(record(1952), 106, std::string(95, 'z'))}),
       "F:1:10: warning: all 12 values are blank: a run reads them as 0.0\n"
       "F:2:10: warning: all 12 values are blank: a run reads them as 0.0\n"
       "F: 3 records, years 1950-1952, 24 blank values read as 0.0, 0 errors, 2 warnings\n"},
      {"answer row with its annual total", record(1950) + "    78.00\r\n",
       "F: 1 record, year 1950, 0 errors, 0 warnings\n"},
  });
}

// What only the whole file shows: one finding for the file, at the line and
// column of its first evidence, in place of one for every field.
TEST(CheckFile, WholeFileProblemsGetOneFinding) {
  std::string right;
  std::string left;
  for (int year = 1950; year <= 1952; ++year) {
    // A blank in front moves the year from column 5 to 6. Dropping the first character, a blank in
    // these records, moves it to 4.
    right += " " + record(year) + "\n";
    left += record(year).substr(1) + "\n";
  }
  // The number of shifted lines is part of the message, and the position is that of the first one.
  // Among good lines the shifted one is no record, so its year 1951 is reported missing as well.
  // The empty file has no line to point at, so its finding carries neither line nor column.
  expect_output({
      {"empty file", "",
       "F: warning: the file is empty: a run reads no record from it\n"
       "F: no records, 0 errors, 1 warning\n"},
      {"every line one column to the right", right,
       "F:1:1: error: the fields stand one column to the right of their columns on 3 lines: a run misreads "
       "every field of them\n"
       "F: no records, 1 error, 0 warnings\n"},
      {"every line one column to the left", left,
       "F:1:1: error: the fields stand one column to the left of their columns on 3 lines: a run misreads "
       "every field of them\n"
       "F: no records, 1 error, 0 warnings\n"},
      {"one line to the right among good ones", lines({record(1950), " " + record(1951), record(1952)}),
       "F:2:1: error: the fields stand one column to the right of their columns on 1 line: a run misreads "
       "every field of it\n"
       "F:3:5: warning: year 1951 missing: a run writes a zero row for it\n"
       "F: 2 records, years 1950-1952, 1 error, 1 warning\n"},
  });
}

TEST(CheckFile, ExampleDataFilesAreClean) {
  for (const char* name : {"gauged_inflow.dat", "abstraction.dat"}) {
    SCOPED_TRACE(name);
    check::FileSummary summary;
    const std::string text = output_of(std::string(QARLENT_EXAMPLES_DIR) + "/" + name, &summary);
    // The colons on both sides match the way a finding is written and keep the "0 errors, 0
    // warnings" of the summary line from matching. Streaming the text makes a failure show the
    // findings.
    EXPECT_EQ(text.find(": warning:"), std::string::npos) << text;
    EXPECT_EQ(text.find(": error:"), std::string::npos) << text;
    EXPECT_EQ(summary.errors + summary.warnings, 0);
    // Having no findings would not by itself prove that the example holds data.
    EXPECT_GT(summary.records, 0);
  }
}

TEST(CheckFile, EveryProblemOfALineAndOfTheFile) {
  check::testing::TempDir dir;
  const std::string R50 = record(1950);
  // One line with six problems, each in another field, to show that a finding does not end the
  // check of its line. The year 1850 alone is enough to keep the line out of the records.
  std::string bad = put(R50, 5, "1850");
  bad = put(bad, 13, "x");        // January value
  bad = put(bad, 25, "?");        // February flag
  // The rest of the field stays, so March holds 1.2.300; the second point is its fourth character,
  // in column 26 + 3 = 29.
  bad = put(bad, 26, "1.2.3");    // March value: a second point
  bad = put(bad, 42, "1.0E+39");  // May value
  bad = put(bad, 105, "\x01");    // December flag
  // Six lines: the bad one, 1950, 1953 with an August value of 100000, 1950 again, the empty line
  // that ends the data, and 1951 behind it. That last line does not fill the gap, so 1951 is
  // reported missing along with 1952.
  const std::string path =
      dir.file("several.dat", lines({bad, R50, put(record(1953), 66, " 1.E+05"), R50}) + "\n" + "    1951\n");
  check::FileSummary summary;
  EXPECT_EQ(output_of(path, &summary),
            "F:1:5: error: year 1850 is outside 1901-2050\n"
            "F:1:13: error: invalid character 'x' in the January value\n"
            "F:1:25: warning: February flag '?' is not blank, \"+\", \"#\" or \"*\": a run ignores it\n"
            "F:1:29: error: invalid character '.' in the March value\n"
            "F:1:42: error: May value \"1.0E+39\" is out of range for single precision\n"
            "F:1:105: warning: December flag 0x01 is not blank, \"+\", \"#\" or \"*\": a run ignores it\n"
            "F:3:66: warning: August value \"1.E+05\" does not fit the 7 columns of an answer row "
            "(-999.99 to 9999.99): a run writes asterisks\n"
            "F:4:5: warning: year 1950 is already on line 2: a run adds the two records\n"
            "F:5:1: error: empty line ends the data: a run ignores the line after it\n"
            "F:3:5: warning: years 1951-1952 missing: a run writes zero rows for them\n"
            "F: 3 records, years 1950-1953, 5 errors, 5 warnings\n");
  // The errors are the year, the x, the second point, the May value and the empty line. The
  // warnings are two flags, the wide August value, the repeated year and the gap.
  EXPECT_EQ(summary.errors, 5);
  EXPECT_EQ(summary.warnings, 5);
  EXPECT_EQ(summary.records, 3);
  EXPECT_EQ(summary.first_year, 1950);
  EXPECT_EQ(summary.last_year, 1953);
}

TEST(CheckFile, AnswerRowsWithAsterisksGetOneFinding) {
  const std::string R50 = record(1950);
  // Asterisks fill October (from 82) and December (from 98), and an annual total stands behind the
  // last flag.
  const std::string stars = put(put(R50, 82, "*******"), 98, "*******") + "  78000.00";
  expect_output({
      {"two lines with three fields of asterisks", lines({R50, stars, put(put(record(1951), 82, "*******"), 13, "x")}),
       "F:3:13: error: invalid character 'x' in the January value\n"
       "F:2:82: error: asterisks in the October value: an answer row whose value was too wide for its columns; a run "
       "cannot read this file back (3 fields of asterisks on 2 lines)\n"
       "F: 1 record, year 1950, 2 errors, 0 warnings\n"},
      {"one asterisk among digits is an invalid character", lines({put(R50, 82, " 12*45 ")}),
       "F:1:85: error: invalid character '*' in the October value\n"
       "F: no records, 1 error, 0 warnings\n"},
  });
}

TEST(CheckFile, QuietShowsTheErrorsAndTheSummaryOnly) {
  check::testing::TempDir dir;
  const std::string path = dir.file("quiet.dat", lines({put(record(1950), 17, "X"), put(record(1952), 13, "x")}));
  // output_of has no way to ask for errors only, so this test calls check_file itself and compares
  // with the real path.
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&buffer, &size);
  const check::FileSummary summary = check::check_file(path.c_str(), out, check::Detail::errors_only);
  std::fclose(out);
  const std::string written(buffer, size);
  std::free(buffer);
  EXPECT_EQ(written, path + ":2:13: error: invalid character 'x' in the January value\n" + path +
                         ": 1 record, year 1950, 1 error, 1 warning\n");
  EXPECT_EQ(summary.warnings, 1);  // counted, not shown
}

TEST(CheckFile, FilesThatCannotBeRead) {
  check::testing::TempDir dir;
  // The words after "cannot open" are the system's own, from strerror, so the expected text relies
  // on the default C locale. Neither finding has a line to name, yet each is counted as an error
  // and followed by the usual summary line.
  EXPECT_EQ(output_of(dir.path() + "/absent.dat"),
            "F: error: cannot open: No such file or directory\n"
            "F: no records, 1 error, 0 warnings\n");
  EXPECT_EQ(output_of(dir.path()),
            "F: error: is a directory: a run cannot read it\n"
            "F: no records, 1 error, 0 warnings\n");
}

TEST(CheckFile, SeparatedTablesGetOneFindingThatPointsToTheImport) {
  // The tab and the first blank-separated case have no header, so the separator has to be
  // recognised from rows of data alone. In the last case eleven of the thirteen lines start with a
  // blank; the rows with index 10 and 11 do not. The command quoted in the message holds the
  // file's path, which output_of turns into F there too.
  expect_output({
      {"CSV", "year,month,value\n1950,1,12.5\n1950,2,3.25\n",
       "F:1:1: error: this is a comma-separated (CSV) table, not a data file of fixed columns: convert it with "
       "'qarlent import F -o FILE.dat'\n"
       "F: no records, 1 error, 0 warnings\n"},
      {"tab-separated", "1950\t12.5\t3.25\n1951\t1\t2\n",
       "F:1:1: error: this is a tab-separated table, not a data file of fixed columns: convert it with "
       "'qarlent import F -o FILE.dat'\n"
       "F: no records, 1 error, 0 warnings\n"},
      {"blank-separated", "1950 12.5 3.25\n1951 1 2\n",
       "F:1:1: error: this is a blank-separated table, not a data file of fixed columns: convert it with "
       "'qarlent import F -o FILE.dat'\n"
       "F: no records, 1 error, 0 warnings\n"},
      // As a data frame prints itself: the index right-aligned, so that most lines start with a blank.
      {"blank-separated, lines starting with blanks",
       "    year  month  value\n 0  1950      1   12.5\n 1  1950      2   13.5\n 2  1950      3    1.0\n"
       " 3  1950      4    2.0\n 4  1950      5    3.0\n 5  1950      6    4.0\n 6  1950      7    5.0\n"
       " 7  1950      8    6.0\n 8  1950      9    7.0\n 9  1950     10    8.0\n10  1950     11    9.0\n"
       "11  1950     12   10.0\n",
       "F:1:1: error: this is a blank-separated table, not a data file of fixed columns: convert it with "
       "'qarlent import F -o FILE.dat'\n"
       "F: no records, 1 error, 0 warnings\n"},
  });
}

}  // namespace
