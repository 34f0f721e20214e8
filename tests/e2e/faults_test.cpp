// Real faults end to end: the system fails for real, and each run is judged
// by its diagnostic, its exit status and every file on disk afterwards.
// Every ending before the output pass must leave the files as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support/program_runner.h"

using namespace e2e;

namespace {

std::vector<std::string> repeat(const std::string& v) { return std::vector<std::string>(12, v); }

// An answer row: the record columns, the annual total in width 9, CR LF.
std::string row(int year, const std::vector<std::string>& values, const std::string& annual) {
  std::string total = annual;
  if (total.size() < 9) total = std::string(9 - total.size(), ' ') + total;
  return record(year, values) + total + "\r\n";
}

// Line 4 of the average report; `average` is its 8-column field as shown.
std::string average_line(int years, const std::string& average) {
  char line[64];
  std::snprintf(line, sizeof line, " THE AVERAGE VALUE BASED ON%3d YEARS IS %s", years, average.c_str());
  return line;
}

std::vector<std::string> banner_and(std::vector<std::string> rest) {
  std::vector<std::string> lines = BANNER;
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

std::string location_line(const std::string& where, const std::string& severity, int level) {
  return "Location: " + where + " (" + severity + ", level " + std::to_string(level) + ").\n";
}

const std::string READING = "reading a monthly flow record, stream 15";
// The location line's text of a failed system operation: the step, then the file.
std::string at(const std::string& step, const std::string& name) { return step + ", \"" + name + "\""; }
// The end of the replies at `question`.
std::string end_of_input(const std::string& question) {
  return "End of file met by a read on standard input.\n" +
         location_line("the reply to " + question, "serious error", 12);
}
const std::string STDOUT_FULL =
    "Input/output error detected: write to standard output failed (No space left on device, error number "
    "28).\n" +
    location_line("console output", "serious error", 12);

const std::string GOOD = record(1950, repeat("1.00")) + "\r\n" + record(1951, repeat("2.00")) + "\r\n";

// Everything under a directory: type, permissions, modification time and
// content of each entry, so that any change to any file shows.
struct Entry {
  bool directory = false;
  unsigned mode = 0;
  long long modified_ns = 0;
  std::string content;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot snapshot(const Workdir& dir) {
  Snapshot entries;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir.path())) {
    const std::string name = std::filesystem::relative(item.path(), dir.path()).string();
    struct stat st;
    if (lstat(item.path().c_str(), &st) != 0) continue;
    Entry entry;
    entry.directory = S_ISDIR(st.st_mode);
    entry.mode = st.st_mode & 07777;
    entry.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) entry.content = dir.read(name);
    entries[name] = entry;
  }
  return entries;
}

// ---------------------------------------------------------------- endings before the output pass

// One way for a run to end before any answer row is written.
struct EarlyEnding {
  const char* name;
  std::string replies;
  int status;
  std::string diagnostic;
  // Where the answer file lies, and whether the run gets as far as creating
  // it when absent (false: no usable answer name was read, or the answer
  // opening itself fails).
  std::string answer = "answer.dat";
  bool answer_created = true;
  bool only_absent_answer = false;  // an existing answer file would let the run go on
  bool unprivileged = false;
  bool stdout_on_full_device = false;
  std::string shell_prefix = "";  // run by the shell before the program
};

// The data files every case finds, and directories for the answer file.
void lay_out_files(const Workdir& dir) {
  dir.write("good.dat", GOOD);
  dir.write("bad_year.dat", record(1950, repeat("1.00")) + "\r\n" + record(1850, repeat("1.00")) + "\r\n");
  dir.write("bad_char.dat", record(1960, {"1.00", "  12,50"}) + "\r\n");
  dir.write("too_large.dat", record(1960, {"1.0E+39"}) + "\r\n");
  dir.write("secret.dat", GOOD);
  chmod(dir.at("secret.dat").c_str(), 0);
  std::filesystem::create_directory(dir.at("sub"));
  std::filesystem::create_directory(dir.at("out"));
  std::filesystem::create_directory(dir.at("locked"));
  chmod(dir.at("locked").c_str(), 0555);
}

std::string many_unreadable_factors(int count) {
  std::string replies;
  for (int i = 0; i < count; ++i) replies += "abc\n";
  return replies;
}

const std::vector<EarlyEnding> EARLY_ENDINGS = {
    {"YearOutsideTheTableInASecondFile", "answer.dat\ngood.dat\n1\ny\nbad_year.dat\n1\n", 4,
     "The subscript or substring RESULT is out of the specified range (reference value: 1,-50, "
     "specification value: 1:12,1:150).\n" +
         location_line("year 1850, outside 1901-2050, \"bad_year.dat\", line 2", "warning", 4)},
    {"InvalidCharacter", "answer.dat\nbad_char.dat\n1\n", 4,
     "Invalid character ',' in a numeric field of a data line, stream 15.\n"
     "The character is at position 22 of the data line:\n" +
         record(1960, {"1.00", "  12,50"}) + "\n" + std::string(21, ' ') + "?\n" +
         location_line("\"bad_char.dat\", line 1, column 22, the February value", "warning", 4)},
    {"NumberOutOfRange", "answer.dat\ntoo_large.dat\n1\n", 8,
     "Number out of range for single precision in a data line: \"1.0E+39\", stream 15.\n" +
         location_line("\"too_large.dat\", line 1, column 10, the January value", "error", 8)},
    {"DataFileIsADirectory", "answer.dat\nsub\n1\n", 8,
     "A read or write cannot be done on a directory, stream 15: \"sub\".\n" +
         location_line(at(READING, "sub"), "error", 8)},
    {"DataFileWithoutReadPermission", "answer.dat\nsecret.dat\n1\n", 12,
     "Permission denied: open failed, error number 13, stream 15: \"secret.dat\".\n" +
         location_line(at(READING, "secret.dat"), "serious error", 12),
     "answer.dat", true, false, true},
    {"DataFileWhoseReadFails", "answer.dat\n/proc/self/mem\n1\n", 12,
     "Input/output error: read failed, error number 5, stream 15: \"/proc/self/mem\".\n" +
         location_line(at(READING, "/proc/self/mem"), "serious error", 12)},
    {"NameRuleAtTheExistenceCheck", "answer.dat\ngood.dat\n1\ny\nsub//good.dat\n", 8,
     "Invalid file name given to the existence check: \"sub//good.dat\".\n" +
         location_line("existence check of a data file", "error", 8)},
    {"NameRuleAtTheAnswerOpening", "out//answer.dat\n", 8,
     "Invalid file name given to an opening, stream 16: \"out//answer.dat\".\n" +
         location_line("opening of the answer file", "error", 8),
     "out/answer.dat", false},
    {"AnswerFileCannotBeCreated", "locked/answer.dat\n", 12,
     "Permission denied: create failed, error number 13, stream 16: \"locked/answer.dat\".\n" +
         location_line(at("opening of the answer file, stream 16", "locked/answer.dat"), "serious error", 12),
     "locked/answer.dat", false, true, true},
    {"StopMessage", "answer.dat\ngood.dat\n1\ny\nsub/\n", 8, "ERROR OPENING DATA FILE\n"},
    {"EndOfInputAtTheAnswerFileName", "", 12, end_of_input("the answer file question"), "answer.dat", false},
    {"EndOfInputAtTheBlankNameRequest", "\n", 12, end_of_input("the blank-name request of UNIT 16"), "answer.dat",
     false},
    {"EndOfInputAtTheDataFileName", "answer.dat\n", 12, end_of_input("the data file question")},
    {"EndOfInputAtTheFactor", "answer.dat\ngood.dat\n", 12, end_of_input("the factor question for \"good.dat\"")},
    {"EndOfInputAfterAnEmptyFactorLine", "answer.dat\ngood.dat\n\n", 12,
     end_of_input("the factor question for \"good.dat\"")},
    {"EndOfInputAtAnotherFile", "answer.dat\ngood.dat\n1\n", 12, end_of_input("the another-file question")},
    {"EndOfInputAtTheZeroingQuestion", "answer.dat\ngood.dat\n1\nn\n", 12, end_of_input("the zeroing question")},
    {"CtrlZEndsTheInputAtTheZeroingQuestion",
     "answer.dat\ngood.dat\n1\nn\n\x1A"
     "y\n",
     12, end_of_input("the zeroing question")},
    {"StandardOutputFullDuringTheDialogue", "answer.dat\ngood.dat\n" + many_unreadable_factors(200), 12, STDOUT_FULL,
     "answer.dat", true, false, false, true},
    // A read that keeps failing (a directory as standard input) is given up after 100 tries.
    {"StandardInputThatCannotBeRead", "", 12,
     "Is a directory: reading standard input failed 100 times in a row, error number 21.\n" +
         location_line("the reply to the answer file question", "serious error", 12),
     "answer.dat", false, false, false, false, "exec <sub;"},
};

// Each ending with an answer file that existed before the run and with one
// that did not.
struct EarlyEndingCase {
  EarlyEnding ending;
  bool answer_existed;
  friend void PrintTo(const EarlyEndingCase& c, std::ostream* os) { *os << c.ending.name; }
};

std::vector<EarlyEndingCase> early_ending_cases() {
  std::vector<EarlyEndingCase> cases;
  for (const EarlyEnding& ending : EARLY_ENDINGS) {
    if (!ending.only_absent_answer) cases.push_back({ending, true});
    cases.push_back({ending, false});
  }
  return cases;
}

class EarlyEndings : public ::testing::TestWithParam<EarlyEndingCase> {};

TEST_P(EarlyEndings, LeaveEveryFileAsItWas) {
  const EarlyEnding& c = GetParam().ending;
  const bool answer_existed = GetParam().answer_existed;
  Workdir dir;
  lay_out_files(dir);
  if (answer_existed) {
    std::string old;
    for (int year = 1901; old.size() < 10000; ++year) old += row(year, repeat("9.99"), "119.88");
    dir.write(c.answer, old);
  }
  const Snapshot before = snapshot(dir);

  RunOptions options;
  options.unprivileged = c.unprivileged;
  options.shell_prefix = c.shell_prefix;
  if (c.stdout_on_full_device) options.stdout_path = "/dev/full";
  const RunResult r = dir.run_with(c.replies, options);

  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.diagnostic);
  EXPECT_EQ(r.out.find("THE AVERAGE VALUE"), std::string::npos) << "no average report";
  Snapshot after = snapshot(dir);
  if (!answer_existed && c.answer_created) {
    ASSERT_EQ(after.count(c.answer), 1u) << "an absent answer file is created";
    EXPECT_EQ(after[c.answer].content, "") << "and stays empty";
    after.erase(c.answer);
  }
  // Every data file, every directory and an existing answer file: unchanged.
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Faults, EarlyEndings, ::testing::ValuesIn(early_ending_cases()), [](const auto& info) {
  return std::string(info.param.ending.name) + (info.param.answer_existed ? "_AnswerExisted" : "_AnswerAbsent");
});

// ---------------------------------------------------------------- failing writes

TEST(FullDevice, AnswerRowsWrittenOutAtTheEndFailOnStream16) {
  Workdir dir;
  dir.write("good.dat", GOOD);
  const RunResult r = dir.run("/dev/full\ngood.dat\n1\nn\nn\n");
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.err, "No space left on device: write failed, error number 28, stream 16: \"/dev/full\".\n" +
                       location_line(at("closing of the answer file, stream 16", "/dev/full"), "serious error", 12));
  // The rows fit in the write buffer, so the report was shown before the closing.
  EXPECT_NE(r.out.find(average_line(2, "   18.00").substr(1)), std::string::npos);
}

TEST(FullDevice, AFullWriteBufferFailsDuringTheOutputPass) {
  // 100 rows of 116 bytes fill the 8192-byte buffer at the 71st row.
  Workdir dir;
  std::string data;
  for (int year = 1901; year <= 2000; ++year) data += record(year, repeat("1.00")) + "\n";
  dir.write("century.dat", data);
  const RunResult r = dir.run("/dev/full\ncentury.dat\n1\nn\nn\n");
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.err, "No space left on device: write failed, error number 28, stream 16: \"/dev/full\".\n" +
                       location_line(at("writing an answer row, stream 16", "/dev/full"), "serious error", 12));
  EXPECT_EQ(r.out.find("THE AVERAGE VALUE"), std::string::npos);
}

TEST(FullDevice, StandardOutputFailsAtTheEndAfterTheAnswerIsComplete) {
  Workdir dir;
  dir.write("good.dat", GOOD);
  RunOptions options;
  options.stdout_path = "/dev/full";
  const RunResult r = dir.run_with("answer.dat\ngood.dat\n1\nn\nn\n", options);
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.err, STDOUT_FULL);
  // The streams are closed before the console is finished.
  EXPECT_EQ(dir.read("answer.dat"), row(1950, repeat("1.00"), "12.00") + row(1951, repeat("2.00"), "24.00"));
}

TEST(Permissions, AnswerFileThatOpensButCannotBeWrittenKeepsItsContent) {
  // No owner write permission is the read-only mark: the file is opened for
  // reading only, so the rows cannot go out, whoever runs the program.
  Workdir dir;
  dir.write("good.dat", GOOD);
  const std::string old = row(1901, repeat("9.99"), "119.88");
  dir.write("answer.dat", old);
  chmod(dir.at("answer.dat").c_str(), 0444);
  RunOptions options;
  options.unprivileged = true;
  const RunResult r = dir.run_with("answer.dat\ngood.dat\n1\nn\nn\n", options);
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.err, "Bad file descriptor: write failed, error number 9, stream 16: \"answer.dat\".\n" +
                       location_line(at("closing of the answer file, stream 16", "answer.dat"), "serious error", 12));
  EXPECT_EQ(dir.read("answer.dat"), old);
}

// Regression: with a standard stream closed at the start, the answer file
// took its descriptor when it opened, and the console's block of output (or
// a diagnostic) went into the answer file in place of its rows. Whichever
// moment the block is written out at, the answer file holds its rows or
// nothing, never console text.
TEST(ClosedStandardStreams, ConsoleOutputNeverLandsInTheAnswerFile) {
  struct Case {
    const char* name;
    std::string shell_prefix;
    std::string stdout_path;
    std::string diagnostic;
  };
  const Case cases[] = {
      {"standard output closed", "exec >&-;", "",
       "Input/output error detected: write to standard output failed (Bad file descriptor, error number 9).\n" +
           location_line("console output", "serious error", 12)},
      // The diagnostic of the failed console write has no standard error to go to.
      {"standard error closed, standard output full", "exec 2>&-;", "/dev/full", ""},
  };
  Workdir dir;
  dir.write("good.dat", record(1950, repeat("1.00")) + "\n");
  const std::string rows = row(1950, repeat("1.00"), "12.00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each unreadable reply adds a 58-byte line, so that some count has the
    // 8192-byte block fill up while the average report is written.
    for (int unreadable = 100; unreadable <= 130; ++unreadable) {
      SCOPED_TRACE(unreadable);
      std::filesystem::remove(dir.at("answer.dat"));
      RunOptions options;
      options.shell_prefix = c.shell_prefix;
      options.stdout_path = c.stdout_path;
      const RunResult r =
          dir.run_with("answer.dat\ngood.dat\n" + many_unreadable_factors(unreadable) + "1\nn\nn\n", options);
      EXPECT_EQ(r.status, 12);
      EXPECT_EQ(r.err, c.diagnostic);
      const std::string answer = dir.read("answer.dat");
      EXPECT_TRUE(answer.empty() || answer == rows) << answer.substr(0, 200);
    }
  }
}

// ---------------------------------------------------------------- special data files

TEST(SpecialFiles, DevNullIsAnEmptyDataFileAndAWritableAnswerFile) {
  Workdir dir;
  dir.write("good.dat", GOOD);
  const RunResult empty = dir.run("answer.dat\n/dev/null\n1\nn\nn\n");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err, "");
  EXPECT_EQ(dir.read("answer.dat"), "");
  EXPECT_NE(empty.out.find(average_line(0, "-NaN    ").substr(1)), std::string::npos);

  const RunResult discarded = dir.run("/dev/null\ngood.dat\n1\nn\nn\n");
  EXPECT_EQ(discarded.status, 0);
  EXPECT_EQ(discarded.err, "");
  EXPECT_NE(discarded.out.find(average_line(2, "   18.00").substr(1)), std::string::npos);
}

// A forked process that writes into a FIFO: it tells through a pipe when
// its open has succeeded (that is, when a reader has opened the FIFO), and
// it is killed and reaped when the test ends by any path, so that a failed
// assertion or an exception never leaves it blocked in its open.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, const std::string& first, const std::string& rest) {
    int told[2];
    if (pipe(told) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(told[0]);
      const int fd = open(path.c_str(), O_WRONLY);
      if (fd < 0) _exit(1);
      if (write(told[1], "o", 1) != 1) _exit(2);
      if (write(fd, first.data(), first.size()) != static_cast<ssize_t>(first.size())) _exit(3);
      usleep(200 * 1000);
      if (write(fd, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) _exit(4);
      close(fd);
      _exit(0);
    }
    close(told[1]);
    told_ = told[0];
  }
  ~FifoWriter() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (told_ >= 0) close(told_);
  }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

  bool started() const { return pid_ > 0 && told_ >= 0; }

  // Whether the writer's open succeeded: its byte is there, or the pipe
  // shows the end (the writer has gone without it) within `seconds`.
  bool opened(int seconds) const {
    pollfd wanted{told_, POLLIN, 0};
    if (poll(&wanted, 1, seconds * 1000) <= 0) return false;
    char byte = 0;
    return read(told_, &byte, 1) == 1;
  }

  // The writer's exit status once it ends within `seconds`; -1 when it is
  // still running then (the destructor ends it).
  int exit_status(int seconds) {
    for (int waited = 0; waited <= seconds * 100; ++waited) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10 * 1000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int told_ = -1;
};

TEST(SpecialFiles, FifoIsReadUntilItsWriterCloses) {
  Workdir dir;
  ASSERT_EQ(mkfifo(dir.at("flow.fifo").c_str(), 0644), 0);
  const std::string first = record(1950, repeat("1.00")) + "\r\n" + record(1951, repeat("2.00")).substr(0, 40);
  const std::string rest = record(1951, repeat("2.00")).substr(40) + "\r\n";
  // The writer opens the FIFO when the program does, writes a line and a
  // half, pauses, writes the rest and closes.
  FifoWriter writer(dir.at("flow.fifo"), first, rest);
  ASSERT_TRUE(writer.started());
  RunOptions options;
  options.timeout_seconds = 20;
  const RunResult r = dir.run_with("answer.dat\nflow.fifo\n1\nn\nn\n", options);
  EXPECT_TRUE(writer.opened(0)) << "the program never opened the FIFO";
  EXPECT_EQ(writer.exit_status(10), 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("answer.dat"), row(1950, repeat("1.00"), "12.00") + row(1951, repeat("2.00"), "24.00"));
}

// ---------------------------------------------------------------- long lines

TEST(LongLines, DataLineOfMegabytesWithoutALineEnd) {
  Workdir dir;
  const std::string tail(6 * 1024 * 1024, 'x');
  dir.write("long.dat", record(1990, repeat("3.00")) + tail);
  const RunResult read = dir.run("answer.dat\nlong.dat\n1\nn\nn\n");
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(dir.read("answer.dat"), row(1990, repeat("3.00"), "36.00"));

  // Unreadable: the diagnostic shows the line's first 4096 bytes only.
  const std::string line = record(1990, {"3.00", "3,00"}) + tail;
  dir.write("long.dat", line);
  const RunResult refused = dir.run("answer.dat\nlong.dat\n1\nn\nn\n");
  EXPECT_EQ(refused.status, 4);
  EXPECT_EQ(refused.err,
            "Invalid character ',' in a numeric field of a data line, stream 15.\n"
            "The character is at position 22 of the data line:\n" +
                line.substr(0, 4096) + "\n" + std::string(21, ' ') + "?\n" +
                location_line("\"long.dat\", line 1, column 22, the February value", "warning", 4));
}

TEST(LongLines, ReplyLinesOf100000Characters) {
  // The first 50 characters name the file; the factor reply's value is read
  // from its first 8191 characters and the rest of the line is discarded.
  Workdir dir;
  dir.write("good.dat", record(1950, repeat("1.00")) + "\n");
  const std::string answer_name(100000, 'a');
  const std::string factor = "2 " + std::string(99998, 'z');
  const std::string replies = answer_name + "\ngood.dat\n" + factor + "\n" + std::string(100000, 'n') + "\nn\n";
  for (bool through_pipe : {false, true}) {
    SCOPED_TRACE(through_pipe ? "replies through a pipe" : "replies from a file");
    std::filesystem::remove(dir.at(std::string(50, 'a')));
    RunOptions options;
    options.replies_through_pipe = through_pipe;
    const RunResult r = dir.run_with(replies, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read(std::string(50, 'a')), row(1950, repeat("2.00"), "24.00"));
    EXPECT_EQ(r.out,
              redirected_console_with_report(banner_and({ASK_ANSWER, ASK_DATA, ASK_FACTOR, ASK_ANOTHER, ASK_ZEROING}),
                                             average_line(1, "   24.00")));
  }
}

// ---------------------------------------------------------------- resources

TEST(Resources, UnreadableFactorRepliesDoNotGrowMemory) {
  Workdir dir;
  dir.write("good.dat", GOOD);
  long peak_kb[2] = {0, 0};
  const int counts[2] = {10, 100000};
  for (int i = 0; i < 2; ++i) {
    RunOptions options;
    options.replies_through_pipe = true;
    options.measure_peak = true;  // while the zeroing question waits for its reply
    const RunResult r =
        dir.run_with("answer.dat\ngood.dat\n" + many_unreadable_factors(counts[i]) + "1\nn\nn\n", options);
    ASSERT_EQ(r.status, 0) << r.err;
    // Each unreadable reply asks the question again.
    size_t asked = 0;
    for (size_t at = r.out.find(ASK_FACTOR); at != std::string::npos; at = r.out.find(ASK_FACTOR, at + 1)) ++asked;
    EXPECT_EQ(asked, static_cast<size_t>(counts[i]) + 1);
    peak_kb[i] = r.peak_rss_kb;
  }
  ASSERT_GT(peak_kb[0], 0) << "the peak was measured";
  EXPECT_LE(peak_kb[1], peak_kb[0] + 256) << "peak resident kilobytes, 10 against 100000 replies";
}

TEST(Resources, FiveThousandDataFilesUnderADescriptorLimitOf32) {
  Workdir dir;
  constexpr int FILES = 5000;
  std::string replies = "answer.dat\n";
  for (int i = 0; i < FILES; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.dat", i);
    dir.write(name, record(1901 + i % 150, {"1.00"}) + "\n");
    replies += std::string(name) + "\n1\n" + (i + 1 < FILES ? "y\n" : "n\n");
  }
  replies += "n\n";
  RunOptions options;
  options.shell_prefix = "ulimit -n 32;";
  const RunResult r = dir.run_with(replies, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // 5000 = 33 x 150 + 50: the first 50 years are in 34 files, the others in 33.
  std::string expected;
  for (int year = 1901; year <= 2050; ++year) {
    const std::string count = year - 1901 < 50 ? "34.00" : "33.00";
    std::vector<std::string> values = repeat("0.00");
    values[0] = count;
    expected += row(year, values, count);
  }
  EXPECT_EQ(dir.read("answer.dat"), expected);
}

}  // namespace
