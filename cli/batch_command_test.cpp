// `qarlent batch` end to end: every answer what `qarlent combine` writes for
// the same rows, on one thread and on many; a manifest with one bad cell
// writes nothing; the rules of answers and inputs; a failed combination
// that leaves the others; and answers that are old or whole when the run
// is killed.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support/program_runner.h"

namespace {

using e2e::RunResult;
using e2e::Workdir;

// One data line of twelve values, each right-aligned in 7 columns with its flag.
std::string record(int year, const std::vector<std::string>& values, const std::string& flags = "") {
  // The year is right-aligned in columns 5 to 8 and followed by one blank, so the first value
  // starts in column 10. The check on "    2051" further down relies on the four leading blanks.
  char year_text[8];
  std::snprintf(year_text, sizeof year_text, "%4d", year);
  std::string line = "    " + std::string(year_text) + " ";
  for (size_t m = 0; m < values.size(); ++m) {
    // The size is compared before subtracting because it is unsigned: 7 - 8 would wrap to a huge
    // count. A value of more than 7 characters goes in whole and shifts the rest of the line.
    line += std::string(values[m].size() < 7 ? 7 - values[m].size() : 0, ' ') + values[m];
    // Flags may be fewer than the values; a month without one gets a blank, so the default empty
    // string gives a line with no flags.
    line += m < flags.size() ? flags[m] : ' ';
  }
  return line;
}

// A data file of random years (some repeated, so that the merge sums
// them), values (blanks, negatives, implied decimals) and flags.
std::string random_file(std::mt19937& random) {
  std::string text;
  // All lines of a file fall within 12 years from this one, which is how up to ten draws come to
  // repeat a year.
  const int first = 1901 + static_cast<int>(random() % 140);
  const int years = 1 + static_cast<int>(random() % 10);
  // Eight characters before the terminating null, matching the % 8 below: five draws in eight give
  // no flag.
  static const char FLAGS[] = "     +#*";
  for (int y = 0; y < years; ++y) {
    const int year = first + static_cast<int>(random() % 12);
    std::vector<std::string> values;
    std::string flags;
    for (int m = 0; m < 12; ++m) {
      char value[16];
      // One value in six is blank, one is an integer from 0 to 99998 without a decimal point, and
      // four have two decimals, from -500.00 to 1499.99. The cast to int comes before the
      // subtraction because the generator's numbers are unsigned and would wrap instead of going
      // negative.
      switch (random() % 6) {
        case 0:
          value[0] = '\0';
          break;
        case 1:
          std::snprintf(value, sizeof value, "%d", static_cast<int>(random() % 99999));
          break;
        default:
          std::snprintf(value, sizeof value, "%.2f",
                        static_cast<double>(static_cast<int>(random() % 200000) - 50000) / 100);
      }
      values.push_back(value);
      flags += FLAGS[random() % 8];
    }
    // About one line in three ends in CR LF, so a single file can mix both line ends.
    text += record(year, values, flags) + (random() % 3 == 0 ? "\r\n" : "\n");
  }
  return text;
}

// Three times in four one factor for the whole file, otherwise twelve joined by colons, one for
// each month, as in "1:0.5:-1:...". Zero, negative and exponent forms are among them.
std::string random_factor(std::mt19937& random) {
  static const char* const ONE[] = {"1", "-1", "0.5", "0.35", "2", "1e-2", "-0.2", "0"};
  if (random() % 4 != 0) return ONE[random() % 8];
  std::string twelve;
  for (int m = 0; m < 12; ++m) twelve += std::string(m ? ":" : "") + ONE[random() % 8];
  return twelve;
}

// What combine writes and says for one answer.
struct Expected {
  // The exit status of combine and what its output path holds afterwards. Both are kept for
  // refused combinations too, so batch is compared on its failures as well as its successes.
  int status = 0;
  std::string bytes;
};

TEST(BatchTest, EveryAnswerIsCombinesOnOneThreadAndOnMany) {
  // The fixed seed makes every run use the same data. Each draw shifts all later ones, so adding
  // or reordering a call to random changes the whole plan and with it the number of refused
  // combinations checked below.
  std::mt19937 random(27);
  Workdir scratch;
  ASSERT_EQ(::mkdir(scratch.at("in").c_str(), 0755), 0);
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i) {
    files.push_back("in/f" + std::to_string(i) + ".dat");
    scratch.write(files.back(), random_file(random));
  }
  // 60 answers of 1 to 6 rows, their rows interleaved, a few with an
  // input that is their own answer (its old contents are read).
  struct Planned {
    std::vector<std::pair<std::string, std::string>> sources;
    bool zero = false;
    bool days = false;
  };
  // The map orders answers by name, so "out/a10.dat" comes before "out/a2.dat"; the manifest rows
  // follow that order, not the number.
  std::map<std::string, Planned> plan;
  std::string manifest = "answer,file,factor,zero_negatives,days_in_month\n";
  for (int a = 0; a < 60; ++a) {
    const std::string answer = "out/a" + std::to_string(a) + ".dat";
    Planned& planned = plan[answer];
    planned.zero = random() % 2 == 0;
    planned.days = random() % 3 == 0;
    const int count = 1 + static_cast<int>(random() % 6);
    for (int s = 0; s < count; ++s) {
      // Answers 0, 15, 30 and 45 read themselves as their first source. Everything else reads from
      // in/, because batch refuses a manifest where one combination's answer is another's input.
      const std::string file = a % 15 == 0 && s == 0 ? answer : files[random() % files.size()];
      planned.sources.emplace_back(file, random_factor(random));
    }
  }
  // Counts the rows already written for each answer, starting from zero on first use. Each pass
  // over the plan adds at most one row per answer, which spreads an answer's rows over the
  // manifest but keeps its sources in order. A pass that adds nothing ends the loop.
  std::map<std::string, size_t> next;
  for (bool left = true; left;) {
    left = false;
    for (auto& [answer, planned] : plan) {
      size_t& at = next[answer];
      if (at >= planned.sources.size()) continue;
      left = true;
      // An answer without zeroing gets "no" or an empty cell at random, so its rows may mix the
      // two. They have to count as the same choice, since rows of one answer that differ are
      // refused.
      manifest += answer + "," + planned.sources[at].first + "," + planned.sources[at].second + "," +
                  (planned.zero ? "yes" : (random() % 2 ? "no" : "")) + "," + (planned.days ? "YES" : "") + "\n";
      ++at;
    }
  }
  // The expected answers: combine on a copy of the same files, the answers
  // that are their own inputs holding the same old contents.
  std::map<std::string, std::string> olds;
  // The step of 15 has to match the a % 15 above: these are the answers that need contents before
  // the run.
  for (int a = 0; a < 60; a += 15) olds["out/a" + std::to_string(a) + ".dat"] = random_file(random);
  // A parent has to precede its children, as mkdir makes one level only. The folder out is needed
  // because batch refuses an answer in a missing directory.
  for (const char* folder : {"out", "expected", "expected/out", "expected/in"})
    ASSERT_EQ(::mkdir(scratch.at(folder).c_str(), 0755), 0);
  for (const std::string& file : files) scratch.write("expected/" + file, scratch.read(file));
  for (const auto& [answer, bytes] : olds) scratch.write("expected/" + answer, bytes);
  std::map<std::string, Expected> expected;
  for (const auto& [answer, planned] : plan) {
    std::vector<std::string> arguments{"combine", "-q", "-o", "expected/" + answer};
    if (planned.zero) arguments.push_back("-z");
    if (planned.days) arguments.push_back("-d");
    // The sources go to combine in the order of their manifest rows, each as file=factor.
    for (const auto& [file, factor] : planned.sources) arguments.push_back("expected/" + file + "=" + factor);
    const RunResult ran = scratch.run_program(arguments);
    expected[answer] = {ran.status, scratch.read("expected/" + answer)};
  }
  // Between 1 and 54 of the 60 combinations must fail, so that the comparison covers both refused
  // and written answers.
  int failed = 0;
  for (const auto& [answer, wanted] : expected) failed += wanted.status != 0;
  ASSERT_GT(failed, 0) << "no combination is refused for a value too wide: the case shows less than it should";
  ASSERT_LT(failed, 55);

  scratch.write("m.csv", manifest);
  for (const char* threads : {"1", "7"}) {
    // The round with 7 threads must start like the one with 1. Answers left from the first would
    // hide one that was not written, and those that read themselves would start from new contents,
    // so the old ones are written again after the unlinking.
    for (const auto& [answer, planned] : plan) ::unlink(scratch.at(answer).c_str());
    for (const auto& [answer, bytes] : olds) scratch.write(answer, bytes);
    const RunResult ran = scratch.run_program({"batch", "-j", threads, "--json", "m.csv"});
    EXPECT_EQ(ran.status, 1) << ran.err;  // the highest status of a failed combination: a value too wide
    const nlohmann::json summary = nlohmann::json::parse(ran.out);
    ASSERT_EQ(summary["answers"].size(), 60u);
    for (const nlohmann::json& row : summary["answers"]) {
      const std::string answer = row["answer"];
      const Expected& wanted = expected.at(answer);
      EXPECT_EQ(row["exit_status"], wanted.status) << answer;
      EXPECT_EQ(scratch.read(answer), wanted.bytes) << answer << " with -j " << threads;
    }
  }
}

TEST(BatchTest, SpreadsheetManifestsAreRead) {
  Workdir scratch;
  // The name holds a semicolon, so the manifest below can only name it inside quotes.
  scratch.write("a b;c.dat", record(1950, std::vector<std::string>(12, "1.50")) + "\n");
  scratch.write("g.dat", record(1950, std::vector<std::string>(12, "2.00")) + "\n");
  // A semicolon table with a byte order mark, CR LF, quoting and decimal commas.
  scratch.write("m.csv",
                "\xEF\xBB\xBF"
                "Factor;File;ANSWER\r\n\"0,5\";\"a b;c.dat\";x.dat\r\n1,5:1:1:1:1:1:1:1:1:1:1:2,25;g.dat;x.dat\r\n");
  const RunResult ran = scratch.run_program({"batch", "m.csv"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  ASSERT_EQ(scratch.run_program({"combine", "-q", "-o", "y.dat", "a b;c.dat=0.5", "g.dat=1.5:1:1:1:1:1:1:1:1:1:1:2.25"})
                .status,
            0);
  EXPECT_EQ(scratch.read("x.dat"), scratch.read("y.dat"));
  // From standard input, names are relative to the working folder.
  ASSERT_EQ(::mkdir(scratch.at("sub").c_str(), 0755), 0);
  // A manifest read from a file has its names taken relative to its own folder: ../g.dat is the
  // file beside sub, and z.dat ends up in sub.
  scratch.write("sub/m.csv", "answer,file\nz.dat,../g.dat\n");
  ASSERT_EQ(scratch.run_program({"batch", "-q", "sub/m.csv"}).status, 0);
  ASSERT_EQ(scratch.run_program({"batch", "-q", "-"}, "answer,file\nw.dat,g.dat\n").status, 0);
  EXPECT_EQ(scratch.read("sub/z.dat"), scratch.read("w.dat"));
  // Without this, two empty reads would pass the comparison above.
  EXPECT_FALSE(scratch.read("w.dat").empty());
}

// Each case runs in a fresh folder and must give its exit status, name the cell, print nothing on
// standard output and leave the folder's entries as they were. Several cases put a good row before
// the bad one, to show that the good one is not written either.
TEST(BatchTest, OneBadCellWritesNothingAndNamesItsPlace) {
  struct Case {
    const char* name;
    std::string manifest;
    int status;
    std::string message;  // after "qarlent batch: "
  };
  const Case cases[] = {
      {"a factor that is no number", "answer,file,factor\nx.dat,g.dat,1\ny.dat,g.dat,1.5x\n", 2,
       "m.csv:3:13: factor '1.5x': "},
      {"eleven factors", "answer,file,factor\nx.dat,g.dat,1:1:1:1:1:1:1:1:1:1:1\n", 2, "m.csv:2:13: factor "},
      {"a decimal comma where commas separate", "answer,file,factor\nx.dat,g.dat,\"0,5\"\n", 2, "m.csv:2:13: factor "},
      {"yes or no", "answer,file,zero_negatives\nx.dat,g.dat,maybe\n", 2,
       "m.csv:2:13: zero_negatives 'maybe' is not yes or no"},
      {"choices that differ within an answer",
       "answer,file,days_in_month\nx.dat,g.dat,yes\ny.dat,g.dat,\nx.dat,g.dat,no\n", 2,
       "m.csv:4:13: days_in_month differs from line 2"},
      {"no answer", "answer,file\n,g.dat\n", 2, "m.csv:2:1: no answer file named"},
      {"an unknown column", "answer,file,factr\nx.dat,g.dat,1\n", 2, "m.csv:1:13: unknown column 'factr'"},
      {"no header", "x.dat,g.dat,1\n", 2, "m.csv:1:1: the first row is no manifest header"},
      {"a quote not closed", "answer,file\nx.dat,\"g.dat\n", 2, "m.csv:2:7: quote not closed"},
      {"a data file missing", "answer,file\nx.dat,g.dat\ny.dat,none.dat\n", 12,
       "m.csv:3:7: cannot read the data file 'none.dat'"},
      {"a data line a run cannot read", "answer,file\nx.dat,g.dat\ny.dat,bad.dat\n", 1,
       "m.csv:3:7: 'bad.dat': 1 error in the data file (above)"},
      {"an answer named twice", "answer,file\nx.dat,g.dat\n./x.dat,g.dat\n", 2,
       "m.csv:3:1: the answer './x.dat' is the answer 'x.dat' of line 2 again"},
      {"an answer that is an input of another combination", "answer,file\nx.dat,g.dat\ny.dat,link.dat\n", 2,
       "m.csv:3:7: the data file 'link.dat' is the answer 'x.dat' of line 2, another combination"},
      {"an answer in no directory", "answer,file\nnone/x.dat,g.dat\n", 2, "m.csv:2:1: cannot write 'none/x.dat'"},
  };
  for (const Case& c : cases) {
    Workdir scratch;
    scratch.write("g.dat", record(1950, std::vector<std::string>(12, "2.00")) + "\n");
    scratch.write("bad.dat", "    1950 12.5x\n");
    scratch.write("x.dat", "old\n");
    // The names link.dat and x.dat differ, so the clash with another combination's answer shows
    // only when the link is followed.
    ASSERT_EQ(::symlink("x.dat", scratch.at("link.dat").c_str()), 0);
    scratch.write("m.csv", c.manifest);
    // Taken after the manifest and the data files are in place, so a difference can only come from
    // the run.
    const auto before = scratch.entries();
    const RunResult ran = scratch.run_program({"batch", "m.csv"});
    EXPECT_EQ(ran.status, c.status) << c.name << "\n" << ran.err;
    // After the findings of the reading, if any: the refusal, naming the manifest's cell.
    EXPECT_NE(ran.err.find("qarlent batch: " + c.message), std::string::npos) << c.name << "\n" << ran.err;
    // The expected refusal must be the first message with the program's prefix. Two failed
    // searches would also compare equal, which is why the check before this one is needed.
    EXPECT_EQ(ran.err.find("qarlent batch: "), ran.err.find("qarlent batch: " + c.message)) << ran.err;
    EXPECT_EQ(ran.out, "") << c.name;
    EXPECT_EQ(scratch.entries(), before) << c.name;
  }
}

// A scenario past 2050: refused as combine refuses it, and with --years
// the answers are combine's with the same years, byte for byte.
TEST(BatchTest, ScenarioYearsAsCombineTakesThem) {
  Workdir scratch;
  scratch.write("future.dat", record(2049, std::vector<std::string>(12, "1.25")) + "\n" +
                                  record(2051, std::vector<std::string>(12, "2.50")) + "\n");
  scratch.write("m.csv", "answer,file,factor\nout.dat,future.dat,2\n");
  const RunResult refused = scratch.run_program({"batch", "-q", "m.csv"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  // The refusal must not leave even an empty answer behind.
  EXPECT_FALSE(std::filesystem::exists(scratch.at("out.dat")));
  const RunResult ran = scratch.run_program({"batch", "-q", "--years", "2000-2100", "m.csv"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const RunResult combined =
      scratch.run_program({"combine", "-q", "--years", "2000-2100", "-o", "expected.dat", "future.dat=2"});
  ASSERT_EQ(combined.status, 0) << combined.err;
  EXPECT_EQ(scratch.read("out.dat"), scratch.read("expected.dat"));
  // Shows that the year past 2050 is really in the answer, which equality alone would not if both
  // commands dropped it.
  EXPECT_NE(scratch.read("out.dat").find("    2051"), std::string::npos);
}

TEST(BatchTest, AnAnswerMayBeAnInputOfItsOwnCombination) {
  Workdir scratch;
  scratch.write("g.dat", record(1950, std::vector<std::string>(12, "2.00")) + "\n");
  scratch.write("x.dat", record(1951, std::vector<std::string>(12, "1.00")) + "\n");
  scratch.write("m.csv", "answer,file,factor\nx.dat,x.dat,1\nx.dat,g.dat,-1\n");
  // Combine has to run first, because batch replaces x.dat, which is also its input. Leaving out
  // the factor of x.dat stands for the 1 in the manifest.
  ASSERT_EQ(scratch.run_program({"combine", "-q", "-o", "y.dat", "x.dat", "g.dat=-1"}).status, 0);
  const RunResult ran = scratch.run_program({"batch", "--csv", "m.csv"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(scratch.read("x.dat"), scratch.read("y.dat"));
  // The average is of yearly sums: 1950 gives 12 times -2.00, or -24, and 1951 gives 12 times
  // 1.00, or 12, so (-24 + 12) / 2 = -6.
  EXPECT_EQ(ran.out,
            "answer,sources,period,rows,average,zeroed,warnings,status,reason\r\n"
            "x.dat,2,1950-1951,2,-6,0,2,ok,\r\n");
}

TEST(BatchTest, AFailedCombinationLeavesItsOldAnswerAndTheOthersGoOn) {
  Workdir scratch;
  scratch.write("g.dat", record(1950, std::vector<std::string>(12, "2.00")) + "\n");
  // 9000.00 just fills the 7 columns, but doubled it is 18000.00, 8 characters, so reading
  // succeeds and only the answer fails.
  scratch.write("wide.dat", record(1950, std::vector<std::string>(12, "9000.00")) + "\n");
  scratch.write("wide-answer.dat", "old\n");
  ASSERT_EQ(::mkdir(scratch.at("locked").c_str(), 0755), 0);
  // The failing answer stands between two good ones, so the run has to carry on past it. Unlike a
  // bad manifest cell, this failure stops only its own combination, though the exit status still
  // reports it.
  scratch.write("m.csv", "answer,file,factor\nfine.dat,g.dat,1\nwide-answer.dat,wide.dat,2\nalso.dat,g.dat,3\n");
  const RunResult ran = scratch.run_program({"batch", "m.csv"});
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_EQ(scratch.read("wide-answer.dat"), "old\n");
  EXPECT_FALSE(scratch.read("fine.dat").empty());
  EXPECT_FALSE(scratch.read("also.dat").empty());
  EXPECT_NE(ran.out.find("failed: 1950 January: 18000.00 does not fit the 7 columns"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("2 of 3 answers written, 1 failed"), std::string::npos) << ran.out;
  EXPECT_NE(ran.err.find("qarlent batch: wide-answer.dat: 1950 January"), std::string::npos) << ran.err;
  // --lenient writes it as the dialogue does.
  EXPECT_EQ(scratch.run_program({"batch", "-q", "--lenient", "m.csv"}).status, 0);
  // With --lenient, asterisks fill the 7 columns of a value that does not fit, and the run counts
  // as a success.
  EXPECT_NE(scratch.read("wide-answer.dat").find("*******"), std::string::npos);
}

TEST(BatchTest, KilledAtAnyMomentEveryAnswerIsOldOrWhole) {
  Workdir scratch;
  std::string bytes;
  // The largest value is 96.25 and the factors of an answer add up to 6, so no sum exceeds 577.50
  // and every answer fits its columns.
  for (int year = 1901; year <= 2050; ++year)
    bytes += record(year, std::vector<std::string>(12, std::to_string(year % 97) + ".25")) + "\r\n";
  std::string manifest = "answer,file,factor\n";
  for (int i = 0; i < 10; ++i) scratch.write("d" + std::to_string(i) + ".dat", bytes);
  constexpr int ANSWERS = 3000;
  for (int a = 0; a < ANSWERS; ++a) {
    // Each answer sums three neighbouring files with factors 1, 2 and 3, wrapping at ten: answer 9
    // reads d9, d0 and d1.
    for (int s = 0; s < 3; ++s)
      manifest +=
          "a" + std::to_string(a) + ".dat,d" + std::to_string((a + s) % 10) + ".dat," + std::to_string(s + 1) + "\n";
  }
  scratch.write("m.csv", manifest);
  // The first run is left to finish and supplies the complete contents that the killed runs are
  // held against.
  ASSERT_EQ(scratch.run_program({"batch", "-q", "m.csv"}).status, 0);
  std::vector<std::string> whole(ANSWERS);
  for (int a = 0; a < ANSWERS; ++a) whole[a] = scratch.read("a" + std::to_string(a) + ".dat");
  const std::string old = "the old answer\r\n";
  // The second run is the one timed because it replaces existing answers, as the killed runs do,
  // where the first had to create them.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(scratch.run_program({"batch", "-q", "m.csv"}).status, 0);
  const auto run_time =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::mt19937 random(12345);
  int killed = 0;
  int halfway = 0;
  for (int round = 0; round < 12; ++round) {
    // Every answer is reset, so any that differs from the old text was replaced in this round.
    for (int a = 0; a < ANSWERS; ++a) scratch.write("a" + std::to_string(a) + ".dat", old);
    const pid_t child = scratch.start({"batch", "-q", "m.csv"}, "", e2e::program(), "");
    // The delay is spread over the whole length of the timed run; the + 1 lets it reach the full
    // time and keeps the divisor from being zero.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (run_time.count() + 1)));
    ::kill(child, SIGKILL);
    // A process ended by a signal is reported as 128 plus its number, 137 for SIGKILL. A run that
    // finished before the kill is not counted.
    if (scratch.finish(child, "").status == 128 + SIGKILL) ++killed;
    int replaced = 0;
    for (int a = 0; a < ANSWERS; ++a) {
      const std::string answer = scratch.read("a" + std::to_string(a) + ".dat");
      // An empty, cut short or mixed file matches neither text and fails here.
      ASSERT_TRUE(answer == old || answer == whole[a]) << "round " << round << ", answer " << a;
      replaced += answer != old;
    }
    // Killed between two groups of answers: some replaced, the others not yet.
    if (replaced > 0 && replaced < ANSWERS) ++halfway;
  }
  // These two checks keep the test from passing emptily, if every kill came too late or none fell
  // while answers were being replaced. They depend on timing, so a much smaller number of answers
  // or rounds could make them fail.
  EXPECT_GT(killed, 0) << "no run was killed before it ended";
  EXPECT_GT(halfway, 0) << "no run was killed while it replaced the answers";
}

}  // namespace
