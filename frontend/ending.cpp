// The failure endings of the batch commands.
#include "frontend/ending.h"

#include "frontend/exit_status.h"
#include "frontend/messages.h"
#include "frontend/summary.h"

namespace frontend {

// Turns a failure into an error line, an optional JSON report and the exit status the command
// returns. The other methods choose only the status, the kind and the text and pass them to end,
// which returns the status and leaves the exit to the caller.
int Ending::end(int status, const char* kind, std::string_view message, const std::string& file, uint64_t line,
                int column, const std::vector<std::string>& findings) const {
  error_line(command_, message);
  if (json_ != nullptr) {
    FailureReport report;
    report.status = status;
    report.kind = kind;
    report.message = std::string(message);
    report.file = file;
    report.line = line;
    report.column = column;
    report.findings = findings;
    put(json_, failure_json(report));
    // Flushed at once, so the report does not wait in the buffer for the stream to be closed.
    std::fflush(json_);
  }
  return status;
}

int Ending::usage(std::string_view problem) const { return end(EXIT_USAGE, "usage", problem, "", 0, 0); }

int Ending::input(std::string_view problem, const std::string& file) const {
  return end(EXIT_SERIOUS, "input", problem, file, 0, 0);
}

int Ending::run(const runtime::Outcome& outcome, const std::string& shown) const {
  const runtime::FailureFacts& facts = outcome.facts();
  // System and directory failures count as "input"; the remaining kinds are "data".
  const char* kind =
      facts.kind == runtime::FailureKind::system || facts.kind == runtime::FailureKind::directory ? "input" : "data";
  return end(exit_status(outcome), kind, failure_line(facts, shown), shown, facts.line,
             facts.line > 0 ? facts.column : 0);
}

// The findings go only into the JSON report; the message gives their count, "1 error" or "2
// errors".
int Ending::refused(uint64_t errors, const std::vector<std::string>& findings) const {
  return end(EXIT_FINDINGS, "data",
             std::to_string(errors) + (errors == 1 ? " error" : " errors") +
                 " in the data files (above); nothing written (--lenient reads them as the dialogue does)",
             "", 0, 0, findings);
}

int Ending::unwritable(std::string_view problem) const { return end(EXIT_FINDINGS, "data", problem, "", 0, 0); }

int Ending::unfilled(std::string_view problem) const { return end(EXIT_FINDINGS, "data", problem, "", 0, 0); }

int Ending::output(std::string_view problem, const std::string& file) const {
  return end(EXIT_SERIOUS, "output", problem, file, 0, 0);
}

}  // namespace frontend
