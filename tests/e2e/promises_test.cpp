// What the README and the manual pages promise about data files, answer
// files and endings, run as a user would run it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support/program_runner.h"

using namespace e2e;

namespace {

std::vector<std::string> twelve(const std::string& value) { return std::vector<std::string>(12, value); }

std::string answer_row(int year, const std::string& value, const std::string& annual) {
  return record(year, twelve(value)) + std::string(9 - annual.size(), ' ') + annual + "\r\n";
}

}  // namespace

TEST(DataLineEnds, LoneCrSkipsTheRestOfItsPhysicalLine) {
  // A CR B LF C LF: the records A and C; B is lost.
  Workdir dir;
  dir.write("mixed.dat", record(1950, twelve("1.00")) + "\r" + record(1951, twelve("2.00")) + "\n" +
                             record(1952, twelve("3.00")) + "\n");
  RunResult r = dir.run("answer.dat\nmixed.dat\n1\nn\nn\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("answer.dat"),
            answer_row(1950, "1.00", "12.00") + answer_row(1951, "0.00", "0.00") + answer_row(1952, "3.00", "36.00"));
}

TEST(DataLineEnds, CrOnlyFileGivesItsFirstRecordAlone) {
  Workdir dir;
  std::string cr_only;
  for (int year = 1950; year <= 1954; ++year) cr_only += record(year, twelve("1.00")) + "\r";
  dir.write("old_mac.dat", cr_only);
  RunResult r = dir.run("answer.dat\nold_mac.dat\n1\nn\nn\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("answer.dat"), answer_row(1950, "1.00", "12.00"));
}

TEST(AnswerFile, ReadsBackAsADataFile) {
  Workdir dir;
  dir.write("inflow.dat", record(1950, twelve("12.34"), "+ #") + "\n" + record(1951, twelve("-1.50")) + "\n");
  ASSERT_EQ(dir.run("first.dat\ninflow.dat\n1\nn\nn\n").status, 0);
  const std::string first = dir.read("first.dat");
  RunResult r = dir.run("second.dat\nfirst.dat\n1\nn\nn\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("second.dat"), first);  // the annual totals are not read
}

TEST(AnswerFile, WithAsterisksDoesNotReadBack) {
  Workdir dir;
  dir.write("inflow.dat", record(1950, twelve("9.00")) + "\n");
  ASSERT_EQ(dir.run("wide.dat\ninflow.dat\n2000\nn\nn\n").status, 0);
  const std::string wide = dir.read("wide.dat");
  ASSERT_NE(wide.find("******* "), std::string::npos) << wide;  // 18000.00 does not fit 7 columns
  RunResult r = dir.run("again.dat\nwide.dat\n1\nn\nn\n");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Invalid character '*' in a numeric field of a data line, stream 15.");
  EXPECT_EQ(dir.read("again.dat"), "");
}

TEST(DataFile, RemovedBeforeItsFirstReadEndsTheRunAndIsNotCreated) {
  Workdir dir;
  dir.write("inflow.dat", record(1950, twelve("1.00")) + "\n");
  RunOptions options;
  options.replies_through_pipe = true;
  // Found and opened at its question; gone when the factor is typed.
  options.while_waiting = [&dir] { std::remove(dir.at("inflow.dat").c_str()); };
  RunResult r = dir.run_with("answer.dat\ninflow.dat\n1\n", options);
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "No such file or directory: open failed, error number 2, stream 15: \"inflow.dat\".");
  EXPECT_FALSE(dir.exists("inflow.dat"));
  EXPECT_EQ(dir.read("answer.dat"), "");
}
