// Runs the built programs as a user would, for every test that runs them:
// in a fresh temporary directory, with arguments (the subcommands) or with
// replies on standard input from a file or a pseudo-terminal (the dialogue),
// standard output and standard error captured byte for byte.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_support/test_support.h"

namespace e2e {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  // Peak resident size of the program itself in kilobytes, taken while it
  // waits for the last reply line (run_with with measure_peak only).
  long peak_rss_kb = 0;
};

// How run_with() starts the program.
struct RunOptions {
  std::string shell_prefix;  // run by /bin/sh before the program, e.g. "ulimit -n 32;"
  std::string wrapper;       // the command that runs the program, e.g. "strace -o trace"
  std::string arguments;     // after the program, as the shell reads them, e.g. "combine -o a.dat f.dat"
  std::string program;       // in place of program(), e.g. another of the built programs
  std::string stdout_path;   // standard output goes to this file and is not captured
  // When the tests run as root: the program runs as nobody (uid and gid
  // 65534, no groups) through setpriv, so that permissions apply to it.
  bool unprivileged = false;
  // The replies come through a pipe that is written while the program runs
  // (and closed at their end), not from a regular file.
  bool replies_through_pipe = false;
  // With the replies through a pipe: before the last reply line is written,
  // wait until the program has read everything before it and waits for more,
  // and take its peak resident size then. (The exit status of a forked
  // process carries its parent's size at the fork, so it would measure the
  // test instead of the program.)
  bool measure_peak = false;
  // With the replies through a pipe: called once the program has read
  // everything before the last reply line and waits for it (after the peak
  // is taken), e.g. to change a file between two questions.
  std::function<void()> while_waiting;
  int timeout_seconds = 60;  // a run still going then is killed (status 128 + SIGALRM)
};

// Path of the program under test (QARLENT_BIN, set by CTest).
std::string program();

// A fresh working directory, removed with everything in it at the end.
class Workdir {
 public:
  Workdir();
  ~Workdir();
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

  // Runs the program here with `replies` as standard input (a regular file).
  // `shell_prefix`, when given, is run by /bin/sh before the program
  // (e.g. "ulimit -n 32;"), and `stdout_path` replaces the captured
  // standard output by that file.
  RunResult run(const std::string& replies, const std::string& shell_prefix = "",
                const std::string& stdout_path = "") const;

  // Runs the program here as `options` say.
  RunResult run_with(const std::string& replies, const RunOptions& options) const;

  // Runs `binary` (qarlent by default) here with `arguments` and `input` as
  // standard input (a regular file).
  RunResult run_program(const std::vector<std::string>& arguments, const std::string& input = "",
                        const std::string& binary = program()) const;

  // The same, started without waiting: `tag` keeps the captures of runs at
  // the same time apart; finish() waits for it and collects them.
  int start(const std::vector<std::string>& arguments, const std::string& input, const std::string& binary,
            const std::string& tag) const;
  RunResult finish(int child, const std::string& tag) const;

  // Every entry but the runs' captures, with a regular file's bytes (a
  // directory shows as "(directory)"): what a run must leave unchanged.
  std::map<std::string, std::string> entries() const;

  // Runs the program here on a pseudo-terminal: standard input and output
  // are the terminal, standard error a file. The replies are typed one
  // line at a time after the program has asked.
  RunResult run_on_terminal(const std::vector<std::string>& reply_lines) const;

 private:
  std::string path_;
};

// One data line: the year and twelve 7-column values with their flag bytes.
using test_support::record;

// The console transcript of a redirected run: the visible texts of the
// console lines in order (each without its line-control blank), then the
// average line when the run reaches the report.
std::string redirected_console(const std::vector<std::string>& lines);
std::string redirected_console_with_report(const std::vector<std::string>& lines, const std::string& average_line);

// The banner and the fixed dialogue texts, as shown.
extern const std::vector<std::string> BANNER;
extern const std::string ASK_ANSWER, ASK_DATA, NOT_FOUND, ASK_FACTOR, ASK_ANOTHER, ASK_ZEROING;

// ---------------------------------------------------------------- traced system calls

// One system call of a run traced by strace, numbered among the calls of
// its name (strace's fault injection counts them so).
struct SystemCall {
  std::string name;
  int occurrence = 0;  // the occurrence-th call of this name in the run
  std::string line;
  bool is(const std::string& call, const std::string& part) const {
    return name == call && line.find(part) != std::string::npos;
  }
};

// Every call of a strace log (`strace -o`), in order; exits and signals left out.
std::vector<SystemCall> traced_calls(const std::string& trace);

// strace, quiet, with the leak check of a sanitizer build turned off (it
// cannot work under a tracer); `arguments` follow.
std::string strace(const std::string& arguments);

}  // namespace e2e
