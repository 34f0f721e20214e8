// One data file read to its end by the run's record scanner with its
// findings asked for: each finding printed as it comes, in the form that
// editors and build tools read, then the summary line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "check/check.h"
#include "files/records/records.h"
#include "runtime/runtime.h"

namespace check {

namespace {

using files::records::Finding;
using files::records::FindingSeverity;

// "1 line", "3 lines": `count` and the word in singular or plural.
std::string counted(int64_t count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

// Writes findings in the form that editors and build tools read, and counts them.
class Reporter final : public files::records::FindingSink {
 public:
  Reporter(const char* path, std::FILE* out, Detail detail, FileSummary& summary)
      : path_(path), out_(out), detail_(detail), summary_(summary) {}

  void add(const Finding& finding) override {
    if (!count(finding.severity)) return;
    std::string where = path_;
    if (finding.line != 0) where += ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column);
    write(where + ": " + word(finding.severity) + ": " + finding.message);
  }

  void summary_line() {
    std::string text = std::string(path_) + ": ";
    if (summary_.records == 0) {
      text += "no records";
    } else {
      text += counted(summary_.records, "record", "records") + ", ";
      if (summary_.first_year == summary_.last_year) {
        text += "year " + std::to_string(summary_.first_year);
      } else {
        text += "years " + std::to_string(summary_.first_year) + "-" + std::to_string(summary_.last_year);
      }
      if (summary_.blank_values > 0) {
        text += ", " + counted(summary_.blank_values, "blank value", "blank values") + " read as 0.0";
      }
    }
    text +=
        ", " + counted(summary_.errors, "error", "errors") + ", " + counted(summary_.warnings, "warning", "warnings");
    write(text);
  }

 private:
  static const char* word(FindingSeverity severity) { return severity == FindingSeverity::error ? "error" : "warning"; }

  // Counts the finding; true when it is to be shown.
  bool count(FindingSeverity severity) {
    if (severity == FindingSeverity::error) {
      ++summary_.errors;
      return true;
    }
    ++summary_.warnings;
    return detail_ == Detail::all;
  }

  void write(std::string line) {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out_);
  }

  const char* path_;
  std::FILE* out_;
  Detail detail_;
  FileSummary& summary_;
};

std::string system_text(int error_number) { return std::strerror(error_number); }

}  // namespace

FileSummary check_file(const char* path, std::FILE* out, Detail detail, flowtable::Years years) {
  FileSummary summary;
  Reporter report(path, out, detail, summary);

  // The scanner's buffer is large; one per file keeps the memory constant.
  const auto scanner = std::make_unique<files::records::RecordScanner>();
  scanner->report_findings(&report);
  scanner->table_years(years);
  scanner->keep_record_facts(files::records::RecordScanner::RecordFacts::none);  // the findings count their own
  // Read only, as the run's data stream opens it: a FIFO ends when its writer closes.
  // "-" is standard input, through a copy of its descriptor so that closing the file leaves it open.
  int attached = -1;
  if (std::string_view(path) == "-") {
    attached = runtime::retry_interrupted([] { return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3); });
    if (attached < 0) {
      Finding finding;
      finding.kind = files::records::FindingKind::cannot_open;
      finding.file = path;
      finding.message = "cannot open: " + system_text(errno);
      report.add(finding);
      report.summary_line();
      return summary;
    }
    scanner->attach(attached, path);
  } else if (!scanner->open(path).ok()) {
    report.summary_line();
    return summary;
  }

  using Step = files::records::RecordScanner::Step;
  flowtable::RecordBuffer record;
  runtime::Outcome failure;
  Step step;
  while ((step = scanner->next(record, failure)) != Step::end) {
    if (step == Step::failure && failure.kind() == runtime::FailureKind::system) break;
  }
  // A run reads no line after the end of the data; they are checked all the same.
  if (step == Step::end) (void)scanner->skip_rest();
  if (attached >= 0) ::close(attached);
  const files::records::FindingTally& tally = scanner->findings_tally();
  summary.records = tally.records;
  summary.first_year = tally.first_year;
  summary.last_year = tally.last_year;
  summary.blank_values = tally.blank_values;
  report.summary_line();
  return summary;
}

}  // namespace check
