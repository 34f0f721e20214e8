// Runs the built qarlent as a user would: in a fresh temporary directory,
// replies on standard input from a file (or a pseudo-terminal), standard
// output and standard error captured byte for byte.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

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

  // Runs the program here on a pseudo-terminal: standard input and output
  // are the terminal, standard error a file. The replies are typed one
  // line at a time after the program has asked.
  RunResult run_on_terminal(const std::vector<std::string>& reply_lines) const;

 private:
  std::string path_;
};

// Path of the program under test (QARLENT_BIN, set by CTest).
std::string program();

// One data line: years and twelve 7-column values with their flag bytes.
std::string record(int year, const std::vector<std::string>& values, const std::string& flags = "");

// The console transcript of a redirected run: the visible texts of the
// console lines in order (each without its line-control blank), then the
// average line when the run reaches the report.
std::string redirected_console(const std::vector<std::string>& lines);
std::string redirected_console_with_report(const std::vector<std::string>& lines,
                                           const std::string& average_line);

// The banner and the fixed dialogue texts, as shown.
extern const std::vector<std::string> BANNER;
extern const std::string ASK_ANSWER, ASK_DATA, NOT_FOUND, ASK_FACTOR, ASK_ANOTHER, ASK_ZEROING;

}  // namespace e2e
