// How a batch command ends when it fails: one line on standard error, and
// with --json the failure's facts as one JSON object where the summary would
// have gone, so that a script reads a failure as it reads a success. The
// status comes from the one table (exit_status.h).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace frontend {

class Ending {
 public:
  // `command` as typed ("combine"); `json_stream` is where the JSON object
  // goes with --json (nullptr: no JSON).
  Ending(std::string_view command, std::FILE* json_stream) : command_(command), json_(json_stream) {}

  // A usage error: nothing read or written. EXIT_USAGE.
  int usage(std::string_view problem) const;
  // An input that cannot be read (`file` as shown). EXIT_SERIOUS.
  int input(std::string_view problem, const std::string& file) const;
  // The failure that ended a run, its file shown as `shown`: a data line
  // ("data", the failure's level) or a file operation ("input").
  int run(const runtime::Outcome& outcome, const std::string& shown) const;
  // Errors in the inputs (strict reading), each already written on standard
  // error: nothing written. EXIT_FINDINGS; with --json `findings` are in the object.
  int refused(uint64_t errors, const std::vector<std::string>& findings) const;
  // An answer whose values its layout cannot hold: nothing written. EXIT_FINDINGS.
  int unwritable(std::string_view problem) const;
  // An answer period that the sources cannot fill (no year in common, a
  // year missing with --missing error): nothing written. EXIT_FINDINGS.
  int unfilled(std::string_view problem) const;
  // An output that cannot be written. EXIT_SERIOUS.
  int output(std::string_view problem, const std::string& file) const;

 private:
  int end(int status, const char* kind, std::string_view message, const std::string& file, uint64_t line, int column,
          const std::vector<std::string>& findings = {}) const;

  std::string command_;
  std::FILE* json_;
};

}  // namespace frontend
