// `qarlent combine` end to end: the dialogue's answers byte for byte, the
// checks before anything is touched, the summary and its JSON, monthly
// factors, and answer files that are never half-written.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support/program_runner.h"
#include "test_support/test_support.h"

namespace {

using e2e::RunResult;
using e2e::Workdir;

using test_support::record;

// One value for all twelve months, which makes the expected sums and totals easy to work out.
std::vector<std::string> twelve(const std::string& value) { return std::vector<std::string>(12, value); }

// Files a case writes before its runs.
using Files = std::map<std::string, std::string>;

// Built once on the first call and shared by the tests, which write the files they need to a
// directory of their own. Many expected texts count years, blanks and lines of these bytes, so a
// change here reaches far beyond one test.
const Files& shared_files() {
  static const Files files = [] {
    Files f;
    f["gauged.dat"] = record(1950,
                             {"12.50", "0.00", "-3.25", "1234.50", ".125", "9999.99", "10.00", "-0.04", "47.625",
                              "0.015", "100.00", "-0.50"},
                             " +#*       +") +
                      "\r\n" + record(1951, twelve("1.00")) + "\r\n" + record(1953, twelve("2.25")) + "\r\n";
    // Shares only 1951 with gauged.dat. Together the two span 1950-1954, and each lacks two of
    // those five years.
    f["abstraction.dat"] = record(1951, twelve("0.50"), "############") + "\n" + record(1952, twelve("-7.5")) + "\n" +
                           record(1954, twelve("3")) + "\n";
    f["stops.dat"] =
        record(1960, twelve("1.00")) + "\n\n" + record(1961, twelve("9.99")) + "\n";  // empty line: end of data
    // The record of year 0 ends the data, so 1971 behind it is not read.
    f["year0.dat"] =
        record(1970, twelve("1.00")) + "\n" + record(0, twelve("5.00")) + "\n" + record(1971, twelve("1")) + "\n";
    // Two empty values and eight left out make the 10 blank values that the summary test expects.
    // The lone CR cuts the line, so the record of 1956 behind it is skipped and the file counts as
    // one record.
    f["blanks.dat"] = record(1955, {"1.00", "", "", "4.00"}) + "\r" + record(1956, twelve("8.00")) + "\n";  // lone CR
    // Each value fits as it stands, but a factor of 1.5 gives 13500.00 and -1350.00, both outside
    // -999.99 to 9999.99.
    f["wide.dat"] = record(1980, twelve("9000.00")) + "\n" + record(1981, twelve("-900.00")) + "\n";
    f["empty.dat"] = "";
    // 2050 is the last year of the default table, so this file tests its upper edge.
    f["last.dat"] = record(2050, twelve("1.50")) + "\n";
    // Meant for factors with very many digits: multiplied by 1 and 256 they show how the factor
    // itself was rounded. 121600.03515625 lies halfway between two binary32 values, which are
    // 1/128 apart there, and the factor used with this file ends just below it.
    f["tiny.dat"] = record(1990, twelve("1.")) + "\n" + record(1991, twelve("256.")) + "\n";
    return f;
  }();
  return files;
}

// One combination that can be put to both programs: as replies by the function below, and as
// FILE=FACTOR arguments by the test itself.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> sources;  // file, factor text
  bool zero;
};

// The dialogue's replies for a combination.
std::string replies(const Case& c) {
  // The order of the lines is the order of the questions: answer file, then for each source its
  // name, its factor and whether another follows, and finally the zeroing. One file with factor 1
  // and no zeroing gives answer.dat, gauged.dat, 1, n, n.
  std::string text = "answer.dat\n";
  for (size_t i = 0; i < c.sources.size(); ++i) {
    text += c.sources[i].first + "\n" + c.sources[i].second + "\n" + (i + 1 < c.sources.size() ? "y\n" : "n\n");
  }
  return text + (c.zero ? "y\n" : "n\n");
}

// Cuts out the 47 characters from "THE" to the end of the number, leaving aside whatever stands
// around the line in either program's output. "THE AVERAGE VALUE BASED ON 32 YEARS IS  7110.40" is
// exactly that long.
std::string average_line(const std::string& text) {
  const size_t at = text.find("THE AVERAGE VALUE BASED ON");
  // An absent line gives an empty string, and two absent lines would compare equal. The callers
  // therefore also check that the result is not empty.
  return at == std::string::npos ? "" : text.substr(at, 47);
}

// A combine run that must write nothing: its arguments after "-o answer.dat",
// its status and the end of its standard error.
struct Refusal {
  std::vector<std::string> arguments;
  int status;
  std::string err_end;  // the last line of standard error
};

void expect_refused(const Workdir& scratch, std::span<const Refusal> refusals) {
  for (const Refusal& r : refusals) {
    ::unlink(scratch.at("answer.dat").c_str());
    std::vector<std::string> arguments{"combine", "-o", "answer.dat"};
    arguments.insert(arguments.end(), r.arguments.begin(), r.arguments.end());
    const RunResult refused = scratch.run_program(arguments);
    EXPECT_EQ(refused.status, r.status) << r.err_end << refused.err;
    // Only the end is compared, because findings about the data files may come before the line
    // that ends the run.
    EXPECT_TRUE(refused.err.ends_with(r.err_end)) << refused.err;
    EXPECT_EQ(refused.out, "") << r.err_end;
    // The file is removed before each run, so its presence here would be the work of this run and
    // not of an earlier one.
    EXPECT_FALSE(scratch.exists("answer.dat")) << r.err_end;
  }
}

TEST(CombineTest, AnswerBytesAndAverageAreTheDialogues) {
  // Each case aims at one behaviour that must match byte for byte: order and repetition of files,
  // gaps, the two ways data end early, odd factor forms, values too wide, an answer without rows,
  // and the last year of the table.
  const Case cases[] = {
      {"one file as it is", {{"gauged.dat", "1"}}, false},
      {"subtract and scale, zeroing",
       {{"gauged.dat", "1.0"}, {"abstraction.dat", "-1.0"}, {"blanks.dat", "0.35"}},
       true},
      {"the same file twice", {{"gauged.dat", "1"}, {"gauged.dat", "0.5"}}, false},
      {"gaps between years", {{"gauged.dat", "2"}, {"last.dat", "-1"}}, true},
      {"empty line and year 0 end the data", {{"stops.dat", "1"}, {"year0.dat", "3"}}, false},
      {"exponent forms", {{"gauged.dat", "1e3"}, {"abstraction.dat", "1+2"}, {"blanks.dat", "-.5"}}, false},
      {"factor 0 widens the span", {{"abstraction.dat", "0"}, {"wide.dat", "1"}}, true},
      {"asterisks", {{"wide.dat", "1.5"}}, false},
      {"no record at all", {{"empty.dat", "1"}}, false},
      {"2050 alone", {{"last.dat", "1"}}, false},
      {"nan and inf factors", {{"gauged.dat", "nan"}, {"abstraction.dat", "-inf"}}, true},
      {"nineteen digits", {{"tiny.dat", "121600.0351562499999999"}, {"tiny.dat", "331.0015411376953124999999"}}, false},
  };
  Workdir scratch;
  for (const auto& [name, bytes] : shared_files()) scratch.write(name, bytes);
  for (const Case& c : cases) {
    // Both start without an answer file (the dialogue keeps an old one
    // whole when it writes no row).
    ::unlink(scratch.at("answer.dat").c_str());
    // Run without arguments, the program asks its questions and reads the replies from standard
    // input. Its rows go to answer.dat while combine writes combined.dat, so both can be compared
    // afterwards.
    const RunResult dialogue = scratch.run_program({}, replies(c));
    ASSERT_EQ(dialogue.status, 0) << c.name << "\n" << dialogue.err;
    // --lenient: the dialogue's bytes, asterisks for values too wide included.
    std::vector<std::string> arguments{"combine", "--lenient", "-o", "combined.dat"};
    if (c.zero) arguments.push_back("--zero-negatives");
    for (const auto& [file, factor] : c.sources) arguments.push_back(file + "=" + factor);
    const RunResult combine = scratch.run_program(arguments);
    ASSERT_EQ(combine.status, 0) << c.name << "\n" << combine.err;
    EXPECT_EQ(scratch.read("combined.dat"), scratch.read("answer.dat")) << c.name;
    EXPECT_EQ(average_line(combine.out), average_line(dialogue.out)) << c.name;
    // Guards the comparison above, which would also hold if neither program had printed the
    // average.
    EXPECT_NE(average_line(combine.out), "") << c.name;
  }
}

TEST(CombineTest, MistakesEndWithOneLineStatusTwoAndNothingTouched) {
  Workdir scratch;
  scratch.write("gauged.dat", shared_files().at("gauged.dat"));
  scratch.write("abstraction.dat", shared_files().at("abstraction.dat"));
  // This file must exist for the hint about names that hold '=' to appear. No file has the full
  // name of the other refused arguments, and their messages end without it.
  scratch.write("a=b.dat", shared_files().at("gauged.dat"));
  // An answer that exists beforehand shows more than an absent one: a run that truncated or
  // replaced it would be caught by the comparison of the directory.
  scratch.write("answer.dat", "the old answer\n");
  ASSERT_EQ(::mkdir(scratch.at("folder").c_str(), 0755), 0);
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"gauged.dat"}, "no answer file given: use -o FILE, or -o - for standard output"},
      {{"-o", "answer.dat"}, "no data file given (see 'qarlent combine --help')"},
      {{"-o", "answer.dat", "gauged.dat", "abstraction.dat=0,5"},
       "'abstraction.dat=0,5': a comma in the factor '0,5': the decimal mark is a point (0.5, not 0,5)"},
      {{"-o", "answer.dat", "abstraction.dat=1,5"},
       "'abstraction.dat=1,5': a comma in the factor '1,5': the decimal mark is a point (0.5, not 0,5)"},
      {{"-o", "answer.dat", "abstraction.dat=2*1.5"},
       "'abstraction.dat=2*1.5': a repeat count in the factor '2*1.5': give the number alone"},
      {{"-o", "answer.dat", "abstraction.dat=1/"}, "'abstraction.dat=1/': a slash in the factor '1/'"},
      {{"-o", "answer.dat", "abstraction.dat=0.5x"},
       "'abstraction.dat=0.5x': the factor '0.5x' is not a number: 'x' at character 4"},
      {{"-o", "answer.dat", "abstraction.dat="}, "'abstraction.dat=': the factor is empty"},
      {{"-o", "answer.dat", "abstraction.dat=1:2"},
       "'abstraction.dat=1:2': 2 factors in '1:2': give one, or one per month (twelve)"},
      {{"-o", "answer.dat", "a=b.dat"},
       "'a=b.dat': the factor 'b.dat' is not a number: 'b' at character 1 (a file whose name holds '=' takes a "
       "factor: 'a=b.dat=1')"},
      {{"-o", "answer.dat", "=1"}, "no file name before '=' in '=1'"},
      {{"-o", "answer.dat", "-", "gauged.dat", "-"}, "standard input ('-') can be read only once"},
      {{"-o", "folder", "gauged.dat"}, "'folder' is a directory"},
      {{"-o", "missing/answer.dat", "gauged.dat"},
       "cannot write 'missing/answer.dat': its directory 'missing': No such file or directory"},
      {{"-o", "answer.dat", "gauged.dat", "--frob"},
       "unknown option '--frob' (a file whose name starts with '-' goes after '--', or as ./--frob)"},
      {{"-o", "answer.dat", "-x.dat"},
       "unknown option '-x.dat' (a file whose name starts with '-' goes after '--', or as ./-x.dat)"},
      {{"-o"}, "--output: 1 required FILE missing"},
  };
  // Taken after the last of the fixtures is written. Comparing every name and content catches a
  // temporary file left behind as well as a changed answer.
  const Files before = scratch.entries();
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"combine"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult ran = scratch.run_program(arguments);
    EXPECT_EQ(ran.status, 2) << c.err;
    // Compares the whole of standard error, so a second line of any kind fails the test.
    EXPECT_EQ(ran.err, "qarlent combine: " + c.err + "\n");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(scratch.entries(), before) << c.err;
  }
  // A name that starts with '-' is reachable after "--" and as ./-name.
  scratch.write("-x.dat", shared_files().at("gauged.dat"));
  // The same data are read under two names, which doubles 9999.99 to 19999.98. That is too wide
  // for its columns, so without --lenient these runs would be refused for a reason that has
  // nothing to do with the names.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"combine", "-q", "--lenient", "-o", "answer.dat", "gauged.dat", "--", "-x.dat"},
        std::vector<std::string>{"combine", "-q", "--lenient", "-o", "answer.dat", "gauged.dat", "./-x.dat=1"}}) {
    const RunResult ran = scratch.run_program(arguments);
    EXPECT_EQ(ran.status, 0) << ran.err;
  }
}

// Standard input takes a factor as a file does, with or without "--" before
// it, and keeps its place among the sources (the sums are rounded in order).
TEST(CombineTest, StandardInputTakesAFactorInItsPlace) {
  Workdir scratch;
  // The values are chosen so that the order shows. Near 1.0E+08 binary32 numbers are 8 apart, so a
  // small value added there is lost. In the order b, a, piped, a the first month runs 1.0E+08,
  // 1.0E+08, 0, 0.10; with the piped data last it would end at 0.00.
  scratch.write("a.dat", record(1950, {"   0.10", "   1.00"}) + "\r\n");
  scratch.write("b.dat", record(1950, {"1.0E+08", "   2.00"}) + "\r\n");
  const std::string piped = record(1950, {"1.0E+08", "   3.00"}) + "\r\n";
  scratch.write("piped.dat", piped);
  // The reference run reads the same bytes from a named file in the same place among the sources.
  const RunResult expected =
      scratch.run_program({"combine", "-o", "-", "-q", "b.dat", "a.dat=0.35", "piped.dat=-1", "a.dat"});
  ASSERT_EQ(expected.status, 0) << expected.err;
  // "-=-1" splits at its '=' into '-' and "-1", that is, standard input subtracted. It has to be
  // taken as a source although it starts with a dash.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"combine", "-o", "-", "-q", "b.dat", "a.dat=0.35", "-=-1", "a.dat"},
        std::vector<std::string>{"combine", "-o", "-", "-q", "b.dat", "a.dat=0.35", "--", "-=-1", "a.dat"}}) {
    const RunResult ran = scratch.run_program(arguments, piped);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, expected.out);
  }
  // The summary names it as standard input with its factor.
  const RunResult summary = scratch.run_program({"combine", "--lenient", "-o", "answer.dat", "a.dat", "-=0.5"}, piped);
  // The run needs --lenient because 0.10 + 0.5 x 1.0E+08 is about 50000000, far too wide for 7
  // columns. The text checked names the source in words and not as '-'.
  EXPECT_NE(summary.out.find("standard input: factor 0.5, 1 record"), std::string::npos) << summary.out;
}

// A data line that a run cannot read is an error of the file: the run is
// refused with status 1 before anything is written, every finding named at
// its file, line and column. With --lenient the run reads as the dialogue
// does and ends with its own level, the findings as warnings. Either way the
// answer file stays as it was.
TEST(CombineTest, DataLineProblemsEndWithTheRunsStatusAndTheAnswerUntouched) {
  Workdir scratch;
  scratch.write("gauged.dat", shared_files().at("gauged.dat"));
  scratch.write("bad.dat", record(1950, twelve("1.00")) + "\n" + record(1951, {"1.0x"}) + "\n");
  scratch.write("early.dat", record(1950, twelve("1.00")) + "\n" + record(1900, twelve("1.00")) + "\n");
  // The largest finite binary32 number is about 3.4E+38, so 1.0E+39 has the form of a number but
  // cannot be held.
  scratch.write("huge.dat", record(1950, {"1.0E+39"}) + "\n");
  scratch.write("answer.dat", "the old answer\n");
  const struct {
    const char* file;
    int status;
    const char* err;
  } cases[] = {
      {"bad.dat", 4, "bad.dat:2:16: invalid character 'x' in the value of month 1"},
      {"early.dat", 4, "early.dat:2:5: the year 1900 is outside 1901-2050"},
      {"huge.dat", 8, "huge.dat:1:10: number out of range for single precision: \"1.0E+39\""},
  };
  // The gap is noticed when 1953 follows 1951, at the third line of gauged.dat. It is a warning
  // and must appear in both runs, ahead of the findings for the second file.
  const std::string gap = "gauged.dat:3:5: warning: year 1952 missing: a run writes a zero row for it\n";
  for (const auto& c : cases) {
    // The dialogue is given the same two files with factor 1 and its own answer file. Its status
    // is the measure for the lenient run.
    const RunResult dialogue =
        scratch.run_program({}, std::string("dialogue.dat\ngauged.dat\n1\ny\n") + c.file + "\n1\nn\nn\n");
    const RunResult strict = scratch.run_program({"combine", "-o", "answer.dat", "gauged.dat", c.file});
    EXPECT_EQ(strict.status, 1) << c.file;
    // Keeps the place from the expected text up to its first ": ". "bad.dat:2:16: invalid
    // character..." becomes "bad.dat:2:16: error: ", since the strict run words the cause in its
    // own way.
    const std::string where = std::string(c.err).substr(0, std::string(c.err).find(": ")) + ": error: ";
    // rfind with position 0 can match only at the start, so this asks whether standard error
    // begins with the gap warning.
    EXPECT_EQ(strict.err.rfind(gap, 0), 0u) << strict.err;
    EXPECT_NE(strict.err.find("\n" + where), std::string::npos) << strict.err;
    EXPECT_NE(strict.err.find("\nqarlent combine: 1 error in the data files (above); nothing written (--lenient reads "
                              "them as the dialogue does)\n"),
              std::string::npos)
        << strict.err;
    const RunResult lenient = scratch.run_program({"combine", "--lenient", "-o", "answer.dat", "gauged.dat", c.file});
    EXPECT_EQ(lenient.status, dialogue.status) << c.file;
    EXPECT_EQ(lenient.status, c.status) << c.file;
    EXPECT_EQ(lenient.err.rfind(gap, 0), 0u) << lenient.err;
    EXPECT_EQ(lenient.err.find(": error: "), std::string::npos) << lenient.err;
    // Takes the last line: the search starts before the final newline and goes back to the one
    // that ends the line before it.
    EXPECT_EQ(lenient.err.substr(lenient.err.rfind('\n', lenient.err.size() - 2) + 1),
              std::string("qarlent combine: ") + c.err + "\n");
    for (const RunResult* ran : {&strict, &lenient}) EXPECT_EQ(ran->out, "");
    // Checked after both runs, so neither the refusal nor the failure under --lenient may have
    // touched the file.
    EXPECT_EQ(scratch.read("answer.dat"), "the old answer\n");
  }
}

TEST(CombineTest, SummaryNamesWhatEachFileGaveAndWarnsOfGapsAndAsterisks) {
  Workdir scratch;
  for (const auto& [name, bytes] : shared_files()) scratch.write(name, bytes);
  // Values too wide for their columns: refused, naming the first, unless --lenient.
  const RunResult refused = scratch.run_program({"combine", "-o", "answer.dat", "wide.dat=2"});
  // 9000.00 doubled is 18000.00 in each month of 1980. January is the first field that does not
  // fit, and the message names it.
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "qarlent combine: 1980 January: 18000.00 does not fit the 7 columns of a value (-999.99 to 9999.99); "
            "nothing written (--lenient writes asterisks, as the dialogue does)\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_FALSE(std::filesystem::exists(scratch.at("answer.dat")));
  const RunResult ran = scratch.run_program({"combine", "-z", "--lenient", "-o", "answer.dat", "gauged.dat",
                                             "abstraction.dat=-1", "stops.dat=0", "blanks.dat", "wide.dat=2"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  // The 27 zeroed values are 3 in 1950, 12 in 1954, where 3 is subtracted from nothing, and 12 in
  // 1981. The 12 fields of asterisks are the 18000.00 of 1980. The totals of the 32 rows add up to
  // 227532.755, which divided by 32 gives 7110.40. stops.dat has factor 0, so it adds nothing but
  // is still listed.
  EXPECT_EQ(ran.out,
            "gauged.dat: factor 1, 3 records, 1950-1953, 29 years of the answer missing\n"
            "abstraction.dat: factor -1, 3 records, 1951-1954, 29 years of the answer missing\n"
            "stops.dat: factor 0, 1 record, 1960, 31 years of the answer missing, 1 line ignored after the end of the "
            "data at line 2 (holding data)\n"
            "blanks.dat: factor 1, 1 record, 1955, 31 years of the answer missing, 10 blank values read as 0.0, 1 line "
            "cut at a lone CR (the rest skipped)\n"
            "wide.dat: factor 2, 2 records, 1980-1981, 30 years of the answer missing\n"
            "answer answer.dat: 1950-1981, 32 rows, 27 negative values zeroed, 12 fields written as asterisks\n"
            "THE AVERAGE VALUE BASED ON 32 YEARS IS  7110.40\n");
  // Runs of years are drawn together: 1952 and the 28 years 1954-1981 make the 29 that the file
  // lacks.
  EXPECT_NE(
      ran.err.find("qarlent combine: warning: 'gauged.dat' lacks 29 of the answer's 32 years 1950-1981 "
                   "(1952, 1954-1981): such a year counts as 0.0 for that file, in its rows and in the average\n"),
      std::string::npos)
      << ran.err;
  EXPECT_NE(ran.err.find("qarlent combine: warning: 12 values are too wide for the answer's columns and written as "
                         "asterisks (1980): such rows cannot be read back as data\n"),
            std::string::npos)
      << ran.err;

  // Rows on standard output: the summary moves to standard error; -q silences it.
  ASSERT_EQ(scratch.run_program({"combine", "-q", "-o", "one.dat", "gauged.dat"}).status, 0);
  const RunResult to_stdout = scratch.run_program({"combine", "-o", "-", "gauged.dat"});
  EXPECT_EQ(to_stdout.status, 0);
  // one.dat was written by a quiet run of the same combination, so the rows must not depend on
  // where they go, and nothing of the summary may be mixed in with them.
  EXPECT_EQ(to_stdout.out, scratch.read("one.dat"));
  EXPECT_NE(to_stdout.err.find("answer on standard output: 1950-1953, 4 rows\n"), std::string::npos) << to_stdout.err;
  // --quiet drops the summary; the warnings stay.
  const RunResult quiet = scratch.run_program({"combine", "-q", "-o", "answer.dat", "gauged.dat", "wide.dat"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  // The same run without --quiet must give the same standard error to the byte, which shows that
  // the option takes away the summary and nothing more.
  EXPECT_EQ(quiet.err, scratch.run_program({"combine", "-o", "answer.dat", "gauged.dat", "wide.dat"}).err);
  EXPECT_NE(quiet.err.find("gauged.dat:3:5: warning: year 1952 missing"), std::string::npos) << quiet.err;

  // "-" reads standard input.
  const RunResult piped =
      scratch.run_program({"combine", "-q", "-o", "piped.dat", "-"}, shared_files().at("gauged.dat"));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(scratch.read("piped.dat"), scratch.read("one.dat"));
}

// The JSON summary parses with Python's json module, whatever bytes the
// names hold, and carries the exact binary32 values.
TEST(CombineTest, JsonSummaryParsesAndKeepsEveryNameByte) {
  Workdir scratch;
  // A hexadecimal escape swallows every hex digit that follows it. It works here because the next
  // characters are a blank and a point. The single byte E9 is not valid UTF-8, while the last four
  // bytes are.
  const std::string odd_name = std::string("caf\xE9 \"q\"\\ \xF0\x9F\x8C\x8A.dat");  // Latin-1 byte, quotes, emoji
  scratch.write(odd_name, shared_files().at("gauged.dat"));
  scratch.write("abstraction.dat", shared_files().at("abstraction.dat"));
  const RunResult ran =
      scratch.run_program({"combine", "--json", "-o", "answer.dat", odd_name + "=0.35", "abstraction.dat=-1"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err.find("error:"), std::string::npos) << ran.err;  // the findings, as warnings
  scratch.write("summary.json", ran.out);
  const RunResult text = scratch.run_program({"combine", "-o", "answer.dat", odd_name + "=0.35", "abstraction.dat=-1"});
  // The line from the text summary is passed to the script, so both forms of the summary must show
  // the same average.
  const std::string text_average = text.out.substr(text.out.rfind("THE AVERAGE"), 47);
  // The script checks what a reader of the JSON relies on. A name that is not valid UTF-8 shows
  // U+FFFD in path and its exact bytes in path_hex, while a plain name has no path_hex. The factor
  // 0.3499999940395355 is 0.35 rounded to binary32 and written out as a double.
  scratch.write("check.py", R"(import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    s = json.load(f)
first, second = s["sources"]
assert bytes.fromhex(first["path_hex"]) == sys.argv[2].encode("utf-8", "surrogateescape"), first
assert "\ufffd" in first["path"] and "\U0001F30A" in first["path"], first["path"]
assert first["factors"] == [0.3499999940395355] * 12, first["factors"]
assert first["factor_text"] == "0.35" and not first["days_in_month"]
assert first["records"] == 3 and first["first_year"] == 1950 and first["last_year"] == 1953
assert first["missing_years"] == [1952, 1954], first["missing_years"]
assert "path_hex" not in second and second["path"] == "abstraction.dat"
assert second["missing_years"] == [1950, 1953], second["missing_years"]
a = s["answer"]
assert (a["path"], a["first_year"], a["last_year"], a["rows"]) == ("answer.dat", 1950, 1954, 5), a
assert a["values_zeroed"] == 0 and a["fields_as_asterisks"] == 0 and not a["zero_negatives"]
assert s["average"]["years"] == 5, s["average"]
assert s["average"]["line"] == sys.argv[3], (s["average"]["line"], sys.argv[3])
# The two files' gap findings, then the two years of the answer each lacks.
assert len(s["warnings"]) == 4, s["warnings"]
assert s["warnings"][1].startswith("abstraction.dat:3:5: warning: year 1953 missing"), s["warnings"]
print("ok")
)");
  // printf rebuilds the odd name from octal escapes, 351 for the byte E9, so the shell passes the
  // raw bytes to Python without depending on the encoding of this source. Double quotes around it
  // keep the name one argument despite its blank.
  const std::string command =
      "cd '" + scratch.path() +
      "' && python3 check.py summary.json \"$(printf 'caf\\351 \"q\"\\\\ \\360\\237\\214\\212.dat')\" '" +
      text_average + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // Zeroed and read one byte short, so the text stays terminated however much arrives.
  char output[4096] = {};
  const size_t got = std::fread(output, 1, sizeof output - 1, pipe);
  // pclose returns the wait status of the shell; 0 means that Python ended normally with no failed
  // assertion. The output is compared as well, to be sure that the script reached its end.
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << std::string(output, got) << "\n" << ran.out;
  EXPECT_EQ(std::string(output, got), "ok\n");
}

TEST(CombineTest, OneFactorIsTwelveEqualFactorsAndDaysInMonthFollowTheCalendar) {
  Workdir scratch;
  for (const auto& [name, bytes] : shared_files()) scratch.write(name, bytes);
  // The factors are spelt differently in the two runs, -1e1 against -10, so the equality also
  // shows that spelling does not matter once the number is read.
  scratch.run_program({"combine", "-q", "-o", "single.dat", "gauged.dat=0.35", "abstraction.dat=-1e1"});
  scratch.run_program({"combine", "-q", "-o", "monthly.dat",
                       "gauged.dat=0.35:0.35:0.35:0.35:0.35:0.35:0.35:0.35:0.35:0.35:0.35:0.35",
                       "abstraction.dat=-1e1:-10:-10:-10:-10:-10:-10:-10:-10:-10:-10:-10"});
  EXPECT_EQ(scratch.read("monthly.dat"), scratch.read("single.dat"));

  // One leap year and one common year. February has factor 2 and December -1, which gives 1.00 x 2
  // x 29 = 58.00 in 1952, 0.10 x 2 x 28 = 5.60 in 1953, and -31.00 and -3.10 for December.
  scratch.write("rates.dat", record(1952, twelve("1.00")) + "\n" + record(1953, twelve("0.10")) + "\n");
  const RunResult ran =
      scratch.run_program({"combine", "-q", "-d", "-o", "volumes.dat", "rates.dat=1:2:1:1:1:1:1:1:1:1:1:-1"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  // 1952 is a leap year: February 29 days, times its factor 2. 0.1 x 31 in
  // binary32 is 3.1000001 and prints 3.10; the annual total sums the rounded products.
  EXPECT_EQ(scratch.read("volumes.dat"), record(1952, {"31.00", "58.00", "31.00", "30.00", "31.00", "30.00", "31.00",
                                                       "31.00", "30.00", "31.00", "30.00", "-31.00"}) +
                                             "   333.00\r\n" +
                                             record(1953, {"3.10", "5.60", "3.10", "3.00", "3.10", "3.00", "3.10",
                                                           "3.10", "3.00", "3.10", "3.00", "-3.10"}) +
                                             "    33.10\r\n");
}

TEST(CombineTest, AnswerFileMayBeAnInputAndKeepsItsPermissions) {
  Workdir scratch;
  scratch.write("gauged.dat", shared_files().at("gauged.dat"));
  // The first answer is an ordinary run's output, so the test also relies on answer rows being
  // readable as data, with the annual total behind the twelve values.
  scratch.run_program({"combine", "-q", "-o", "total.dat", "gauged.dat"});
  ASSERT_EQ(::chmod(scratch.at("total.dat").c_str(), 0640), 0);
  // The copy is needed because the next run replaces total.dat, its own first source. The expected
  // answer is then worked out from the copy.
  scratch.write("copy.dat", scratch.read("total.dat"));
  // --lenient is needed because the sum holds 9999.99 twice, which is too wide.
  const RunResult ran =
      scratch.run_program({"combine", "-q", "--lenient", "-o", "total.dat", "total.dat", "gauged.dat"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  scratch.run_program({"combine", "-q", "--lenient", "-o", "expected.dat", "copy.dat", "gauged.dat"});
  EXPECT_EQ(scratch.read("total.dat"), scratch.read("expected.dat"));
  // Without this the test would also pass if the run had left the old file in place.
  EXPECT_NE(scratch.read("total.dat"), scratch.read("copy.dat"));
  struct stat attributes;
  ASSERT_EQ(::stat(scratch.at("total.dat").c_str(), &attributes), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions with the set-id and
  // sticky bits.
  EXPECT_EQ(attributes.st_mode & 07777, 0640u);
}

// Many data files, so that a run lasts long enough to be killed inside it.
std::vector<std::string> many_files(const Workdir& scratch, int count, const std::string& factor) {
  std::string bytes;
  // 150 records, one for each year of the default table. The remainder by 97 makes neighbouring
  // years differ: 1901 gives 58.25. No value exceeds 96.25, so the sums of the callers stay within
  // 7 columns.
  for (int year = 1901; year <= 2050; ++year) bytes += record(year, twelve(std::to_string(year % 97) + ".25")) + "\r\n";
  // Four fixed arguments come first and the sources follow from index 4, which the test of two
  // runs at once depends on.
  std::vector<std::string> arguments{"combine", "-q", "-o", "answer.dat"};
  for (int i = 0; i < count; ++i) {
    const std::string name = "data" + std::to_string(i) + ".dat";
    scratch.write(name, bytes);
    arguments.push_back(name + "=" + factor);
  }
  return arguments;
}

TEST(CombineTest, KilledAtAnyMomentTheAnswerIsTheOldOrTheWholeNew) {
  Workdir scratch;
  const std::vector<std::string> arguments = many_files(scratch, 40, "0.5");
  ASSERT_EQ(scratch.run_program(arguments).status, 0);
  const std::string complete = scratch.read("answer.dat");
  // 150 rows of 116 bytes each, line ends included. This makes sure that the reference is a whole
  // answer before others are compared with it.
  ASSERT_EQ(complete.size(), 150u * 116u);
  const std::string old = "the old answer\r\n";
  // Time one whole run, then kill runs at moments spread over that time.
  const auto started = std::chrono::steady_clock::now();
  scratch.write("answer.dat", old);
  ASSERT_EQ(scratch.run_program(arguments).status, 0);
  // The measured time includes writing the old answer, so it is slightly long, and some kills may
  // come after the run has ended.
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  // A fixed seed gives the same sequence of random numbers each time, though where a kill lands
  // still depends on the machine.
  std::mt19937 random(12345);
  int killed = 0;
  for (int round = 0; round < 60; ++round) {
    scratch.write("answer.dat", old);
    const pid_t child = scratch.start(arguments, "", e2e::program(), "");
    // The added 1 lets the delay reach the full measured time and also avoids a remainder by zero.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (whole.count() + 1)));
    ::kill(child, SIGKILL);
    const RunResult ran = scratch.finish(child, "");
    // A status of 128 plus the signal number marks a run that was ended by the signal. Runs that
    // finished first are allowed but not counted.
    if (ran.status == 128 + SIGKILL) ++killed;
    const std::string answer = scratch.read("answer.dat");
    // A short or mixed file fails at once, and its size in the message shows how far the writing
    // had come.
    ASSERT_TRUE(answer == old || answer == complete) << "round " << round << ": " << answer.size() << " bytes";
  }
  // If every run ended before its signal, the checks above would have proved nothing about an
  // interrupted run.
  EXPECT_GT(killed, 0) << "no run was killed before it ended";
}

TEST(CombineTest, TwoRunsWritingOneAnswerAtOnceLeaveOneRunsRows) {
  Workdir scratch;
  std::vector<std::string> first = many_files(scratch, 20, "1");
  std::vector<std::string> second = first;
  // The factor is the last character of each source, so "data0.dat=1" becomes "data0.dat=3". The
  // loop starts at 4 to leave the options and the answer's name as they are. With factor 3 the
  // largest sum is 20 x 3 x 96.25 = 5775.00, which still fits.
  for (size_t i = 4; i < second.size(); ++i) second[i].back() = '3';  // factor 3 instead of 1
  ASSERT_EQ(scratch.run_program(first).status, 0);
  const std::string first_rows = scratch.read("answer.dat");
  ASSERT_EQ(scratch.run_program(second).status, 0);
  const std::string second_rows = scratch.read("answer.dat");
  // The two answers must differ, or the check at the end could not tell a mixture from a whole
  // one.
  ASSERT_NE(first_rows, second_rows);
  for (int round = 0; round < 10; ++round) {
    // Both runs are started before either is waited for, so they overlap. The labels a and b pair
    // each start with its finish.
    const pid_t a = scratch.start(first, "", e2e::program(), "a");
    const pid_t b = scratch.start(second, "", e2e::program(), "b");
    EXPECT_EQ(scratch.finish(a, "a").status, 0);
    EXPECT_EQ(scratch.finish(b, "b").status, 0);
    const std::string answer = scratch.read("answer.dat");
    EXPECT_TRUE(answer == first_rows || answer == second_rows) << "round " << round;
  }
}

// The answer's period: --period and --common-period write exactly the years
// asked for, each answer the dialogue's for files that hold just those years
// (a year no file holds padded by a record of zeros, which the dialogue
// writes as the same row); --missing error refuses a gap and writes nothing.
TEST(CombineTest, PeriodAndMissingYearsWriteExactlyTheYearsAskedFor) {
  // The records are kept as separate strings so that the files for the dialogue can be put
  // together from the very same bytes, flags included.
  const std::string a1950 = record(1950, twelve("12.50"), " +#*") + "\n";
  const std::string a1951 = record(1951, twelve("-1.25"), "   #") + "\n";
  const std::string a1953 = record(1953, twelve("2.25")) + "\n";
  const std::string b1951 = record(1951, twelve("0.50"), "++++") + "\n";
  const std::string b1952 = record(1952, twelve("-7.5")) + "\n";
  const std::string b1954 = record(1954, twelve("3")) + "\n";
  // A record of zeros widens the dialogue's period without changing a sum. This stands in for the
  // option that the dialogue does not have.
  const auto zeros = [](int year) { return record(year, twelve("0.00")) + "\n"; };
  // a.dat and b.dat have the years 1950-1953 and 1951-1954 with a gap in each. The names with
  // years hold the part that a given period leaves.
  const Files files = {
      {"a.dat", a1950 + a1951 + a1953},
      {"b.dat", b1951 + b1952 + b1954},
      {"c.dat", record(1960, twelve("1.00")) + "\n"},
      {"first.dat", zeros(1901)},
      {"last.dat", record(2050, twelve("1.50")) + "\n"},
      {"empty.dat", ""},
      // What the dialogue is given in their place.
      {"a_1951.dat", a1951},
      {"a_1951_1953.dat", a1951 + a1953},
      {"b_1951_1952.dat", b1951 + b1952},
      {"pad_1949_1955.dat", zeros(1949) + zeros(1955)},
  };
  // Two lists of sources, because combine gets whole files and an option, while the dialogue gets
  // files already cut or padded to the same years.
  struct PeriodCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> sources;   // file, factor text
    std::vector<std::pair<std::string, std::string>> dialogue;  // the same combination for the dialogue
    bool zero;
  };
  // For 1949-1955 the two zero records stretch the dialogue's answer to the same seven years, so
  // the averages also agree. For --period 1901 no record of a.dat counts, and the answer is one
  // row of zeros that the dialogue reads from first.dat.
  const PeriodCase cases[] = {
      {"period wider than the data: rows of zeros",
       {"--period", "1949-1955"},
       {{"a.dat", "1"}, {"b.dat", "-1"}},
       {{"a.dat", "1"}, {"b.dat", "-1"}, {"pad_1949_1955.dat", "1"}},
       true},
      {"period inside the data: the years outside left out",
       {"--period", "1951-1952"},
       {{"a.dat", "1"}, {"b.dat", "-1"}},
       {{"a_1951.dat", "1"}, {"b_1951_1952.dat", "-1"}},
       false},
      {"period of the data itself",
       {"--period", "1950-1954"},
       {{"a.dat", "2"}, {"b.dat", "1"}},
       {{"a.dat", "2"}, {"b.dat", "1"}},
       false},
      {"common period",
       {"--common-period"},
       {{"a.dat", "1"}, {"b.dat", "0.5"}},
       {{"a_1951_1953.dat", "1"}, {"b_1951_1952.dat", "0.5"}},
       true},
      {"common period of one file's years",
       {"--common-period", "--missing", "error"},
       {{"b_1951_1952.dat", "1"}, {"b_1951_1952.dat", "-3"}},
       {{"b_1951_1952.dat", "1"}, {"b_1951_1952.dat", "-3"}},
       false},
      {"the first year of the table", {"--period", "1901"}, {{"a.dat", "1"}}, {{"first.dat", "1"}}, false},
      {"the last year of the table",
       {"--period", "2050-2050", "--missing", "error"},
       {{"last.dat", "-1"}},
       {{"last.dat", "-1"}},
       true},
      {"--missing zero is the default",
       {"--missing", "zero"},
       {{"a.dat", "1"}, {"b.dat", "1"}},
       {{"a.dat", "1"}, {"b.dat", "1"}},
       false},
  };
  Workdir scratch;
  for (const auto& [name, bytes] : files) scratch.write(name, bytes);
  for (const PeriodCase& c : cases) {
    ::unlink(scratch.at("answer.dat").c_str());
    // Reuses the reply builder by making a Case out of the name, the dialogue's own sources and
    // the zeroing.
    const RunResult dialogue = scratch.run_program({}, replies({c.name, c.dialogue, c.zero}));
    ASSERT_EQ(dialogue.status, 0) << c.name << "\n" << dialogue.err;
    std::vector<std::string> arguments{"combine", "-o", "combined.dat"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    if (c.zero) arguments.push_back("--zero-negatives");
    for (const auto& [file, factor] : c.sources) arguments.push_back(file + "=" + factor);
    const RunResult combine = scratch.run_program(arguments);
    ASSERT_EQ(combine.status, 0) << c.name << "\n" << combine.err;
    EXPECT_EQ(scratch.read("combined.dat"), scratch.read("answer.dat")) << c.name;
    EXPECT_EQ(average_line(combine.out), average_line(dialogue.out)) << c.name;
    EXPECT_NE(average_line(combine.out), "") << c.name;
  }

  // The summary says how the period was chosen and what each file lacks in it.
  const RunResult common = scratch.run_program({"combine", "-o", "answer.dat", "--common-period", "a.dat", "b.dat"});
  ASSERT_EQ(common.status, 0) << common.err;
  // The common period runs from the later first year, 1951, to the earlier last year, 1953. A gap
  // inside a file does not shorten it: a.dat still lacks 1952 and b.dat lacks 1953, one year each.
  EXPECT_NE(common.out.find("a.dat: factor 1, 3 records, 1950-1953, 1 year of the answer missing\n"
                            "b.dat: factor 1, 3 records, 1951-1954, 1 year of the answer missing\n"
                            "answer answer.dat: 1951-1953 (the years every data file covers), 3 rows\n"),
            std::string::npos)
      << common.out;
  EXPECT_NE(common.err.find("qarlent combine: warning: 'b.dat' lacks 1 of the answer's 3 years 1951-1953 (1953)"),
            std::string::npos)
      << common.err;
  const RunResult json =
      scratch.run_program({"combine", "--json", "-o", "answer.dat", "--period", "1949-1952", "a.dat", "b.dat"});
  ASSERT_EQ(json.status, 0) << json.err;
  scratch.write("summary.json", json.out);
  // The runner is given Python as the program here, so no shell and no quoting are involved.
  // Within 1949-1952 a.dat holds 1950 and 1951, and b.dat holds 1951 and 1952; the lists of
  // missing years are what remains.
  const RunResult parsed = scratch.run_program(
      {"-c",
       "import json, sys\n"
       "s = json.load(open(sys.argv[1]))\n"
       "a = s['answer']\n"
       "assert (a['period'], a['first_year'], a['last_year'], a['rows']) == ('chosen', 1949, 1952, 4), a\n"
       "assert [f['missing_years'] for f in s['sources']] == [[1949, 1952], [1949, 1950]], s['sources']\n",
       scratch.at("summary.json")},
      "", "/usr/bin/python3");
  EXPECT_EQ(parsed.status, 0) << parsed.err;

  // Refused: a period the files cannot fill, or asked for wrongly; nothing written.
  const Refusal refusals[] = {
      {{"--missing", "error", "a.dat", "b.dat=-1"},
       1,
       "qarlent combine: years of the answer's period 1950-1954 missing with --missing error: 'a.dat' lacks 1952, "
       "1954; 'b.dat' lacks 1950, 1953; nothing written\n"},
      {{"--common-period", "--missing", "error", "a.dat", "b.dat"},
       1,
       "qarlent combine: years of the answer's period 1951-1953 missing with --missing error: 'a.dat' lacks 1952; "
       "'b.dat' lacks 1953; nothing written\n"},
      {{"--period", "1953-1956", "--missing", "error", "a.dat"},
       1,
       "qarlent combine: years of the answer's period 1953-1956 missing with --missing error: 'a.dat' lacks "
       "1954-1956; nothing written\n"},
      {{"--common-period", "a.dat", "c.dat"},
       1,
       "qarlent combine: the data files have no year in common ('a.dat' 1950-1953, 'c.dat' 1960); nothing written\n"},
      {{"--common-period", "c.dat", "empty.dat"},
       1,
       "qarlent combine: the data files have no year in common ('c.dat' 1960, 'empty.dat' no year); nothing "
       "written\n"},
      {{"--period", "1950-1951", "--common-period", "a.dat"},
       2,
       "qarlent combine: --period and --common-period exclude each other\n"},
      {{"--period", "1900-1950", "a.dat"},
       2,
       "qarlent combine: --period: the period '1900-1950' is not within 1901-2050\n"},
      {{"--period", "2051", "a.dat"}, 2, "qarlent combine: --period: the period '2051' is not within 1901-2050\n"},
      {{"--period", "1953-1950", "a.dat"},
       2,
       "qarlent combine: --period: the period '1953-1950' ends before it starts\n"},
  };
  expect_refused(scratch, refusals);
  // The status alone is checked, so the wording of this refusal is left open.
  const RunResult bad_choice = scratch.run_program({"combine", "-o", "answer.dat", "--missing", "skip", "a.dat"});
  EXPECT_EQ(bad_choice.status, 2) << bad_choice.err;
  EXPECT_FALSE(scratch.exists("answer.dat"));
}

// --years sizes the run's table: records of any four-digit years combine,
// row for row the dialogue's answer for the same records moved into
// 1901-2050 (a row's year is its only field that depends on the year);
// years within 1901-2050 give the dialogue's bytes themselves.
TEST(CombineTest, YearsBeyond1901To2050CombineAsTheDialogueCombines) {
  // The shift moves the records into 1901-2050 so that the dialogue can take them. It must keep
  // every year of both files within that range: 1000 + 901 = 1901, 2100 - 150 = 1950, 9999 - 7990
  // = 2009.
  struct YearsCase {
    const char* years;
    std::vector<int> a;  // the years of a.dat's records
    std::vector<int> b;  // and of b.dat's
    int shift;           // added to each year for the dialogue's files
  };
  // Most cases lie partly or wholly outside 1901-2050. The one with 1000-9999 has a wide table but
  // ordinary years, and the last touches both ends of the default range.
  const YearsCase cases[] = {
      {"1000-1100", {1000, 1003}, {1001, 1050}, 901}, {"1900-2050", {1900, 1950}, {1901}, 1},
      {"1950-2100", {2051, 2100}, {2060}, -150},      {"9900-9999", {9999, 9950}, {9900}, -7990},
      {"1000-9999", {1950, 1960}, {1955}, 0},         {"1901-2050", {1901, 2050}, {1990}, 0},
  };
  Workdir scratch;
  for (const YearsCase& c : cases) {
    // Writes three records per year, value, minus value and value, whose sum is the value again.
    // 12.25 and 0.75 are exact in binary32, so no rounding comes in. Every second year has flags
    // in its first record.
    const auto file = [](const std::vector<int>& years, int shift, const std::string& value) {
      std::string text;
      for (size_t i = 0; i < years.size(); ++i) {
        text += record(years[i] + shift, twelve(value), i % 2 == 0 ? "+  #   *  - " : "") + "\n";
        text += record(years[i] + shift, twelve("-" + value)) + "\n";  // a year held twice is summed
        text += record(years[i] + shift, twelve(value)) + "\n";
      }
      return text;
    };
    scratch.write("a.dat", file(c.a, 0, "12.25"));
    scratch.write("b.dat", file(c.b, 0, "0.75"));
    scratch.write("da.dat", file(c.a, c.shift, "12.25"));
    scratch.write("db.dat", file(c.b, c.shift, "0.75"));
    ::unlink(scratch.at("answer.dat").c_str());
    // With factor -3 the years found only in b.dat come to -2.25, so the zeroing has something to
    // do in the shifted years as well.
    const RunResult dialogue = scratch.run_program({}, replies({c.years, {{"da.dat", "1"}, {"db.dat", "-3"}}, true}));
    ASSERT_EQ(dialogue.status, 0) << c.years << dialogue.err;
    const RunResult combine =
        scratch.run_program({"combine", "--years", c.years, "-z", "-o", "combined.dat", "a.dat", "b.dat=-3"});
    ASSERT_EQ(combine.status, 0) << c.years << combine.err;
    // The dialogue's rows with their years moved back.
    std::string expected = scratch.read("answer.dat");
    // Steps from row start to row start. Each row must end in a newline: a search that found none
    // would give npos, and adding 1 to that would start again at 0.
    for (size_t at = 0; at + 8 <= expected.size(); at = expected.find('\n', at) + 1) {
      // The year stands in the fifth to eighth characters of a row. Subtracting the shift gives
      // the year of combine's own file: 1901 - 901 = 1000.
      const int year = std::stoi(expected.substr(at + 4, 4)) - c.shift;
      const std::string shown = std::to_string(year);
      // Exactly four characters are put back, padded on the left, so the length of the row and the
      // places of its values stay the same.
      expected.replace(at + 4, 4, std::string(4 - shown.size(), ' ') + shown);
    }
    EXPECT_EQ(scratch.read("combined.dat"), expected) << c.years;
    EXPECT_EQ(average_line(combine.out), average_line(dialogue.out)) << c.years;
    // Looks at the years held by the records and not at --years, since a wide table with ordinary
    // years must not warn. The smallest year of b.dat is not needed: in these cases it is nowhere
    // the only one below 1901.
    const bool beyond =
        *std::min_element(c.a.begin(), c.a.end()) < 1901 ||
        std::max(*std::max_element(c.a.begin(), c.a.end()), *std::max_element(c.b.begin(), c.b.end())) > 2050;
    // Demands the warning when a year lies beyond and its absence otherwise, so a needless warning
    // fails as well.
    EXPECT_EQ(combine.err.find("cannot read it") != std::string::npos, beyond) << c.years << combine.err;
  }
  // The warning in full, and with --json among the warnings.
  scratch.write("future.dat", record(2051, twelve("1.00")) + "\n" + record(2100, twelve("2.00")) + "\n");
  const RunResult future = scratch.run_program({"combine", "--years", "1950-2100", "-o", "answer.dat", "future.dat"});
  ASSERT_EQ(future.status, 0) << future.err;
  // The years named are those of the answer, 2051-2100, and not the wider range given with
  // --years.
  EXPECT_NE(future.err.find("qarlent combine: warning: the answer holds years outside 1901-2050 (2051-2100): the "
                            "dialogue and programs of 1901-2050 cannot read it\n"),
            std::string::npos)
      << future.err;
  const RunResult json =
      scratch.run_program({"combine", "--json", "--years", "1950-2100", "-o", "answer.dat", "future.dat"});
  EXPECT_NE(json.out.find("cannot read it"), std::string::npos) << json.out;
  // The table starts at 1950 here, but the answer starts at the first year held by a record.
  EXPECT_NE(json.out.find("\"first_year\": 2051"), std::string::npos) << json.out;

  // A record outside --years is refused as one outside 1901-2050 is by
  // default, whatever --period says; nothing is written.
  scratch.write("past.dat", record(1950, twelve("1.00")) + "\n" + record(2101, twelve("1.00")) + "\n");
  // The first run has two errors, 2051 and 2100, and only the last is matched because the
  // comparison is made at the end of the text. In the second, 2101 lies outside --period as well
  // as --years, yet it must count as an error and not simply be left out. With --lenient the same
  // records end the run with status 4 at the first bad line.
  const Refusal refusals[] = {
      {{"future.dat"},
       1,
       "future.dat:2:5: error: year 2100 is outside 1901-2050\nqarlent combine: 2 errors in the data files (above); "
       "nothing written (--lenient reads them as the dialogue does)\n"},
      {{"--years", "1950-2100", "--period", "1950-1960", "past.dat"},
       1,
       "past.dat:2:5: error: year 2101 is outside 1950-2100\nqarlent combine: 1 error in the data files (above); "
       "nothing written (--lenient reads them as the dialogue does)\n"},
      {{"--years", "1950-2100", "--lenient", "past.dat"},
       4,
       "qarlent combine: past.dat:2:5: the year 2101 is outside 1950-2100\n"},
      {{"--lenient", "future.dat"}, 4, "qarlent combine: future.dat:1:5: the year 2051 is outside 1901-2050\n"},
      {{"--years", "1950-2100", "--period", "1949-1960", "future.dat"},
       2,
       "qarlent combine: --period: the period '1949-1960' is not within 1950-2100\n"},
      {{"--years", "0999-2000", "future.dat"}, 2, "qarlent combine: --years: '0999-2000' is not within 1000-9999\n"},
      {{"--years", "2100-1950", "future.dat"}, 2, "qarlent combine: --years: '2100-1950' ends before it starts\n"},
      {{"--years", "1950-10000", "future.dat"},
       2,
       "qarlent combine: --years: '1950-10000' is not FIRST-LAST or YEAR, four-digit years (1951-2020)\n"},
  };
  expect_refused(scratch, refusals);
}

}  // namespace
