// The batch front ends' outputs under every fault: each system call of
// every subcommand failed in turn with the errors it can really return,
// interrupted (EINTR), or met by SIGINT, SIGTERM, SIGHUP or SIGKILL (by
// strace's fault injection); the file size limit, a reader that has gone,
// write-protected targets and directories, links, devices and two runs on
// one output. Whatever happens: the old output or the whole new one, never
// a part; no temporary file left (but after SIGKILL between the naming and
// the rename, and that one goes at the next run); the mode and the link
// kept; no status 0 without the complete output and its summary; never a
// death by any other signal than the one sent; an interruption changes
// nothing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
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

// A report records when it was made: from this (and the inputs' one
// modification time), every run of the same inputs writes the same page,
// so that runs can be compared byte for byte.
const bool REPRODUCIBLE_TIME = [] { return ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1) == 0; }();

// ---------------------------------------------------------------- files

std::string data_lines(int first, int last, const std::string& value) {
  std::string lines;
  for (int year = first; year <= last; ++year) lines += record(year, std::vector<std::string>(12, value)) + "\r\n";
  return lines;
}

const std::string FLOW = data_lines(1901, 2050, "1.25");
const std::string OTHER = data_lines(1951, 2000, "-0.50");
const std::string TABLE = [] {
  std::string csv = "year,jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec\n";
  for (int year = 1901; year <= 2050; ++year) {
    csv += std::to_string(year);
    for (int m = 1; m <= 12; ++m) csv += "," + std::to_string(m) + ".5";
    csv += "\n";
  }
  return csv;
}();
const std::string OLD_OUTPUT = "the old output, which a failed run keeps\n";
constexpr mode_t OUTPUT_MODE = 0640;

std::string check_program() { return QARLENT_CHECK_BIN; }

// One subcommand's run. The output, when it is a file, is in out/, which
// holds nothing else (so that a stray file shows); the data files are
// beside out/.
struct Command {
  const char* name;
  std::string arguments;
  std::string output;         // in out/, or "" for standard output only
  std::string replies;        // standard input
  bool through_link = false;  // out/NAME is a link to out/real
  bool checker = false;       // qarlent-check instead of qarlent
  // Its findings, a file it cannot read among them, are its standard output.
  bool reports_on_standard_output = false;
  friend void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }
};

const Command COMMANDS[] = {
    {"Combine", "combine -o out/answer.dat flow.dat=2 other.dat", "answer.dat", ""},
    {"CombineThroughALink", "combine -o out/answer.dat flow.dat", "answer.dat", "", true},
    {"CombineToStandardOutput", "combine --json -o - flow.dat -", "", OTHER},
    {"Export", "export flow.dat other.dat -o out/flows.csv", "flows.csv", ""},
    {"ExportToStandardOutput", "export --wide -", "", FLOW},
    {"Import", "import table.csv -o out/flows.dat", "flows.dat", ""},
    {"ImportFromStandardInput", "import - -o out/flows.dat", "flows.dat", TABLE},
    {"Plot", "plot flow.dat other.dat -o out/chart.svg", "chart.svg", ""},
    {"PlotFromStandardInput", "plot -k heatmap -o out/chart.svg -", "chart.svg", FLOW},
    {"Report", "report -o out/report.html flow.dat other.dat=-1", "report.html", ""},
    {"Check", "check flow.dat other.dat", "", "", false, false, true},
    {"Checker", "flow.dat -", "", OTHER, false, true, true},
};

struct Outcome {
  RunResult run;
  bool output_exists = false;
  std::string output;
  mode_t mode = 0;
  bool still_a_link = true;
  std::vector<std::string> out_names;  // what out/ holds
  bool inputs_unchanged = true;
  std::string trace;
};

void prepare(const Workdir& dir, const Command& command, bool output_existed) {
  dir.write("flow.dat", FLOW);
  dir.write("other.dat", OTHER);
  dir.write("table.csv", TABLE);
  // One modification time for the inputs of every run: the report names it.
  for (const char* input : {"flow.dat", "other.dat", "table.csv"}) {
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, dir.at(input).c_str(), times, 0), 0);
  }
  std::filesystem::create_directory(dir.at("out"));
  if (command.output.empty() || !output_existed) return;
  const std::string file = command.through_link ? "out/real" : "out/" + command.output;
  dir.write(file, OLD_OUTPUT);
  chmod(dir.at(file).c_str(), OUTPUT_MODE);
  if (command.through_link) {
    EXPECT_EQ(symlink("real", dir.at("out/" + command.output).c_str()), 0);
  }
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Outcome observe(const Workdir& dir, const Command& command, RunResult run) {
  Outcome o;
  o.run = std::move(run);
  o.out_names = names_in(dir.at("out"));
  if (!command.output.empty()) {
    const std::string file = command.through_link ? "out/real" : "out/" + command.output;
    struct stat attributes = {};
    o.output_exists = stat(dir.at(file).c_str(), &attributes) == 0;
    if (o.output_exists) o.output = dir.read(file);
    o.mode = attributes.st_mode & 07777;
    struct stat link = {};
    if (command.through_link)
      o.still_a_link = lstat(dir.at("out/" + command.output).c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  }
  o.inputs_unchanged = dir.read("flow.dat") == FLOW && dir.read("other.dat") == OTHER && dir.read("table.csv") == TABLE;
  if (dir.exists(".trace")) o.trace = dir.read(".trace");
  return o;
}

RunOptions options_for(const Command& command, const std::string& wrapper = "", const std::string& prefix = "") {
  RunOptions options;
  options.arguments = command.arguments;
  options.wrapper = wrapper;
  options.shell_prefix = prefix;
  if (command.checker) options.program = check_program();
  return options;
}

Outcome run_once(const Command& command, const std::string& wrapper, bool output_existed = true,
                 const std::string& prefix = "") {
  Workdir dir;
  prepare(dir, command, output_existed);
  return observe(dir, command, dir.run_with(command.replies, options_for(command, wrapper, prefix)));
}

// What out/ holds after a run: the output's own names, and a new output
// when `written`.
std::vector<std::string> expected_names(const Command& command, bool output_existed) {
  if (command.output.empty()) return {};
  std::vector<std::string> names;
  if (command.through_link) names.push_back("real");
  if (output_existed || !command.through_link) names.push_back(command.output);
  std::sort(names.begin(), names.end());
  return names;
}

bool is_temporary(const std::string& name) { return name.rfind(".qarlent.", 0) == 0; }

// ---------------------------------------------------------------- strace

bool strace_works() {
  static const bool works = std::system("strace -qq -o /dev/null -e inject=getpid:error=EIO true >/dev/null 2>&1") == 0;
  return works;
}

struct ErrorCode {
  const char* name;
  int number;
};

// The calls the front ends make, and the errors each can really give.
const std::map<std::string, std::vector<ErrorCode>> REALISTIC_ERRORS = {
    {"openat", {{"EACCES", EACCES}, {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EROFS", EROFS}, {"EDQUOT", EDQUOT}}},
    {"read", {{"EIO", EIO}}},
    {"write", {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG}}},
    {"close", {{"EIO", EIO}}},
    {"newfstatat", {{"EIO", EIO}, {"EACCES", EACCES}, {"ENOMEM", ENOMEM}}},
    {"statx", {{"EIO", EIO}, {"EACCES", EACCES}}},
    {"fstat", {{"EIO", EIO}}},
    {"access", {{"EIO", EIO}, {"EACCES", EACCES}}},
    {"faccessat2", {{"EIO", EIO}, {"EACCES", EACCES}}},
    {"readlink", {{"EIO", EIO}, {"EACCES", EACCES}}},
    {"getcwd", {{"EACCES", EACCES}}},
    {"fsync", {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS}}},
    {"linkat", {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EACCES", EACCES}}},
    {"renameat", {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS}, {"EACCES", EACCES}}},
    {"renameat2", {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EROFS", EROFS}}},
    {"unlinkat", {{"EIO", EIO}, {"EACCES", EACCES}, {"EROFS", EROFS}}},
    {"fchmod", {{"EIO", EIO}, {"EPERM", EPERM}, {"EROFS", EROFS}}},
    {"fchown", {{"EPERM", EPERM}, {"EIO", EIO}}},
    {"flock", {{"ENOLCK", ENOLCK}}},
    {"fcntl", {{"EMFILE", EMFILE}}},
    {"getdents64", {{"EIO", EIO}}},
    {"memfd_create", {{"EMFILE", EMFILE}, {"ENOMEM", ENOMEM}}},
    {"ioctl", {{"EIO", EIO}}},
    {"lseek", {{"EINVAL", EINVAL}}},
    {"execve", {{"EACCES", EACCES}, {"EIO", EIO}}},
};

// The calls of the program's own code: qarlent's look-up and hand-over of
// the command line, then everything from the batch program's first change
// of a signal disposition (its start) on; the C library's start-up is not
// the program's.
std::vector<SystemCall> program_calls(const std::string& trace) {
  std::vector<SystemCall> calls;
  bool started = false;
  for (const SystemCall& call : traced_calls(trace)) {
    const bool hand_over = call.is("readlink", "/proc/self/exe") && call.line.find("/qarlent\", ") != std::string::npos;
    const bool exec_of_cli = call.is("execve", "qarlent-cli");
    started = started || call.is("rt_sigaction", "SIGPIPE");
    if ((started || hand_over || exec_of_cli) && REALISTIC_ERRORS.count(call.name) != 0) calls.push_back(call);
  }
  return calls;
}

const std::string TRACING = strace("-o .trace");

// `also`: a further rule for openat (the named-file path), or "".
std::string injecting(const SystemCall& call, const std::string& what, const std::string& also = "") {
  return strace("-o /dev/null -e trace=" + call.name + (also.empty() ? "" : ",openat " + also) +
                " -e inject=" + call.name + ":" + what + ":when=" + std::to_string(call.occurrence));
}

// The rule that fails the creation of the unnamed temporary, so that the
// run takes the named-file path, as on a file system without O_TMPFILE.
std::string without_unnamed_files(const std::vector<SystemCall>& calls) {
  for (const SystemCall& call : calls) {
    if (call.is("openat", "O_TMPFILE")) {
      return "-e inject=openat:error=EOPNOTSUPP:when=" + std::to_string(call.occurrence);
    }
  }
  return "";
}

// ---------------------------------------------------------------- the promises

// A run that ended well, or did not: checked against the clean run.
// `message_possible`: false where standard error refuses a write (its
// warnings are then lost, not the run).
void expect_promises_kept(const Command& command, const Outcome& clean, const Outcome& o, bool output_existed,
                          bool message_possible = true) {
  EXPECT_TRUE(o.inputs_unchanged) << "a data file changed";
  EXPECT_TRUE(o.still_a_link) << "the link was replaced";
  EXPECT_EQ(o.out_names, expected_names(command, output_existed)) << "a stray file beside the output";
  if (o.run.status == 0) {
    EXPECT_EQ(o.run.out, clean.run.out) << "status 0 without the whole standard output";
    if (message_possible) {
      EXPECT_EQ(o.run.err, clean.run.err);
    }
    if (!command.output.empty()) {
      EXPECT_TRUE(o.output == clean.output) << "status 0 with an output of " << o.output.size() << " bytes";
    }
  } else {
    EXPECT_LT(o.run.status, 128) << "ended by a signal";
    if (command.reports_on_standard_output) {
      if (message_possible) {
        EXPECT_NE(o.run.err + o.run.out, "") << "a failure without a message";
      }
    } else {
      if (message_possible) {
        EXPECT_NE(o.run.err, "") << "a failure without a message";
      }
      EXPECT_EQ(clean.run.out.compare(0, o.run.out.size(), o.run.out), 0) << "standard output that the run never made";
    }
    if (!command.output.empty()) {
      const bool replaced = o.run.err.find("was replaced, but") != std::string::npos;
      if (replaced) {
        EXPECT_TRUE(o.output == clean.output);
      } else if (output_existed) {
        EXPECT_TRUE(o.output == OLD_OUTPUT) << "a failed run changed the output: " << o.output.size() << " bytes";
      } else {
        EXPECT_FALSE(o.output_exists) << "a failed run created the output";
      }
    }
  }
  if (o.output_exists && output_existed) {
    EXPECT_EQ(o.mode, OUTPUT_MODE) << "the mode was not kept";
  }
}

// signalled_named: the signals and interruptions with the named-file path taken.
enum class Injection { failed, interrupted, signalled, signalled_named };

struct InjectionCase {
  Command command;
  Injection injection;
  friend void PrintTo(const InjectionCase& c, std::ostream* os) { *os << c.command.name; }
};

std::vector<InjectionCase> injection_cases() {
  std::vector<InjectionCase> cases;
  for (const Command& command : COMMANDS) {
    for (Injection injection : {Injection::failed, Injection::interrupted, Injection::signalled})
      cases.push_back({command, injection});
    if (!command.output.empty()) cases.push_back({command, Injection::signalled_named});
  }
  return cases;
}

const char* kind_name(Injection injection) {
  switch (injection) {
    case Injection::failed:
      return "Failed";
    case Injection::interrupted:
      return "Interrupted";
    case Injection::signalled:
      return "Signalled";
    case Injection::signalled_named:
      break;
  }
  return "SignalledOnTheNamedPath";
}

class EverySystemCall : public ::testing::TestWithParam<InjectionCase> {};

TEST_P(EverySystemCall, KeepsEveryPromise) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (not installed, or tracing not permitted)";
  const Command& command = GetParam().command;
  const Injection injection = GetParam().injection;
  const bool output_existed = true;
  const Outcome clean = run_once(command, TRACING, output_existed);
  ASSERT_EQ(clean.run.status, 0) << clean.run.err;
  ASSERT_NE(clean.run.out.empty() && clean.output.empty(), true);
  const std::vector<SystemCall> calls = program_calls(clean.trace);
  std::set<std::string> names;
  for (const SystemCall& call : calls) names.insert(call.name);
  for (const char* expected : {"write", "fcntl"}) {
    ASSERT_EQ(names.count(expected), 1u) << expected << " not seen in the trace:\n" << clean.trace;
  }
  if (!command.output.empty()) {
    for (const char* expected : {"openat", "fsync", "renameat"})
      ASSERT_EQ(names.count(expected), 1u) << expected << " not seen in the trace:\n" << clean.trace;
  }
  if (!command.checker) {
    ASSERT_EQ(names.count("execve"), 1u) << "the hand-over not seen:\n" << clean.trace;
  }

  // On the named path: the calls of that run instead.
  std::string named;
  std::vector<SystemCall> named_calls;
  if (injection == Injection::signalled_named) {
    named = without_unnamed_files(calls);
    ASSERT_NE(named, "") << clean.trace;
    const Outcome on_named_path = run_once(command, strace("-o .trace " + named), output_existed);
    ASSERT_EQ(on_named_path.run.status, 0) << on_named_path.run.err;
    ASSERT_TRUE(on_named_path.output == clean.output);
    ASSERT_EQ(on_named_path.out_names, clean.out_names);
    named_calls = program_calls(on_named_path.trace);
    bool created = false;
    for (const SystemCall& call : named_calls) created = created || call.is("openat", "O_EXCL");
    ASSERT_TRUE(created) << on_named_path.trace;
  }

  int runs = 0;
  for (const SystemCall& call : named.empty() ? calls : named_calls) {
    // On the named path the interruptions too: its creation and removal
    // are calls of their own.
    if (injection == Injection::interrupted || (!named.empty() && call.name != "openat")) {
      SCOPED_TRACE("EINTR for " + call.line);
      const Outcome o = run_once(command, injecting(call, "error=EINTR", named), output_existed);
      ++runs;
      // Retried: byte for byte the clean run.
      EXPECT_EQ(o.run.status, clean.run.status) << o.run.err;
      EXPECT_EQ(o.run.out, clean.run.out);
      EXPECT_EQ(o.run.err, clean.run.err);
      EXPECT_TRUE(o.output == clean.output) << o.output.size() << " bytes";
      EXPECT_EQ(o.out_names, clean.out_names);
    }
    if (injection == Injection::failed) {
      for (const ErrorCode& error : REALISTIC_ERRORS.at(call.name)) {
        SCOPED_TRACE(std::string(error.name) + " for " + call.line);
        const Outcome o = run_once(command, injecting(call, std::string("error=") + error.name), output_existed);
        ++runs;
        expect_promises_kept(command, clean, o, output_existed, !call.is("write", "write(2,"));
        // A failure on the output's own path says which error it met.
        const bool on_output = call.line.find("out/") != std::string::npos || call.is("fsync", "(") ||
                               call.is("renameat", "(") || call.is("linkat", "(");
        if (o.run.status != 0 && on_output && !call.is("write", "write(2,")) {
          EXPECT_NE(o.run.err.find(std::strerror(error.number)), std::string::npos) << o.run.err;
        }
      }
    } else if (injection != Injection::interrupted) {
      for (const char* signal_name : {"SIGINT", "SIGTERM", "SIGHUP", "SIGKILL"}) {
        // SIGHUP as SIGINT and SIGTERM, at every other call (the same
        // handler, the same way out).
        if (std::string(signal_name) == "SIGHUP" && call.occurrence % 2 == 0) continue;
        SCOPED_TRACE(std::string(signal_name) + " at " + call.line);
        Workdir dir;
        prepare(dir, command, output_existed);
        if (!named.empty() && call.name == "openat") continue;  // one rule for openat: the failed creation
        const Outcome o =
            observe(dir, command,
                    dir.run_with(command.replies,
                                 options_for(command, injecting(call, std::string("signal=") + signal_name, named))));
        ++runs;
        const bool kill = std::string(signal_name) == "SIGKILL";
        EXPECT_TRUE(o.inputs_unchanged);
        EXPECT_TRUE(o.still_a_link);
        if (o.run.status != 0) {
          EXPECT_GE(o.run.status, 128) << "a signal taken for a failure: " << o.run.err;
        }
        if (!command.output.empty()) {
          EXPECT_TRUE(o.output == OLD_OUTPUT || o.output == clean.output)
              << "a part of the output: " << o.output.size();
        }
        std::vector<std::string> left;
        for (const std::string& name : o.out_names) {
          if (is_temporary(name)) left.push_back(name);
        }
        if (!kill) {
          EXPECT_TRUE(left.empty()) << left.front();
        } else if (!left.empty()) {
          // Only from its naming to the rename (on the named path, from its
          // creation); the next run removes it.
          if (named.empty()) {
            EXPECT_TRUE(call.is("renameat", "(")) << left.front();
          }
          EXPECT_EQ(left.size(), 1u);
          const RunResult next = dir.run_with(command.replies, options_for(command));
          EXPECT_EQ(next.status, 0) << next.err;
          const Outcome after = observe(dir, command, next);
          EXPECT_TRUE(after.output == clean.output);
          EXPECT_EQ(after.out_names, expected_names(command, true)) << "the leftover stayed";
        }
      }
    }
    if (HasFailure()) break;
  }
  RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Injected, EverySystemCall, ::testing::ValuesIn(injection_cases()), [](const auto& info) {
  return std::string(info.param.command.name) + "_" + kind_name(info.param.injection);
});

// ---------------------------------------------------------------- single faults

// Single faults whose outcome is exact: what the status then says about the
// output, and the message that says it.
struct SingleFault {
  const char* name;
  const Command* command;
  std::function<bool(const SystemCall&)> which;  // the last call this holds for fails
  ErrorCode error;
  int status;
  std::string message;  // the last line of standard error
  bool replaced;        // the new output in place (else the old one)
  friend void PrintTo(const SingleFault& f, std::ostream* os) { *os << f.name; }
};

const SingleFault SINGLE_FAULTS[] = {
    {"DirectorySyncFailsAfterTheRename",
     &COMMANDS[0],
     [](const SystemCall& c) { return c.is("fsync", "("); },
     {"EIO", EIO},
     12,
     "qarlent combine: 'out/answer.dat' was replaced, but its directory could not be synced: Input/output error\n",
     true},
    {"RenameFails",
     &COMMANDS[3],
     [](const SystemCall& c) { return c.is("renameat", "flows.csv"); },
     {"EROFS", EROFS},
     12,
     "qarlent export: cannot replace 'out/flows.csv': Read-only file system\n",
     false},
    {"TargetLookupFails",
     &COMMANDS[5],
     [](const SystemCall& c) { return c.is("newfstatat", "\"out/flows.dat\""); },
     {"EACCES", EACCES},
     12,
     "qarlent import: cannot look up 'out/flows.dat': Permission denied\n",
     false},
    {"LinkCannotBeRead",
     &COMMANDS[1],
     [](const SystemCall& c) { return c.is("readlink", "out/answer.dat"); },
     {"EIO", EIO},
     12,
     "qarlent combine: cannot read the symbolic link 'out/answer.dat': Input/output error\n",
     false},
    {"NewFileCannotBeLookedUp",
     &COMMANDS[7],
     [](const SystemCall& c) { return c.is("newfstatat", "\"\", {st_mode=S_IFREG|0640, st_size=0,"); },
     {"EIO", EIO},
     12,
     "qarlent plot: cannot look up the new 'out/chart.svg': Input/output error\n",
     false},
    {"ModeCannotBeKept",
     &COMMANDS[9],
     [](const SystemCall& c) { return c.is("fchmod", "0640"); },
     {"EROFS", EROFS},
     12,
     "qarlent report: cannot give the new 'out/report.html' the permissions of the old: Read-only file system\n",
     false},
    {"SummaryCannotBeWritten",
     &COMMANDS[0],
     [](const SystemCall& c) { return c.is("write", "write(1,"); },
     {"ENOSPC", ENOSPC},
     12,
     "qarlent combine: cannot write standard output: No space left on device\n",
     false},
};

class SingleFaults : public ::testing::TestWithParam<SingleFault> {};

TEST_P(SingleFaults, SayWhatTheStatusMeansForTheOutput) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (not installed, or tracing not permitted)";
  const SingleFault& fault = GetParam();
  const Outcome clean = run_once(*fault.command, TRACING);
  ASSERT_EQ(clean.run.status, 0) << clean.run.err;
  const std::vector<SystemCall> calls = program_calls(clean.trace);
  // The last: the opening's own lookups come after the argument checks'.
  const auto target = std::find_if(calls.rbegin(), calls.rend(), fault.which);
  ASSERT_NE(target, calls.rend()) << clean.trace;
  const Outcome o = run_once(*fault.command, injecting(*target, std::string("error=") + fault.error.name));
  EXPECT_EQ(o.run.status, fault.status);
  // The run's warnings may come first.
  EXPECT_EQ(o.run.err.substr(o.run.err.size() - std::min(o.run.err.size(), fault.message.size())), fault.message)
      << o.run.err;
  EXPECT_TRUE(o.output == (fault.replaced ? clean.output : OLD_OUTPUT)) << o.output.size() << " bytes";
  EXPECT_EQ(o.mode, OUTPUT_MODE);
  EXPECT_TRUE(o.still_a_link);
  EXPECT_EQ(o.out_names, expected_names(*fault.command, true));
}

INSTANTIATE_TEST_SUITE_P(Injected, SingleFaults, ::testing::ValuesIn(SINGLE_FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });

// A clean-up that fails names the file it leaves, and the next run removes
// that file (named path: the new file's sync fails, then its removal).
TEST(CleanUp, AFailedRemovalNamesTheFileLeftAndTheNextRunRemovesIt) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (not installed, or tracing not permitted)";
  const Command& command = COMMANDS[0];
  const Outcome clean = run_once(command, TRACING);
  const std::string named = without_unnamed_files(program_calls(clean.trace));
  ASSERT_NE(named, "");
  Workdir dir;
  prepare(dir, command, true);
  const RunResult r = dir.run_with(
      "", options_for(command, strace("-o /dev/null -e trace=openat,fsync,unlinkat " + named +
                                      " -e inject=fsync:error=EIO:when=1 -e inject=unlinkat:error=EIO:when=1")));
  EXPECT_EQ(r.status, 12);
  std::vector<std::string> names = names_in(dir.at("out"));
  ASSERT_EQ(names.size(), 2u) << r.err;
  const std::string left = names[0];  // '.' sorts first
  EXPECT_TRUE(is_temporary(left)) << left;
  EXPECT_EQ(r.err.substr(r.err.find("qarlent combine: cannot")),
            "qarlent combine: cannot sync 'out/answer.dat': Input/output error; the temporary file 'out/" + left +
                "' is left: Input/output error\n");
  EXPECT_EQ(dir.read("out/answer.dat"), OLD_OUTPUT);
  const RunResult next = dir.run_with("", options_for(command));
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(names_in(dir.at("out")), std::vector<std::string>{"answer.dat"});
  EXPECT_TRUE(dir.read("out/answer.dat") == clean.output);
}

// SIGKILL at random moments of runs that read 200 files: the old output or
// the whole new one, and at most the one hidden file that the next run
// removes.
TEST(CleanUp, KilledAtRandomMomentsTheNextRunFindsNoLeftover) {
  ASSERT_FALSE(program().empty());
  Workdir dir;
  prepare(dir, COMMANDS[0], true);
  std::vector<std::string> arguments = {program(), "combine", "-q", "-o", "out/answer.dat"};
  for (int i = 0; i < 200; ++i) arguments.push_back(i % 2 == 0 ? "flow.dat" : "other.dat");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  auto start = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  };
  int status = 0;
  const auto began = std::chrono::steady_clock::now();
  waitpid(start(), &status, 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string whole = dir.read("out/answer.dat");
  int killed = 0, left = 0;
  std::srand(23);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    dir.write("out/answer.dat", OLD_OUTPUT);
    const pid_t pid = start();
    std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % (took.count() + 1)));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    killed += WIFSIGNALED(status) ? 1 : 0;
    const std::string after = dir.read("out/answer.dat");
    EXPECT_TRUE(after == OLD_OUTPUT || after == whole) << after.size() << " bytes";
    std::vector<std::string> names = names_in(dir.at("out"));
    EXPECT_LE(names.size(), 2u);
    if (names.size() == 2) {
      ++left;
      EXPECT_TRUE(is_temporary(names[0])) << names[0];
      waitpid(start(), &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(names_in(dir.at("out")), std::vector<std::string>{"answer.dat"}) << "the leftover stayed";
    }
    if (HasFailure()) break;
  }
  RecordProperty("killed", killed);
  RecordProperty("leftovers", left);
  EXPECT_GT(killed, 0) << "no run was killed before its end";
}

// ---------------------------------------------------------------- the file size limit

class FileSizeLimit : public ::testing::TestWithParam<Command> {};

// Limits in blocks of 512 bytes (1024 where the shell counts kilobytes):
// none at all, and room for the messages and summaries but not for the
// output, whose writes are then short before they fail.
TEST_P(FileSizeLimit, IsAFailureWithItsMessageNeverTheEndOfTheProcess) {
  const Command& command = GetParam();
  const Outcome clean = run_once(command, "");
  ASSERT_EQ(clean.run.status, 0) << clean.run.err;
  const size_t written = std::max(clean.run.out.size(), clean.output.size());
  for (int blocks : {0, 1, 3}) {
    SCOPED_TRACE("ulimit -f " + std::to_string(blocks));
    if (written <= static_cast<size_t>(blocks) * 1024) continue;  // it all fits
    const Outcome o = run_once(command, "", true, "ulimit -f " + std::to_string(blocks) + ";");
    EXPECT_EQ(o.run.status, 12) << o.run.err;
    if (blocks > 0) {
      EXPECT_NE(o.run.err.find("File too large"), std::string::npos) << o.run.err;
    }
    expect_promises_kept(command, clean, o, true, blocks > 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, FileSizeLimit, ::testing::ValuesIn(COMMANDS),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- standard streams

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Standard output a pipe whose reader has gone before the first write: the
// write fails (EPIPE), never the process.
TEST(StandardStreams, AReaderThatHasGoneIsAFailureNotSIGPIPE) {
  const struct {
    std::string program, arguments;
  } cases[] = {
      {program(), "combine -o - flow.dat"}, {program(), "export flow.dat"}, {program(), "check flow.dat"},
      {check_program(), "flow.dat"},        {program(), "--help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    Workdir dir;
    dir.write("flow.dat", FLOW);
    const std::string command = "cd " + shell_quote(dir.path()) + " && { sleep 0.3; trap - PIPE; " +
                                shell_quote(c.program) + " " + c.arguments + " 2>.err; echo $? >.status; } | true";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(dir.read(".status"), "12\n");
    EXPECT_NE(dir.read(".err").find("Broken pipe"), std::string::npos) << dir.read(".err");
  }
}

// The summary is written before the rename: when it cannot be, the old
// output stays and the status says so.
TEST(StandardStreams, ASummaryThatCannotBeWrittenLeavesTheOldOutput) {
  for (const std::string arguments :
       {"combine -o out/answer.dat flow.dat", "combine --json -o out/answer.dat flow.dat"}) {
    SCOPED_TRACE(arguments);
    Workdir dir;
    prepare(dir, COMMANDS[0], true);
    RunOptions options;
    options.arguments = arguments;
    options.stdout_path = "/dev/full";
    const RunResult r = dir.run_with("", options);
    EXPECT_EQ(r.status, 12);
    EXPECT_EQ(r.err, "qarlent combine: cannot write standard output: No space left on device\n");
    EXPECT_EQ(dir.read("out/answer.dat"), OLD_OUTPUT);
    EXPECT_EQ(names_in(dir.at("out")), std::vector<std::string>{"answer.dat"});
  }
}

// "-" with descriptor 0 closed is an error, never an empty input.
TEST(StandardStreams, DashWithStandardInputClosedIsAnError) {
  for (const std::string arguments : {"combine -o out/answer.dat -", "export -", "import - -o out/flows.dat",
                                      "plot - -o out/chart.svg", "report -o out/report.html -", "check -"}) {
    SCOPED_TRACE(arguments);
    Workdir dir;
    prepare(dir, COMMANDS[0], false);
    RunOptions options;
    options.arguments = arguments;
    options.shell_prefix = "exec 0<&-;";
    const RunResult r = dir.run_with("", options);
    EXPECT_NE(r.status, 0);
    EXPECT_LT(r.status, 128);
    EXPECT_NE((r.err + r.out).find("Bad file descriptor"), std::string::npos) << r.err << r.out;
    EXPECT_TRUE(names_in(dir.at("out")).empty());
  }
}

// A standard stream closed when the program starts: its writes fail
// (EBADF) with status 12, and no file takes its descriptor.
TEST(StandardStreams, ClosedStandardStreamsAreFailedWrites) {
  const struct {
    std::string arguments, prefix;
    bool message_seen;
  } cases[] = {
      {"combine -o - flow.dat", "exec 1>&-;", true},
      {"combine -o out/answer.dat flow.dat", "exec 1>&-;", true},
      {"check flow.dat", "exec 1>&-;", true},
      {"combine -o - flow.dat", "exec 2>&-;", false},  // the summary on standard error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix + " " + c.arguments);
    Workdir dir;
    prepare(dir, COMMANDS[0], true);
    RunOptions options;
    options.arguments = c.arguments;
    options.shell_prefix = c.prefix;
    const RunResult r = dir.run_with("", options);
    EXPECT_EQ(r.status, 12);
    if (c.message_seen) {
      EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("Bad file descriptor"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one message: " << r.err;
    }
    EXPECT_EQ(dir.read("out/answer.dat"), OLD_OUTPUT);
    EXPECT_EQ(names_in(dir.at("out")), std::vector<std::string>{"answer.dat"});
  }
}

// Warnings that standard error refuses are lost, not the run: nothing can
// be said where they would be said; the output and its summary are whole.
TEST(StandardStreams, WarningsThatStandardErrorRefusesLeaveTheRunWhole) {
  for (const std::string prefix : {"exec 2>&-;", "exec 2>/dev/full;"}) {
    SCOPED_TRACE(prefix);
    Workdir clean_dir, dir;
    RunOptions options;
    options.arguments = "combine -o out/answer.dat flow.dat other.dat";  // other.dat lacks years: a warning
    prepare(clean_dir, COMMANDS[0], true);
    const RunResult clean = clean_dir.run_with("", options);
    ASSERT_NE(clean.err.find("warning"), std::string::npos);
    prepare(dir, COMMANDS[0], true);
    options.shell_prefix = prefix;
    const RunResult r = dir.run_with("", options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, clean.out);
    EXPECT_EQ(dir.read("out/answer.dat"), clean_dir.read("out/answer.dat"));
  }
}

// ---------------------------------------------------------------- targets

const Command* WRITING_COMMANDS[] = {&COMMANDS[0], &COMMANDS[3], &COMMANDS[5], &COMMANDS[7], &COMMANDS[9]};

// A target without its owner's write permission is refused as the dialogue
// refuses it, through a link too; nothing is touched.
TEST(Targets, WriteProtectedOutputIsRefusedWithStatus12) {
  for (const Command* command : WRITING_COMMANDS) {
    for (bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(command->name) + (through_link ? " through a link" : ""));
      Command c = *command;
      c.through_link = through_link;
      Workdir dir;
      prepare(dir, c, true);
      chmod(dir.at(through_link ? "out/real" : "out/" + c.output).c_str(), 0444);
      const Outcome o = observe(dir, c, dir.run_with("", options_for(c)));
      EXPECT_EQ(o.run.status, 12);
      EXPECT_NE(o.run.err.find("write-protected"), std::string::npos) << o.run.err;
      EXPECT_EQ(o.output, OLD_OUTPUT);
      EXPECT_EQ(o.mode, 0444u);
      EXPECT_TRUE(o.still_a_link);
      EXPECT_EQ(o.out_names, expected_names(c, true));
    }
  }
}

// A directory that its user may not write: refused before anything is read
// (run as nobody when the tests run as root).
TEST(Targets, ReadOnlyDirectoryIsRefusedAndUntouched) {
  for (const Command* command : WRITING_COMMANDS) {
    SCOPED_TRACE(command->name);
    Workdir dir;
    prepare(dir, *command, true);
    chmod(dir.path().c_str(), 0755);
    for (const char* name : {"flow.dat", "other.dat", "table.csv"}) chmod(dir.at(name).c_str(), 0644);
    chmod(dir.at("out/" + command->output).c_str(), 0666);
    chmod(dir.at("out").c_str(), 0555);
    RunOptions options = options_for(*command);
    options.unprivileged = true;
    options.program = std::filesystem::path(program()).parent_path() / "qarlent-cli";
    const Outcome o = observe(dir, *command, dir.run_with("", options));
    chmod(dir.at("out").c_str(), 0755);
    EXPECT_EQ(o.run.status, 2) << o.run.err;
    EXPECT_NE(o.run.err.find("Permission denied"), std::string::npos) << o.run.err;
    EXPECT_EQ(o.output, OLD_OUTPUT);
    EXPECT_EQ(o.out_names, expected_names(*command, true));
  }
}

// Character devices are written directly; a name of the file system's
// longest length gets a temporary that fits.
TEST(Targets, DevicesAndTheLongestNamesAreWritten) {
  const std::string longest(255, 'n');
  for (const Command* command : WRITING_COMMANDS) {
    SCOPED_TRACE(command->name);
    for (const std::string& target : {std::string("/dev/null"), "out/" + longest}) {
      Workdir dir;
      prepare(dir, *command, false);
      Command c = *command;
      const size_t at = c.arguments.find("out/" + c.output);
      c.arguments.replace(at, 4 + c.output.size(), target);
      const RunResult r = dir.run_with("", options_for(c));
      EXPECT_EQ(r.status, 0) << r.err;
      if (target != "/dev/null") {
        EXPECT_EQ(names_in(dir.at("out")), std::vector<std::string>{longest});
      }
    }
  }
}

// Two runs at once on one output, each from a directory of its own: it
// ends as one run's whole output, with nothing beside it.
TEST(Targets, TwoRunsAtOnceLeaveOneRunsWholeOutput) {
  ASSERT_FALSE(program().empty());  // here, not in the second thread
  Workdir shared, first_dir, second_dir;
  std::filesystem::create_directory(shared.at("out"));
  first_dir.write("flow.dat", FLOW);
  second_dir.write("flow.dat", OTHER);
  RunOptions options;
  options.arguments = "combine -q -o " + shared.at("out/answer.dat") + " flow.dat";
  ASSERT_EQ(first_dir.run_with("", options).status, 0);
  const std::string first_output = shared.read("out/answer.dat");
  ASSERT_EQ(second_dir.run_with("", options).status, 0);
  const std::string second_output = shared.read("out/answer.dat");
  ASSERT_NE(first_output, second_output);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    RunResult first, second;
    std::thread other([&] { second = second_dir.run_with("", options); });
    first = first_dir.run_with("", options);
    other.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    const std::string result = shared.read("out/answer.dat");
    EXPECT_TRUE(result == first_output || result == second_output) << result.size() << " bytes";
    EXPECT_EQ(names_in(shared.at("out")), std::vector<std::string>{"answer.dat"});
    if (HasFailure()) break;
  }
}

}  // namespace
