// End-to-end runs of qarlent: replies from a file, data files in a fresh
// directory, and standard output, standard error, exit status and files on
// disk compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support/program_runner.h"

using namespace e2e;

namespace {

// Each test lays out data files in a Workdir, runs the program on one reply per line, then checks
// the RunResult and the files left behind. Expected answer bytes come from record() and row(),
// expected console bytes mostly from banner_and() passed to one of the redirected_console helpers.
// Replies must follow the order of the questions: answer file, then data file, factor and
// another-file for each data file, then zeroing. The Answers suite runs a table of cases through
// one body, and the Run tests cover the dialogue and the endings with status 4, 8 and 12. The
// Terminal tests type the replies instead, because console bytes or their timing depend on what
// standard input is.
std::vector<std::string> repeat(const std::string& v) { return std::vector<std::string>(12, v); }

// An answer row: the record columns, the annual total in width 9, CR LF.
std::string row(int year, const std::vector<std::string>& values, const std::string& flags, const std::string& annual) {
  // "90.00" gets four blanks in front, while "121600.03" already has nine characters and goes in
  // as it is. The size test also keeps the unsigned subtraction from wrapping on a longer total.
  std::string total = annual;
  if (total.size() < 9) total = std::string(9 - total.size(), ' ') + total;
  return record(year, values, flags) + total + "\r\n";
}

// Gives the console lines in the order shown, banner first and then `rest`. It works on a copy, so
// the shared BANNER stays the same for the next test.
std::vector<std::string> banner_and(std::vector<std::string> rest) {
  std::vector<std::string> lines = BANNER;
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

// The annual totals are 12 x 10.00 = 120.00 and 12 x 20.00 = 240.00, which the expected rows and
// averages below build on.
const std::string INFLOW = record(1950, repeat("10.00")) + "\r\n" + record(1951, repeat("20.00")) + "\r\n";
// The 1951 values have no decimal point and are read with two implied decimals: "500" counts as
// 5.00. The "+" on 1950 is there to show that a flag reaches the answer row.
const std::string ABSTRACTION = record(1950, repeat("2.50"), "+") + "\r\n" + record(1951, repeat("500")) + "\r\n";

// The end of the replies, at the question it met.
std::string eof_diagnostic(const std::string& question) {
  // This is the whole of standard error for such a run, both lines with their line ends, so tests
  // can compare it with equality.
  return "End of file met by a read on standard input.\n"
         "Location: the reply to " +
         question + " (serious error, level 12).\n";
}

}  // namespace

TEST(Run, AddsOneFileAndSubtractsAnother) {
  Workdir dir;
  dir.write("inflow.dat", INFLOW);
  dir.write("abstraction.dat", ABSTRACTION);
  // The factor -1 does the subtraction: 10.00 - 2.50 = 7.50 for 1950 and 20.00 - 5.00 = 15.00 for
  // 1951. The average is that of the annual totals, (90.00 + 180.00) / 2 = 135.00.
  RunResult r = dir.run("answer.dat\ninflow.dat\n1.0\ny\nabstraction.dat\n-1\nn\nn\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("answer.dat"), row(1950, repeat("7.50"), "+", "90.00") + row(1951, repeat("15.00"), "", "180.00"));
  EXPECT_EQ(r.out, redirected_console_with_report(banner_and({ASK_ANSWER, ASK_DATA, ASK_FACTOR, ASK_ANOTHER, ASK_DATA,
                                                              ASK_FACTOR, ASK_ANOTHER, ASK_ZEROING}),
                                                  " THE AVERAGE VALUE BASED ON  2 YEARS IS   135.00"));
  EXPECT_EQ(dir.read("inflow.dat"), INFLOW);  // data files are only read
}

TEST(Run, RedirectedConsoleBytesOfAShortRun) {
  // The exact bytes, written out once by hand.
  Workdir dir;
  // This record ends in LF alone, whereas INFLOW uses CR LF; data files may have either, and
  // answer rows are written with CR LF.
  dir.write("one.dat", record(2000, repeat("1.00")) + "\n");
  RunResult r = dir.run("ans\none.dat\n1\nN\nN\n");
  std::string expected;
  // A line end is written before each line rather than after it, so the output starts directly
  // with the banner text and a question stays without its line end until something follows it.
  for (size_t i = 0; i < BANNER.size(); ++i) expected += (i ? "\r\n" : "") + BANNER[i];
  expected +=
      "\r\n ENTER THE NAME OF THE ANSWER FILE"
      "\r\n ENTER NAME OF THE DATA FILE"
      "\r\n ENTER THE FACTOR TO BE APPLIED TO DATA FILE - E.G. 1.0"
      "\r\n DO YOU WISH TO ADD ANOTHER DATA FILE - Y OR N"
      "\r\n DO YOU WISH TO ZERO OUT NEGATIVE VALUES ( Y OR N)"
      "\r\n\r\n\r\n"
      "\r\n\r\n\r\n\r\nTHE AVERAGE VALUE BASED ON  1 YEARS IS    12.00\r\n\r\n\r\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);
}

// One run and what it must leave. The replies have to name "answer.dat" as the answer file, since
// that is the file the test body reads back. `average_line` is written with its leading blank,
// which the console does not show.
struct AnswerCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> data_files;
  std::string replies;
  std::string answer;
  std::string average_line;
  // GoogleTest finds this function by argument-dependent lookup and prints the case name; without
  // it a failure would dump the bytes of the object.
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, RowsAndAverage) {
  const AnswerCase& c = GetParam();
  Workdir dir;
  for (const auto& [name, bytes] : c.data_files) dir.write(name, bytes);
  RunResult r = dir.run(c.replies);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("answer.dat"), c.answer);
  // The leading blank of the report line is dropped because redirected output shows the line
  // without it. Only the end of the output is compared, so a case need not spell out its dialogue.
  const std::string tail = c.average_line.substr(1) + "\r\n\r\n\r\n";
  // Stops the test when the output is shorter than the tail; the subtraction below would otherwise
  // wrap and substr would throw.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// The annual total is -3.00 + 11 x 1.00 = 8.00 as it stands, and 11.00 once the negative month is
// set to zero. The "#" flag survives without zeroing and gives way to "+" with it.
const std::string NEGATIVE_1950 =
    record(1950, {"-3.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00"},
           "#") +
    "\r\n";
const std::vector<std::string> ZEROED = {"0.00", "1.00", "1.00", "1.00", "1.00", "1.00",
                                         "1.00", "1.00", "1.00", "1.00", "1.00", "1.00"};
const std::vector<std::string> NEGATIVE = {"-3.00", "1.00", "1.00", "1.00", "1.00", "1.00",
                                           "1.00",  "1.00", "1.00", "1.00", "1.00", "1.00"};

// Month 1 too wide for its seven columns, the other months empty.
const std::vector<std::string> ASTERISKS_THEN_ZEROS = {"*******", "0.00", "0.00", "0.00", "0.00", "0.00",
                                                       "0.00",    "0.00", "0.00", "0.00", "0.00", "0.00"};

// With factors 1 and 0.5 the same file gives 10.00 + 5.00 = 15.00 a month. Gap years count in the
// average: (48 + 0 + 0 + 48) / 4 = 24.00. The 9.00 values stand behind an end mark and must not
// show up in any sum. The first long factor lies just under 121600.03515625, the midpoint of two
// single-precision neighbours, so the lower one, 121600.03125, is nearest and 121600.03 is shown;
// the upper would give 121600.04. That total fits the nine columns of a row but not the eight of
// the average, hence the asterisks.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, Answers,
    ::testing::Values(
        AnswerCase{"SameFileTwiceAddsTwice",
                   {{"inflow.dat", INFLOW}},
                   "answer.dat\ninflow.dat\n1\ny\ninflow.dat\n0.5\nn\nn\n",
                   row(1950, repeat("15.00"), "", "180.00") + row(1951, repeat("30.00"), "", "360.00"),
                   " THE AVERAGE VALUE BASED ON  2 YEARS IS   270.00"},
        AnswerCase{"ZeroingOnSetsNegativesToZeroWithPlus",
                   {{"neg.dat", NEGATIVE_1950}},
                   "answer.dat\nneg.dat\n1\nn\ny\n",
                   row(1950, ZEROED, "+", "11.00"),
                   " THE AVERAGE VALUE BASED ON  1 YEARS IS    11.00"},
        AnswerCase{"ZeroingOffKeepsNegativesAndFlags",
                   {{"neg.dat", NEGATIVE_1950}},
                   "answer.dat\nneg.dat\n1\nn\nN\n",
                   row(1950, NEGATIVE, "#", "8.00"),
                   " THE AVERAGE VALUE BASED ON  1 YEARS IS     8.00"},
        AnswerCase{"GapYearsGetZeroRows",
                   {{"gaps.dat", record(1950, repeat("4.00")) + "\n" + record(1953, repeat("4.00")) + "\n"}},
                   "answer.dat\ngaps.dat\n1\nn\nn\n",
                   row(1950, repeat("4.00"), "", "48.00") + row(1951, repeat("0.00"), "", "0.00") +
                       row(1952, repeat("0.00"), "", "0.00") + row(1953, repeat("4.00"), "", "48.00"),
                   " THE AVERAGE VALUE BASED ON  4 YEARS IS    24.00"},
        AnswerCase{"YearZeroRecordAndEmptyLineEndAFile",
                   {{"zero.dat", record(1950, repeat("1.00")) + "\n" + record(0, repeat("9.00")) + "\n" +
                                     record(1951, repeat("9.00")) + "\n"},
                    {"blank.dat", record(1950, repeat("1.00")) + "\n\n" + record(1952, repeat("9.00")) + "\n"},
                    {"empty.dat", ""}},
                   "answer.dat\nzero.dat\n1\ny\nblank.dat\n1\nyes\nempty.dat\n1\nn\nn\n",
                   row(1950, repeat("2.00"), "", "24.00"),
                   " THE AVERAGE VALUE BASED ON  1 YEARS IS    24.00"},
        AnswerCase{"NoRecordAtAllAveragesNaNOverZeroYears",
                   {{"empty.dat", ""}},
                   "answer.dat\nempty.dat\n1\nn\nn\n",
                   "",
                   " THE AVERAGE VALUE BASED ON  0 YEARS IS -NaN    "},
        // A factor of more than 19 digits is converted from every digit.
        AnswerCase{"LongFactorUsesEveryDigit",
                   {{"one.dat", record(1950, {"1."}) + "\n"}},
                   "answer.dat\none.dat\n121600.0351562499999999\nn\nn\n",
                   row(1950, ASTERISKS_THEN_ZEROS, "", "121600.03"),
                   " THE AVERAGE VALUE BASED ON  1 YEARS IS ********"},
        AnswerCase{"LongFactorUsesEveryDigitToo",
                   {{"one.dat", record(1950, {"256."}) + "\n"}},
                   "answer.dat\none.dat\n331.0015411376953124999999\nn\nn\n",
                   row(1950, ASTERISKS_THEN_ZEROS, "", "84736.39"),
                   " THE AVERAGE VALUE BASED ON  1 YEARS IS 84736.39"},
        AnswerCase{"OnlyYear2050GivesOneRow",
                   {{"late.dat", record(2050, repeat("1.00")) + "\n"}},
                   "answer.dat\nlate.dat\n1\nn\nn\n",
                   row(2050, repeat("1.00"), "", "12.00"),
                   " THE AVERAGE VALUE BASED ON  1 YEARS IS    12.00"}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown name and an empty reply are treated alike: each brings the not-found notice and the
// same question again, and the factor is asked for only once a file has been found.
TEST(Run, MissingDataFileIsAskedForAgain) {
  Workdir dir;
  dir.write("inflow.dat", INFLOW);
  RunResult r = dir.run("answer.dat\nnothere.dat\n\ninflow.dat\n1\nn\nn\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, redirected_console_with_report(banner_and({ASK_ANSWER, ASK_DATA, NOT_FOUND, ASK_DATA, NOT_FOUND,
                                                              ASK_DATA, ASK_FACTOR, ASK_ANOTHER, ASK_ZEROING}),
                                                  " THE AVERAGE VALUE BASED ON  2 YEARS IS   180.00"));
}

TEST(Run, AnotherFileRepliesOnlyYesGoesBack) {
  // "y", "yes" and "Y" ask for another file; "  y", blank and "N" do not.
  struct Case {
    std::string reply;
    bool another;
  };
  for (const Case& c :
       {Case{"y", true}, Case{"yes", true}, Case{"Y", true}, Case{"", false}, Case{"  y", false}, Case{"N", false}}) {
    Workdir dir;
    dir.write("a.dat", record(1990, repeat("1.00")) + "\n");
    std::string replies = "answer.dat\na.dat\n1\n" + c.reply + "\n";
    // After a yes the replies need a full second round, file, factor and "n", before the zeroing
    // reply. The same file is then added twice, so the total is 24.00 instead of 12.00.
    replies += c.another ? "a.dat\n1\nn\nn\n" : "n\n";
    RunResult r = dir.run(replies);
    EXPECT_EQ(r.status, 0) << c.reply;
    std::vector<std::string> lines = {ASK_ANSWER, ASK_DATA, ASK_FACTOR, ASK_ANOTHER};
    if (c.another) lines.insert(lines.end(), {ASK_DATA, ASK_FACTOR, ASK_ANOTHER});
    lines.push_back(ASK_ZEROING);
    EXPECT_EQ(r.out, redirected_console_with_report(banner_and(lines),
                                                    c.another ? " THE AVERAGE VALUE BASED ON  1 YEARS IS    24.00"
                                                              : " THE AVERAGE VALUE BASED ON  1 YEARS IS    12.00"))
        << c.reply;
  }
}

// Each input stops one reply short of the question named beside it. The lone "\n" is a blank
// answer file name, which leads to a further request, and the input ends there.
TEST(Run, EndOfInputAtEachQuestionEndsWithStatus12) {
  const struct {
    std::string input;
    std::string question;
  } cases[] = {
      {"", "the answer file question"},
      {"\n", "the blank-name request of UNIT 16"},
      {"answer.dat\n", "the data file question"},
      {"answer.dat\na.dat\n", "the factor question for \"a.dat\""},
      {"answer.dat\na.dat\n1\n", "the another-file question"},
      {"answer.dat\na.dat\n1\nn\n", "the zeroing question"},
  };
  for (const auto& [input, question] : cases) {
    Workdir dir;
    dir.write("a.dat", record(1990, repeat("1.00")) + "\n");
    // The old content shows that opening the answer file does not cut it: a run that ends during
    // the dialogue leaves it alone.
    dir.write("answer.dat", "old answer\r\n");
    RunResult r = dir.run(input);
    EXPECT_EQ(r.status, 12) << input;
    EXPECT_EQ(r.err, eof_diagnostic(question)) << input;
    EXPECT_EQ(dir.read("answer.dat"), "old answer\r\n") << input;  // untouched
  }
}

TEST(Run, BadYearEndsWithWarningAndWritesNothing) {
  Workdir dir;
  dir.write("good.dat", INFLOW);
  // The second subscript is the year less 1900, so 1901 to 2050 map to 1 to 150 and 1850 gives the
  // -50 of the message. A valid record comes first so that the reported line number is 2.
  dir.write("bad.dat", record(1960, repeat("1.00")) + "\n" + record(1850, repeat("1.00")) + "\n");
  RunResult r = dir.run("answer.dat\ngood.dat\n1\ny\nbad.dat\n1\nn\nn\n");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "The subscript or substring RESULT is out of the specified range (reference value: 1,-50, "
            "specification value: 1:12,1:150).\n"
            "Location: year 1850, outside 1901-2050, \"bad.dat\", line 2 (warning, level 4).\n");
  EXPECT_EQ(dir.read("answer.dat"), "");  // created empty at the opening, no row
  EXPECT_EQ(r.out.find("AVERAGE"), std::string::npos);
}

// January starts at column 10 and February at column 18, both seven columns wide. "12,50" is
// right-aligned in columns 20 to 24, which puts the comma at column 22, and 21 blanks place the
// "?" under it. The diagnostic shows the data line without its line end, so that byte is cut from
// the expected text.
TEST(Run, UnreadableLinesEndTheRun) {
  Workdir dir;
  const std::string bad_char = record(1950, {"1.00", "12,50"}) + "\n";
  dir.write("char.dat", bad_char);
  dir.write("range.dat", record(1950, {"1.0E+39"}) + "\n");
  RunResult r = dir.run("answer.dat\nchar.dat\n1\nn\nn\n");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "Invalid character ',' in a numeric field of a data line, stream 15.\n"
            "The character is at position 22 of the data line:\n" +
                bad_char.substr(0, bad_char.size() - 1) + "\n" + std::string(21, ' ') +
                "?\n"
                "Location: \"char.dat\", line 1, column 22, the February value (warning, level 4).\n");
  // 1.0E+39 is well formed but above the largest single-precision value, about 3.4E+38. It
  // therefore ends with level 8, not with the level 4 of an invalid character.
  r = dir.run("answer.dat\nrange.dat\n1\nn\nn\n");
  EXPECT_EQ(r.status, 8);
  EXPECT_EQ(r.err,
            "Number out of range for single precision in a data line: \"1.0E+39\", stream 15.\n"
            "Location: \"range.dat\", line 1, column 10, the January value (error, level 8).\n");
}

TEST(Run, DirectoryAsDataFile) {
  Workdir dir;
  // Both runs below need the directory, so the test stops here if it cannot be made.
  ASSERT_EQ(system(("mkdir " + dir.at("sub")).c_str()), 0);
  // A final separator: found by the existence check, refused by the opening.
  RunResult r = dir.run("answer.dat\nsub/\n");
  EXPECT_EQ(r.status, 8);
  EXPECT_EQ(r.err, "ERROR OPENING DATA FILE\n");
  // The list ends with the data file question: the run stops at the opening, before a factor is
  // asked for, and shows no report.
  EXPECT_EQ(r.out, redirected_console(banner_and({ASK_ANSWER, ASK_DATA})));
  // Without it the opening succeeds and the first read fails.
  r = dir.run("answer.dat\nsub\n1\n");
  EXPECT_EQ(r.status, 8);
  // Only the message line is compared, up to the first line end.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "A read or write cannot be done on a directory, stream 15: \"sub\".");
}

TEST(Run, ExistingAnswerFileIsCutToTheNewRowsOrLeftAlone) {
  Workdir dir;
  dir.write("inflow.dat", INFLOW);
  // The old content is far longer than the two new rows of 116 bytes each, so any part of it that
  // was not cut off would show up after them.
  const std::string old(10000, 'x');
  dir.write("answer.dat", old);
  RunResult r = dir.run("answer.dat\ninflow.dat\n1\n");  // ends at the another-file question
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(dir.read("answer.dat"), old);
  // This run starts from the same old file, which the first run has just been shown to leave
  // intact.
  r = dir.run("answer.dat\ninflow.dat\n1\nn\nn\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("answer.dat"),
            row(1950, repeat("10.00"), "", "120.00") + row(1951, repeat("20.00"), "", "240.00"));
}

TEST(Run, BlankAnswerFileNameIsAskedForOnTheConsole) {
  Workdir dir;
  dir.write("inflow.dat", INFLOW);
  // The first empty line answers the answer file question, the second answers the request that
  // follows, so the request appears twice before "named.dat" is taken.
  RunResult r = dir.run("\n\nnamed.dat\ninflow.dat\n1\nn\nn\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("named.dat"));
  const std::string prompt = "Please enter file name\r\n UNIT 16:";
  const std::string head = redirected_console(banner_and({ASK_ANSWER}));
  // The last two bytes of `head` are the CR LF that closes the question. They are cut because the
  // prompt follows the question directly, with no line end between them. Only the output up to the
  // second prompt is compared.
  EXPECT_EQ(r.out.substr(0, head.size() - 2 + 2 * prompt.size()), head.substr(0, head.size() - 2) + prompt + prompt);
}

TEST(Terminal, InteractiveBytesDifferFromRedirected) {
  Workdir dir;
  dir.write("one.dat", record(2000, repeat("1.00")) + "\n");
  RunResult r = dir.run_on_terminal({"ans", "one.dat", "1", "n", "n"});
  EXPECT_EQ(r.status, 0) << r.err;
  // On a terminal even the first line begins with CR, where redirected output begins with the text
  // itself.
  std::string expected = "\r" + BANNER[0];
  for (size_t i = 1; i < BANNER.size(); ++i) expected += "\r\n" + BANNER[i];
  // Each question's line end comes just before its reply is read; the next
  // line then starts with CR.
  expected +=
      "\r\n ENTER THE NAME OF THE ANSWER FILE\r\n"
      "\r ENTER NAME OF THE DATA FILE\r\n"
      "\r ENTER THE FACTOR TO BE APPLIED TO DATA FILE - E.G. 1.0\r\n"
      "\r DO YOU WISH TO ADD ANOTHER DATA FILE - Y OR N\r\n"
      "\r DO YOU WISH TO ZERO OUT NEGATIVE VALUES ( Y OR N)\r\n"
      " \r\n\r\n"
      "\r\n\r\n\r\n\r\n\rTHE AVERAGE VALUE BASED ON  1 YEARS IS    12.00\r\n\r\n\r\n";
  EXPECT_EQ(r.out, expected);
}

TEST(Terminal, CtrlDEndsTheInput) {
  Workdir dir;
  // Typed at the start of a line, this character makes the terminal report end of file, so the run
  // must end just as it does with an empty reply file.
  RunResult r = dir.run_on_terminal({"\x04"});
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.err, eof_diagnostic("the answer file question"));
}

namespace {

// Standard input a terminal on which the replies are typed, standard output
// a pipe (as with `qarlent | tee run.log`). Before each reply is typed, the
// test waits until the pipe has shown the question `awaited[i]`; what the
// pipe held then is kept in `before_reply[i]`.
struct TypedRun {
  // Stays -1 when the terminal or the pipe could not be set up, and is also -1 when the program
  // was ended by a signal.
  int status = -1;
  std::string out;
  std::vector<std::string> before_reply;
};

// Forks the program with the terminal as standard input and the pipe as standard output, then
// alternates between reading the pipe and typing a reply. `awaited` needs at least as many entries
// as `replies`, since both are indexed together.
TypedRun type_replies_with_output_to_a_pipe(const Workdir& dir, const std::vector<std::string>& replies,
                                            const std::vector<std::string>& awaited) {
  TypedRun run;
  int master = -1, terminal = -1, output[2];
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0 || pipe(output) != 0) return run;
  termios modes;
  tcgetattr(terminal, &modes);
  // Echo is turned off before the fork, so it already holds when the program starts. Echoed
  // replies would go to the master side, which is never read here.
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(terminal, TCSANOW, &modes);
  const std::string bin = program();
  const pid_t pid = fork();
  // The child leaves through _exit, so it never runs the exit handlers or flushes the buffers it
  // inherited from the test process. Status 126 means the directory could not be entered, 127 that
  // the program could not be started.
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    dup2(terminal, 0);
    dup2(output[1], 1);
    const int err = open("/dev/null", O_WRONLY);
    dup2(err, 2);
    close(master);
    close(output[0]);
    execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(terminal);
  // The parent must give up its copy of the write end, or the pipe would never reach its end and
  // the last reading loop would wait out its full timeout.
  close(output[1]);
  char bytes[4096];
  // Appends whatever is ready to `run.out`. False stands alike for a timeout, an error and the end
  // of the pipe, so the loops below end on each of them.
  auto read_some = [&](int timeout_ms) {
    pollfd ready{output[0], POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return false;
    const ssize_t got = read(output[0], bytes, sizeof bytes);
    if (got <= 0) return false;
    run.out.append(bytes, static_cast<size_t>(got));
    return true;
  };
  // The search for a question starts where the output ended at the previous reply. A question that
  // is asked again is therefore matched by its new showing, not by the earlier one.
  for (size_t i = 0; i < replies.size(); ++i) {
    // Bounded: a question that never shows fails the test instead of hanging it.
    while (run.out.find(awaited[i], run.before_reply.empty() ? 0 : run.before_reply.back().size()) ==
               std::string::npos &&
           read_some(5000)) {
    }
    // Kept before the reply is typed; afterwards the program could already have written more.
    run.before_reply.push_back(run.out);
    // The terminal hands over input a line at a time, so the program sees nothing until the line
    // end is typed.
    const std::string line = replies[i] + "\n";
    if (write(master, line.data(), line.size()) < 0) break;
  }
  // The rest is read before waiting for the child, which could otherwise block on a full pipe and
  // never end.
  while (read_some(10000)) {
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  close(output[0]);
  // The master is closed only after the child has ended, since closing it hangs up the terminal
  // the program reads from.
  close(master);
  return run;
}

}  // namespace

TEST(Terminal, QuestionsShowBeforeTheirRepliesWhenOnlyStandardInputIsATerminal) {
  Workdir dir;
  dir.write("one.dat", record(2000, repeat("1.00")) + "\n");
  const std::vector<std::string> questions = {ASK_ANSWER, ASK_DATA, ASK_FACTOR, ASK_ANOTHER, ASK_ZEROING};
  const TypedRun r = type_replies_with_output_to_a_pipe(dir, {"ans", "one.dat", "1", "n", "n"}, questions);
  EXPECT_EQ(r.status, 0);
  // The same bytes as any redirected run, only written earlier.
  const std::string all =
      redirected_console_with_report(banner_and(questions), " THE AVERAGE VALUE BASED ON  1 YEARS IS    12.00");
  EXPECT_EQ(r.out, all);
  // The loop below indexes `before_reply` by question, so a run that broke off early has to stop
  // here.
  ASSERT_EQ(r.before_reply.size(), questions.size());
  // Step i expects the banner and questions 0 to i, so a question held back in a buffer fails at
  // its own step even if the complete output is right.
  for (size_t i = 0; i < questions.size(); ++i) {
    // Everything up to the question, its line end still owed.
    const std::string upto = redirected_console(banner_and({questions.begin(), questions.begin() + i + 1}));
    EXPECT_EQ(r.before_reply[i], upto.substr(0, upto.size() - 2)) << questions[i];
  }
}

TEST(Terminal, BlankNamePromptShowsBeforeTheNameIsTypedWhenOnlyStandardInputIsATerminal) {
  Workdir dir;
  dir.write("one.dat", record(2000, repeat("1.00")) + "\n");
  const TypedRun r =
      type_replies_with_output_to_a_pipe(dir, {"", "ans", "one.dat", "1", "n", "n"},
                                         {ASK_ANSWER, "UNIT 16:", ASK_DATA, ASK_FACTOR, ASK_ANOTHER, ASK_ZEROING});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.before_reply.size(), 6u);
  const std::string head = redirected_console(banner_and({ASK_ANSWER}));
  // Entry 1 is what the pipe held before "ans" was typed: the question without its line end, then
  // a single prompt, which must already have been written out.
  EXPECT_EQ(r.before_reply[1], head.substr(0, head.size() - 2) + "Please enter file name\r\n UNIT 16:");
  EXPECT_TRUE(dir.exists("ans"));
}
