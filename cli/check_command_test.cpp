// The built qarlent-check as a user runs it: exit statuses, help, version,
// usage errors, and what goes to standard output and standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "check/test_support.h"

namespace {

using check::testing::put;
using check::testing::record;

// Runs the built checker through a shell in a temporary directory and compares its exit status,
// standard output and standard error with expected text. Each test gets its own directory, filled
// by the fixture with one file without findings, one with a warning, one with an error and one
// whose name starts with a dash. run redirects both streams to files there and reads them back
// into a Result. File names are given relative to that directory, so the expected lines hold no
// temporary path.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, not a failure.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs qarlent-check in `dir` with `arguments` (already shell-quoted).
Result run(const check::testing::TempDir& dir, const std::string& arguments) {
  // The arguments go in as they are, so that a test can add a redirection such as "- < bad.dat";
  // the directory and the binary's path stand in single quotes.
  const std::string command =
      "cd '" + dir.path() + "' && '" QARLENT_CHECK_BIN "' " + arguments + " >stdout.txt 2>stderr.txt";
  Result result;
  const int wait_status = std::system(command.c_str());
  // std::system returns a wait status, not the exit status. -1 stands for a command that did not
  // exit normally and matches no expected status.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.out = slurp(dir.path() + "/stdout.txt");
  result.err = slurp(dir.path() + "/stderr.txt");
  return result;
}

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.file("clean.dat", record(1950) + "\n" + record(1951) + "\n");
    // Column 17, counted from 1, is the flag column after January's value: an X there is only a
    // warning.
    dir_.file("flag.dat", put(record(1950), 17, "X") + "\n");
    // Column 12 lies inside January's value, where a comma is an error.
    dir_.file("bad.dat", put(record(1950), 12, ",") + "\n");
    dir_.file("-dash.dat", record(1960) + "\n");
  }
  check::testing::TempDir dir_;
};

TEST_F(Command, ExitStatusIsTheWorstFindingOfAllFiles) {
  // clean.dat is paired with flag.dat and with bad.dat in both orders, so a status taken from the
  // last file alone would fail: "bad.dat clean.dat" must still give 2.
  const struct {
    const char* arguments;
    int status;
  } cases[] = {
      {"clean.dat", 0},
      {"flag.dat", 1},
      {"bad.dat", 2},
      {"clean.dat flag.dat", 1},
      {"flag.dat clean.dat", 1},
      {"bad.dat clean.dat", 2},
      {"clean.dat bad.dat", 2},
      {"flag.dat bad.dat", 2},
      {"absent.dat", 2},
      {"clean.dat absent.dat", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result result = run(dir_, c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
  }
}

// --years: the years a run's table holds decide which records are errors,
// at the edges of four-digit years and of the dialogue's table.
TEST_F(Command, YearsDecideWhichYearsAreOutsideTheTable) {
  // Five years with gaps between them: a table of 1000-9999 holds them all and leaves four gaps,
  // hence 4 warnings, while 1950-2100 holds just 2051 and 2100 and leaves 3 errors.
  dir_.file("edges.dat", record(1000) + "\n" + record(1900) + "\n" + record(2051) + "\n" + record(2100) + "\n" +
                             record(9999) + "\n");
  const struct {
    const char* years;
    const char* outside;  // the years reported outside the table, in line order
    const char* summary;
  } cases[] = {
      {"", "1000 1900 2051 2100 9999 ", "edges.dat: no records, 5 errors"},
      {"--years 1000-9999", "", "edges.dat: 5 records, years 1000-9999, 0 errors, 4 warnings\n"},
      {"--years=1950-2100", "1000 1900 9999 ", "edges.dat: 2 records, years 2051-2100, 3 errors"},
      {"--years 1900-2051", "1000 2100 9999 ", "edges.dat: 2 records, years 1900-2051, 3 errors"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.years);
    const Result result = run(dir_, std::string(c.years) + " edges.dat");
    std::string outside;
    // The search text is 12 characters long, so the four characters at at + 12 are the year.
    for (size_t at = result.out.find("error: year "); at != std::string::npos;
         at = result.out.find("error: year ", at + 1)) {
      outside += result.out.substr(at + 12, 4) + " ";
    }
    EXPECT_EQ(outside, c.outside) << result.out;
    EXPECT_NE(result.out.find(c.summary), std::string::npos) << result.out;
    // With no year outside the table the gaps still warn, so the status is 1, not 0.
    EXPECT_EQ(result.status, *c.outside == '\0' ? 1 : 2) << result.out;
  }
  const Result message = run(dir_, "--years 1950-2100 edges.dat");
  EXPECT_NE(message.out.find("edges.dat:1:5: error: year 1000 is outside 1950-2100\n"), std::string::npos)
      << message.out;
  const Result bad = run(dir_, "--years 2100-1950 edges.dat");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "qarlent-check: --years: '2100-1950' ends before it starts\n"
            "Try 'qarlent-check --help' for more information.\n");
}

TEST_F(Command, FindingsAndSummariesOnStandardOutputInArgumentOrder) {
  // bad.dat stands in the middle to show that an error does not stop the files after it.
  const Result result = run(dir_, "clean.dat bad.dat -- -dash.dat");
  EXPECT_EQ(result.out,
            "clean.dat: 2 records, years 1950-1951, 0 errors, 0 warnings\n"
            "bad.dat:1:12: error: invalid character ',' in the January value\n"
            "bad.dat: no records, 1 error, 0 warnings\n"
            "-dash.dat: 1 record, year 1960, 0 errors, 0 warnings\n");
  EXPECT_EQ(result.status, 2);
}

TEST_F(Command, DashReadsStandardInputAndADotSlashNamesAFileCalledDash) {
  dir_.file("-", put(record(1970), 12, ",") + "\n");
  const Result piped = run(dir_, "clean.dat - < bad.dat");
  EXPECT_EQ(piped.out,
            "clean.dat: 2 records, years 1950-1951, 0 errors, 0 warnings\n"
            "-:1:12: error: invalid character ',' in the January value\n"
            "-: no records, 1 error, 0 warnings\n");
  EXPECT_EQ(piped.status, 2);
  // Standard input is the clean file here, so the error can only come from the file named "-".
  const Result file = run(dir_, "./- < clean.dat");
  EXPECT_EQ(file.out,
            "./-:1:12: error: invalid character ',' in the January value\n"
            "./-: no records, 1 error, 0 warnings\n");
}

TEST_F(Command, QuietKeepsTheErrorsTheSummariesAndTheExitStatus) {
  for (const char* option : {"--quiet", "-q"}) {
    SCOPED_TRACE(option);
    const Result result = run(dir_, std::string(option) + " flag.dat bad.dat");
    // The warning's own line is gone, but the summary still counts it.
    EXPECT_EQ(result.out,
              "flag.dat: 1 record, year 1950, 0 errors, 1 warning\n"
              "bad.dat:1:12: error: invalid character ',' in the January value\n"
              "bad.dat: no records, 1 error, 0 warnings\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(run(dir_, std::string(option) + " flag.dat").status, 1);
  }
}

TEST_F(Command, HelpAndVersion) {
  const Result help = run(dir_, "--help");
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 matches only at the start, so this pins the help's first line, with the
  // program's name in place of '@'.
  EXPECT_EQ(help.out.rfind("Usage: qarlent-check [--quiet] FILE...\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Exit status: 0 nothing found, 1 warnings only, 2 an error"), std::string::npos);
  EXPECT_EQ(help.err, "");

  const Result version = run(dir_, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "qarlent-check " QARLENT_VERSION
                         "\n"
                         "Copyright (c) the QARLENT authors\n"
                         "MIT License: see LICENSE, or /usr/share/doc/qarlent/copyright when installed.\n");
}

TEST_F(Command, UsageErrorsReadNoFile) {
  // In "clean.dat -x" the file comes first, yet its summary must not appear, because parsing ends
  // before checking begins.
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"", "qarlent-check: no data file given\n"},
      {"--", "qarlent-check: no data file given\n"},
      {"clean.dat -x", "qarlent-check: unknown option '-x'\n"},
      {"--verbose clean.dat", "qarlent-check: unknown option '--verbose'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result result = run(dir_, c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string(c.message) + "Try 'qarlent-check --help' for more information.\n");
  }
}

}  // namespace
