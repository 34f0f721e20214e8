// The answer file under every fault the system can give: each system call
// of a run failed in turn with the errors it can really return (by strace's
// fault injection), the file size limit, and two runs writing one answer
// file at once. Whatever happens, an existing answer file keeps its old rows
// until the run writes new ones, a diagnostic names the error that caused
// it, and an interrupted call changes nothing at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support/program_runner.h"

using namespace e2e;

namespace {

// ---------------------------------------------------------------- files and texts

// Data lines for the years first..last, every month `value`.
std::string data_lines(int first, int last, const std::string& value) {
  std::string lines;
  for (int year = first; year <= last; ++year) lines += record(year, std::vector<std::string>(12, value)) + "\r\n";
  return lines;
}

// Answer rows for the years first..last, every month `value`; `annual` is
// the 9-column annual total as shown.
std::string answer_rows(int first, int last, const std::string& value, const std::string& annual) {
  std::string rows;
  for (int year = first; year <= last; ++year) {
    rows += record(year, std::vector<std::string>(12, value)) + std::string(9 - annual.size(), ' ') + annual + "\r\n";
  }
  return rows;
}

std::string location_line(const std::string& where) { return "Location: " + where + " (serious error, level 12).\n"; }

const std::string WRITING = "writing an answer row, stream 16";
// Where EARLY_ENDING's replies end: at the another-file question.
const std::string END_OF_INPUT =
    "End of file met by a read on standard input.\n" + location_line("the reply to the another-file question");

// 150 old rows, longer than the 100 new ones, so that a complete run cuts them.
const std::string OLD_ANSWER = answer_rows(1901, 2050, "9.99", "119.88");
const std::string FLOW = data_lines(1901, 2000, "1.00");
const std::string NEW_ANSWER = answer_rows(1901, 2000, "1.00", "12.00");

// One run of the program on a fresh directory holding flow.dat and, when it
// existed, the old answer.dat.
struct RunSetup {
  std::string replies;
  bool answer_existed = true;
  std::string shell_prefix;  // run before the program, e.g. "exec 2>&-;"
  std::string stdout_path;
};

RunSetup setup_of(const std::string& replies, bool answer_existed = true, const std::string& shell_prefix = "") {
  RunSetup setup;
  setup.replies = replies;
  setup.answer_existed = answer_existed;
  setup.shell_prefix = shell_prefix;
  return setup;
}

const std::string FULL_RUN = "answer.dat\nflow.dat\n1\nn\nn\n";
// The replies end at the question for another data file.
const std::string EARLY_ENDING = "answer.dat\nflow.dat\n1\n";

struct Outcome {
  RunResult run;
  bool answer_exists = false;
  std::string answer;
  bool same_file = true;  // same inode and permissions as before the run
  std::string trace;      // when the wrapper wrote one to ".trace"
};

Outcome run_once(const RunSetup& setup, const std::string& wrapper) {
  Workdir dir;
  dir.write("flow.dat", FLOW);
  struct stat before = {};
  if (setup.answer_existed) {
    dir.write("answer.dat", OLD_ANSWER);
    chmod(dir.at("answer.dat").c_str(), 0640);
    stat(dir.at("answer.dat").c_str(), &before);
  }
  RunOptions options;
  options.shell_prefix = setup.shell_prefix;
  options.stdout_path = setup.stdout_path;
  options.wrapper = wrapper;
  Outcome outcome;
  outcome.run = dir.run_with(setup.replies, options);
  struct stat after = {};
  outcome.answer_exists = stat(dir.at("answer.dat").c_str(), &after) == 0;
  if (outcome.answer_exists) outcome.answer = dir.read("answer.dat");
  if (setup.answer_existed) {
    outcome.same_file = outcome.answer_exists && after.st_ino == before.st_ino && after.st_mode == before.st_mode &&
                        after.st_nlink == before.st_nlink;
  }
  if (dir.exists(".trace")) outcome.trace = dir.read(".trace");
  return outcome;
}

// ---------------------------------------------------------------- fault injection

bool strace_works() {
  static const bool works = std::system("strace -qq -o /dev/null -e inject=getpid:error=EIO true >/dev/null 2>&1") == 0;
  return works;
}

struct ErrorCode {
  const char* name;
  int number;
};

const ErrorCode INTERRUPTED = {"EINTR", EINTR};

// One system call of the run, as strace shows it.

// The calls the program's own code makes, and the errors each can really give.
const std::map<std::string, std::vector<ErrorCode>> REALISTIC_ERRORS = {
    {"openat",
     {{"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EIO", EIO}, {"EMFILE", EMFILE}, {"ENOSPC", ENOSPC}, {"EROFS", EROFS}}},
    {"read", {{"EIO", EIO}}},
    {"write", {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EFBIG", EFBIG}, {"EDQUOT", EDQUOT}}},
    {"close", {{"EIO", EIO}}},
    {"newfstatat", {{"EIO", EIO}, {"ENOENT", ENOENT}, {"EACCES", EACCES}}},
    {"fstat", {{"EIO", EIO}}},
    {"statx", {{"EIO", EIO}, {"ENOENT", ENOENT}, {"EACCES", EACCES}}},
    {"lseek", {{"EINVAL", EINVAL}, {"EOVERFLOW", EOVERFLOW}}},
    {"ftruncate", {{"EIO", EIO}, {"EPERM", EPERM}, {"EFBIG", EFBIG}}},
    {"fcntl", {{"EMFILE", EMFILE}}},
    {"flock", {{"ENOLCK", ENOLCK}}},
    {"ioctl", {{"EIO", EIO}}},
    {"rt_sigaction", {}},
    {"poll", {{"ENOMEM", ENOMEM}}},
};

std::vector<ErrorCode> realistic_errors(const SystemCall& call) {
  std::vector<ErrorCode> errors = REALISTIC_ERRORS.at(call.name);
  // Another program created the file between the lookup and the creation.
  if (call.is("openat", "O_EXCL")) errors.push_back({"EEXIST", EEXIST});
  return errors;
}

// The calls of the program itself: from its first use of a standard stream
// on (what comes before is the start-up of the C library or a sanitizer).
std::vector<SystemCall> program_calls(const std::string& trace) {
  std::vector<SystemCall> calls;
  bool started = false;
  for (const SystemCall& call : traced_calls(trace)) {
    const std::string first_argument = call.line.substr(call.line.find('(') + 1, 2);
    started = started || ((call.name == "ioctl" || call.name == "read" || call.name == "write") &&
                          (first_argument == "0," || first_argument == "1,"));
    if (started && REALISTIC_ERRORS.count(call.name) != 0) calls.push_back(call);
  }
  return calls;
}

std::string injecting(const SystemCall& call, const ErrorCode& error) {
  return strace("-o /dev/null -e trace=" + call.name + " -e inject=" + call.name + ":error=" + error.name +
                ":when=" + std::to_string(call.occurrence));
}

const std::string TRACING = strace("-o .trace");

// The answer file after a run that ended in a failure: its old content, or
// the first n > 0 bytes of the new rows over the old ones, cut after them or
// not. Nothing else: never emptied, never mixed otherwise.
bool answer_after_failure_is_sound(const std::string& after, const std::string& old, const std::string& fresh) {
  if (after == old) return true;
  size_t prefix = 0;  // bytes of the new rows at the start
  while (prefix < after.size() && prefix < fresh.size() && after[prefix] == fresh[prefix]) ++prefix;
  if (prefix == 0) return false;
  if (prefix == after.size()) return true;  // new rows only, cut after them
  if (after.size() != old.size()) return false;
  size_t old_from = after.size();  // the old tail: after[old_from..] == old[old_from..]
  while (old_from > 0 && after[old_from - 1] == old[old_from - 1]) --old_from;
  return old_from <= prefix;
}

struct Scenario {
  const char* name;
  RunSetup setup;
  bool diagnostics_seen;  // false with standard error closed
};

const Scenario SCENARIOS[] = {
    {"FullRun_AnswerExisted", setup_of(FULL_RUN), true},
    {"FullRun_AnswerAbsent", setup_of(FULL_RUN, false), true},
    {"EarlyEnding_AnswerExisted", setup_of(EARLY_ENDING), true},
    {"EarlyEnding_AnswerAbsent", setup_of(EARLY_ENDING, false), true},
    // Every file the program opens takes descriptor 2 first and is moved.
    {"StandardErrorClosed", setup_of(FULL_RUN, true, "exec 2>&-;"), false},
};

struct InjectionCase {
  Scenario scenario;
  bool interrupted;  // EINTR only, else the realistic errors
  friend void PrintTo(const InjectionCase& c, std::ostream* os) { *os << c.scenario.name; }
};

std::vector<InjectionCase> injection_cases() {
  std::vector<InjectionCase> cases;
  for (const Scenario& scenario : SCENARIOS) {
    cases.push_back({scenario, true});
    cases.push_back({scenario, false});
  }
  return cases;
}

class EverySystemCall : public ::testing::TestWithParam<InjectionCase> {};

TEST_P(EverySystemCall, FailsWithoutHarmToTheAnswerFile) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (not installed, or tracing not permitted)";
  const Scenario& scenario = GetParam().scenario;
  const RunSetup& setup = scenario.setup;
  const Outcome clean = run_once(setup, TRACING);
  const std::vector<SystemCall> calls = program_calls(clean.trace);
  std::set<std::string> names;
  for (const SystemCall& call : calls) names.insert(call.name);
  for (const char* expected : {"openat", "read", "close", "ioctl"}) {
    ASSERT_EQ(names.count(expected), 1u) << expected << " not seen in the trace:\n" << clean.trace;
  }
  const bool full_run = setup.replies == FULL_RUN;
  if (full_run) {
    ASSERT_EQ(clean.run.status, 0) << clean.run.err;
    ASSERT_TRUE(clean.answer == NEW_ANSWER);
    for (const char* expected : {"write", "lseek", "flock"}) {
      ASSERT_EQ(names.count(expected), 1u) << expected << " not seen in the trace:\n" << clean.trace;
    }
    // The old rows are longer than the new ones.
    if (setup.answer_existed) {
      ASSERT_EQ(names.count("ftruncate"), 1u) << clean.trace;
    }
  } else {
    ASSERT_EQ(clean.run.status, 12);
    ASSERT_EQ(clean.run.err, END_OF_INPUT);
  }
  const std::string old = setup.answer_existed ? OLD_ANSWER : "";
  // Until the first write to the answer file, a failure leaves it as it was.
  size_t first_answer_write = calls.size();
  for (size_t i = 0; i < calls.size() && first_answer_write == calls.size(); ++i) {
    if (calls[i].is("write", "    1901")) first_answer_write = i;
  }

  for (size_t i = 0; i < calls.size(); ++i) {
    const SystemCall& call = calls[i];
    const std::vector<ErrorCode> errors =
        GetParam().interrupted ? std::vector<ErrorCode>{INTERRUPTED} : realistic_errors(call);
    for (const ErrorCode& error : errors) {
      SCOPED_TRACE(std::string(error.name) + " for " + call.line);
      const Outcome o = run_once(setup, injecting(call, error));
      EXPECT_TRUE(o.same_file) << "the answer file is written in place";
      if (error.number == EINTR) {
        // Retried: byte for byte the clean run.
        EXPECT_EQ(o.run.status, clean.run.status);
        EXPECT_EQ(o.run.err, clean.run.err);
        EXPECT_EQ(o.run.out, clean.run.out);
        EXPECT_EQ(o.answer_exists, clean.answer_exists);
        EXPECT_TRUE(o.answer == clean.answer) << "answer file of " << o.answer.size() << " bytes";
        continue;
      }
      const int status = o.run.status;
      // A lookup of the data file that fails finds no file: it is asked for
      // again, or the opening's lookup ends the run with the stop message.
      const bool data_lookup = call.line.find("\"flow.dat\"") != std::string::npos && call.name != "openat";
      // A failed read of a reply asks the question again; a diagnostic that
      // standard error refuses is lost.
      const bool error_not_shown = data_lookup || call.is("read", "read(0,") || call.is("write", "write(2,");
      if (status == 0) {
        EXPECT_EQ(o.run.err, "");
        EXPECT_TRUE(o.answer == clean.answer) << "a run that ends well wrote " << o.answer.size() << " bytes";
        continue;
      }
      // An error that the program gets over leaves the clean run's ending.
      const bool clean_ending = status == clean.run.status && o.run.err == clean.run.err;
      if (status == 8) {
        EXPECT_TRUE(data_lookup);
        if (scenario.diagnostics_seen) {
          EXPECT_EQ(o.run.err, "ERROR OPENING DATA FILE\n");
        }
      } else {
        EXPECT_EQ(status, 12) << o.run.err;
        if (scenario.diagnostics_seen && !error_not_shown && !clean_ending) {
          EXPECT_NE(o.run.err.find(std::strerror(error.number)), std::string::npos) << o.run.err;
          EXPECT_NE(o.run.err.find("error number " + std::to_string(error.number)), std::string::npos) << o.run.err;
        }
      }
      if (i < first_answer_write) {
        if (setup.answer_existed) {
          EXPECT_TRUE(o.answer == OLD_ANSWER) << "an ending before the output pass changed the answer file";
        } else {
          EXPECT_TRUE(o.answer.empty()) << "an absent answer file is at most created empty";
        }
      } else {
        EXPECT_TRUE(answer_after_failure_is_sound(o.answer, old, clean.answer))
            << "answer file of " << o.answer.size() << " bytes";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Injected, EverySystemCall, ::testing::ValuesIn(injection_cases()), [](const auto& info) {
  return std::string(info.param.scenario.name) + (info.param.interrupted ? "_Interrupted" : "_Failed");
});

// Single faults, each with the exact outcome it must have.
struct SingleFault {
  const char* name;
  RunSetup setup;
  std::function<bool(const SystemCall&)> which;  // the first call this holds for fails
  ErrorCode error;
  int status;
  std::string diagnostic;
  friend void PrintTo(const SingleFault& f, std::ostream* os) { *os << f.name; }
};

const SingleFault SINGLE_FAULTS[] = {
    {"AnswerLookupFailsBeforeAnEarlyEnding",
     setup_of(EARLY_ENDING),
     [](const SystemCall& c) { return c.is("newfstatat", "\"answer.dat\""); },
     {"EIO", EIO},
     12,
     END_OF_INPUT},
    {"AnswerFileCreatedByAnotherProgramAfterTheLookup",
     setup_of(EARLY_ENDING),
     [](const SystemCall& c) { return c.is("newfstatat", "\"answer.dat\""); },
     {"ENOENT", ENOENT},
     12,
     END_OF_INPUT},
    {"FirstWriteOfTheOutputPassFails",
     setup_of(FULL_RUN),
     [](const SystemCall& c) { return c.is("write", "    1901"); },
     {"ENOSPC", ENOSPC},
     12,
     "No space left on device: write failed, error number 28, stream 16: \"answer.dat\".\n" +
         location_line(WRITING + ", \"answer.dat\"")},
    {"ReadWriteOpenRefused",
     setup_of(FULL_RUN),
     [](const SystemCall& c) { return c.is("openat", "\"answer.dat\", O_RDWR"); },
     {"EROFS", EROFS},
     12,
     "Read-only file system: open failed, error number 30, stream 16: \"answer.dat\".\n" +
         location_line(WRITING + ", \"answer.dat\"")},
};

class SingleFaults : public ::testing::TestWithParam<SingleFault> {};

TEST_P(SingleFaults, LeaveTheExistingAnswerFileAsItWas) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (not installed, or tracing not permitted)";
  const SingleFault& fault = GetParam();
  const Outcome clean = run_once(fault.setup, TRACING);
  const SystemCall* target = nullptr;
  const std::vector<SystemCall> calls = program_calls(clean.trace);
  for (const SystemCall& call : calls) {
    if (target == nullptr && fault.which(call)) target = &call;
  }
  ASSERT_NE(target, nullptr) << clean.trace;
  const Outcome o = run_once(fault.setup, injecting(*target, fault.error));
  EXPECT_EQ(o.run.status, fault.status);
  EXPECT_EQ(o.run.err, fault.diagnostic);
  EXPECT_TRUE(o.same_file);
  EXPECT_TRUE(o.answer == OLD_ANSWER) << "answer file of " << o.answer.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Injected, SingleFaults, ::testing::ValuesIn(SINGLE_FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- symbolic links

TEST(SymbolicLinks, ALinkToAMissingFileHasItsTargetCreatedEmpty) {
  // The exclusive creation refuses the link itself; its target is still
  // created at the opening, as for any absent answer file.
  Workdir dir;
  dir.write("flow.dat", FLOW);
  ASSERT_EQ(symlink("target.dat", dir.at("answer.dat").c_str()), 0);
  const RunResult early = dir.run(EARLY_ENDING);
  EXPECT_EQ(early.status, 12);
  EXPECT_EQ(early.err, END_OF_INPUT);
  ASSERT_TRUE(dir.exists("target.dat"));
  EXPECT_EQ(dir.read("target.dat"), "");

  const RunResult full = dir.run(FULL_RUN);
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_TRUE(dir.read("target.dat") == NEW_ANSWER);
  struct stat link = {};
  ASSERT_EQ(lstat(dir.at("answer.dat").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
}

// ---------------------------------------------------------------- the file size limit

TEST(FileSizeLimit, EndsTheRunWithFileTooLarge) {
  // 4096 bytes (8 blocks of 512; 8192 where the shell counts kilobytes):
  // room for the console output, not for the 17400 bytes of 150 new rows.
  Workdir dir;
  dir.write("flow.dat", data_lines(1901, 2050, "1.00"));
  dir.write("answer.dat", OLD_ANSWER);
  RunOptions options;
  options.shell_prefix = "ulimit -f 8;";
  const RunResult r = dir.run_with(FULL_RUN, options);
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.err, "File too large: write failed, error number 27, stream 16: \"answer.dat\".\n" +
                       location_line(WRITING + ", \"answer.dat\""));
  // The rows written before the limit, cut after them.
  const std::string fresh = answer_rows(1901, 2050, "1.00", "12.00");
  const std::string answer = dir.read("answer.dat");
  EXPECT_GT(answer.size(), 0u);
  EXPECT_LT(answer.size(), fresh.size());
  EXPECT_TRUE(answer == fresh.substr(0, answer.size()));
}

TEST(FileSizeLimit, ALimitReachedAtTheFirstByteKeepsTheOldRows) {
  // With a limit of 0 the standard error file refuses the diagnostic too;
  // the exit status tells.
  Workdir dir;
  dir.write("flow.dat", FLOW);
  dir.write("answer.dat", OLD_ANSWER);
  RunOptions options;
  options.shell_prefix = "ulimit -f 0;";
  options.stdout_path = "/dev/null";
  const RunResult r = dir.run_with(FULL_RUN, options);
  EXPECT_EQ(r.status, 12);
  EXPECT_TRUE(dir.read("answer.dat") == OLD_ANSWER);
}

// ---------------------------------------------------------------- two runs at once

TEST(TwoRunsAtOnce, TheAnswerFileHoldsOneRunsCompleteRows) {
  // Here, not in the second thread, where it would end the test process.
  ASSERT_FALSE(program().empty());
  // Two users, each in a directory of their own, name the same answer file.
  Workdir shared;
  Workdir first_dir;
  Workdir second_dir;
  first_dir.write("flow.dat", data_lines(1901, 2050, "1.00"));
  second_dir.write("flow.dat", data_lines(1921, 2040, "2.00"));
  const std::string answer = shared.at("answer.dat");
  ASSERT_LE(answer.size(), 50u) << "the name must fit the 50-character reply";
  const std::string replies = answer + "\nflow.dat\n1\nn\nn\n";
  const std::string first_rows = answer_rows(1901, 2050, "1.00", "12.00");
  const std::string second_rows = answer_rows(1921, 2040, "2.00", "24.00");
  for (int attempt = 0; attempt < 100; ++attempt) {
    SCOPED_TRACE(attempt);
    if (attempt % 2 == 0) {
      std::filesystem::remove(answer);
    } else {
      shared.write("answer.dat", OLD_ANSWER);
    }
    RunResult first;
    RunResult second;
    std::thread other([&] { second = second_dir.run_with(replies, RunOptions{}); });
    first = first_dir.run_with(replies, RunOptions{});
    other.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    const std::string result = shared.read("answer.dat");
    EXPECT_TRUE(result == first_rows || result == second_rows)
        << "a mixed answer file of " << result.size() << " bytes";
    if (HasFailure()) break;
  }
}

}  // namespace
