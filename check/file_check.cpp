// One data file checked from its first line to its last, as the run's record
// scanner takes it (the records, the line that ends the data, the lines a
// run ignores after it): the line findings in line order, then what only the
// whole file shows (where the data ends, asterisks, missing years), then the
// summary line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "check/check.h"
#include "check/wording.h"
#include "files/records/records.h"
#include "runtime/runtime.h"

namespace check {

namespace {

using wording::counted;

using flowtable::FIRST_YEAR;

// Writes findings in the form that editors and build tools read, and counts them.
class Reporter {
 public:
  Reporter(const char* path, std::FILE* out, Detail detail, FileSummary& summary)
      : path_(path), out_(out), detail_(detail), summary_(summary) {}

  void at(uint64_t line, uint64_t column, Kind kind, std::string_view message) {
    if (!count(kind)) return;
    write(std::string(path_) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + word(kind) + ": " +
          std::string(message));
  }

  void file(Kind kind, std::string_view message) {
    if (!count(kind)) return;
    write(std::string(path_) + ": " + word(kind) + ": " + std::string(message));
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
  static const char* word(Kind kind) { return kind == Kind::error ? "error" : "warning"; }

  // Counts the finding; true when it is to be shown.
  bool count(Kind kind) {
    if (kind == Kind::error) {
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

// "January", "March-May, July": the months whose bits are set in `months`.
std::string month_list(uint16_t months) {
  std::string list;
  for (int month = 1; month <= flowtable::NMONTHS; ++month) {
    if ((months & (1u << (month - 1))) == 0) continue;
    int last = month;
    while (last < flowtable::NMONTHS && (months & (1u << last)) != 0) ++last;
    if (!list.empty()) list += ", ";
    list += wording::month_name(month);
    if (last > month) list += std::string(last == month + 1 ? ", " : "-") + std::string(wording::month_name(last));
    month = last;
  }
  return list;
}

// What the lines of one file add up to, line after line.
class FileCheck {
 public:
  explicit FileCheck(Reporter& report, FileSummary& summary) : report_(report), summary_(summary) {}

  // How the run's record scanner took a line.
  enum class Role { read, end_of_data, ignored };

  // Line `number` of the file, as the scanner cut it and took it.
  void line(const files::records::DataLine& line, uint64_t number, Role role) {
    line_number_ = number;
    const LineReading reading = read_line(line.text, line.kept);
    const bool unread = role == Role::ignored;  // a run stopped reading before this line
    if (role == Role::read && has_error(reading)) {
      // A line whose fields all stand one column off is one problem, not one for each field.
      if (const Shift shift = shift_of(line); shift != Shift::none) {
        Shifted& lines = shifted_[shift == Shift::right ? 0 : 1];
        if (lines.count++ == 0) lines.first_line = line_number_;
        if (line.lone_cr) lone_cr(line, unread);
        return;
      }
    }
    for (const FieldFinding& finding : reading.findings) {
      if (finding.asterisks) {
        // One finding for the whole file, at the first of them.
        if (asterisk_fields_++ == 0) {
          asterisk_line_ = line_number_;
          asterisk_column_ = finding.column;
          asterisk_message_ = finding.message;
        }
        if (asterisk_last_line_ != line_number_) ++asterisk_lines_;
        asterisk_last_line_ = line_number_;
      } else if (unread) {
        // A run never sees it, so it cannot end the run; shown so that nothing is hidden.
        report_.at(line_number_, finding.column, Kind::warning, finding.message + UNREAD);
      } else {
        report_.at(line_number_, finding.column, finding.kind, finding.message);
      }
    }
    if (line.lone_cr) lone_cr(line, unread);
    if (unread) {
      ++lines_after_end_;
      // Another end record changes nothing; any other line is data a run loses.
      if (!reading.end_of_data) lines_after_end_matter_ = true;
    } else if (role == Role::end_of_data) {
      end_of_data(line, reading);
    } else if (reading.in_table) {
      record(reading);
    }
  }

  // After the last line: the findings that need the whole file.
  void finish() {
    for (int side = 0; side < 2; ++side) {
      const Shifted& lines = shifted_[side];
      if (lines.count == 0) continue;
      report_.at(lines.first_line, 1, Kind::error,
                 std::string("the fields stand one column to the ") + (side == 0 ? "right" : "left") +
                     " of their columns on " + counted(lines.count, "line", "lines") +
                     ": a run misreads every field of " + (lines.count == 1 ? "it" : "them"));
    }
    if (end_line_ != 0 && lines_after_end_matter_) {
      report_.at(end_line_, end_column_, Kind::error,
                 end_what_ + " ends the data: a run ignores the " +
                     (lines_after_end_ == 1 ? std::string("line") : counted(lines_after_end_, "line", "lines")) +
                     " after it");
    }
    if (asterisk_fields_ > 0) {
      report_.at(asterisk_line_, asterisk_column_, Kind::error,
                 asterisk_message_ + ": an answer row whose value was too wide for its columns; a run cannot read " +
                     "this file back (" + counted(asterisk_fields_, "field", "fields") + " of asterisks on " +
                     counted(asterisk_lines_, "line", "lines") + ")");
    }
    report_gaps();
  }

 private:
  static constexpr const char* UNREAD = " (a run does not read this line)";

  enum class Shift { none, right, left };

  static bool has_error(const LineReading& reading) {
    for (const FieldFinding& finding : reading.findings) {
      if (finding.kind == Kind::error) return true;
    }
    return false;
  }

  // A record of the table without an error, when read as the run reads it.
  static bool clean_record(const char* text, size_t length) {
    const LineReading reading = read_line(text, length);
    return reading.readable && reading.in_table && !has_error(reading);
  }

  // Whether the line reads as a clean record once moved one column left
  // (its first column blank) or right.
  static Shift shift_of(const files::records::DataLine& line) {
    if (line.kept > 0 && line.text[0] == ' ' && clean_record(line.text + 1, line.kept - 1)) return Shift::right;
    const std::string moved = " " + std::string(line.text, line.kept);
    return clean_record(moved.data(), moved.size()) ? Shift::left : Shift::none;
  }

  void lone_cr(const files::records::DataLine& line, bool unread) {
    const uint64_t column = line.length + 1;
    const uint64_t lost = line.skipped_pieces;
    const std::string lines_after =
        lost == 1 ? std::string("the line after it") : "the " + counted(lost, "line", "lines") + " after it";
    if (line_number_ == 1 && line.skipped_to_end && lost > 0) {
      // Not a lone CR here and there: every line end of the file is a CR.
      report_.at(line_number_, column, Kind::error,
                 "the line ends are CR alone (no LF): a run reads this first line only and skips " + lines_after);
    } else if (lost > 0) {
      report_.at(line_number_, column, unread ? Kind::warning : Kind::error,
                 "lone CR (no LF after it): a run skips the rest of this physical line, " + lines_after +
                     (line.skipped_to_end ? " to the end of the file" : " up to the next LF") + (unread ? UNREAD : ""));
    } else if (line.skipped > 0) {
      report_.at(line_number_, column, Kind::warning,
                 "lone CR (no LF after it): a run skips the next " + counted(line.skipped, "byte", "bytes") +
                     ", blanks and line ends only" + (unread ? UNREAD : ""));
    }
  }

  void end_of_data(const files::records::DataLine& line, const LineReading& reading) {
    // A year-0 record ends the file for the run, as an empty line does.
    end_line_ = line_number_;
    bool blank = true;
    for (size_t i = 0; i < line.kept; ++i) blank = blank && line.text[i] == ' ';
    if (line.length == 0) {
      end_what_ = "empty line";
      end_column_ = 1;
    } else if (blank && line.kept == line.length) {
      end_what_ = "blank line";
      end_column_ = 1;
    } else {
      end_what_ = "year 0";
      end_column_ = files::records::YEAR_COLUMN;
    }
    if (reading.holds_data) {
      report_.at(line_number_, end_column_, Kind::error,
                 end_what_ + " ends the data: a run does not add the values and flags of this line");
    }
  }

  void record(const LineReading& reading) {
    const int32_t year = reading.record.IYEAR;
    ++summary_.records;
    if (reading.blank_values != 0) {
      const int blanks = std::popcount(reading.blank_values);
      summary_.blank_values += blanks;
      report_.at(line_number_, files::records::value_column(std::countr_zero(reading.blank_values) + 1), Kind::warning,
                 (blanks == flowtable::NMONTHS ? std::string("all 12 values are blank")
                                               : "the " + month_list(reading.blank_values) +
                                                     (blanks == 1 ? " value is blank" : " values are blank")) +
                     ": a run reads " + (blanks == 1 ? "it" : "them") + " as 0.0");
    }
    uint64_t& first = first_line_[year - FIRST_YEAR];
    if (first != 0) {
      report_.at(line_number_, files::records::YEAR_COLUMN, Kind::warning,
                 "year " + std::to_string(year) + " is already on line " + std::to_string(first) +
                     ": a run adds the two records");
      return;
    }
    first = line_number_;
    if (summary_.first_year == 0 || year < summary_.first_year) summary_.first_year = year;
    if (year > summary_.last_year) summary_.last_year = year;
  }

  // One warning per run of missing years, placed at the first line of the year after it.
  void report_gaps() {
    if (summary_.records == 0) return;
    int32_t year = summary_.first_year;
    while (year < summary_.last_year) {
      if (first_line_[year - FIRST_YEAR] != 0) {
        ++year;
        continue;
      }
      const int32_t gap_start = year;
      while (first_line_[year - FIRST_YEAR] == 0) ++year;
      const std::string message = gap_start == year - 1
                                      ? "year " + std::to_string(gap_start) + " missing: a run writes a zero row for it"
                                      : "years " + std::to_string(gap_start) + "-" + std::to_string(year - 1) +
                                            " missing: a run writes zero rows for them";
      report_.at(first_line_[year - FIRST_YEAR], files::records::YEAR_COLUMN, Kind::warning, message);
    }
  }

  Reporter& report_;
  FileSummary& summary_;
  uint64_t line_number_ = 0;
  // The lines whose fields stand one column to the right, and to the left.
  struct Shifted {
    int64_t count = 0;
    uint64_t first_line = 0;
  };
  Shifted shifted_[2];
  uint64_t end_line_ = 0;  // the line where the data ends for a run; 0 while it goes on
  int end_column_ = 0;
  std::string end_what_;
  uint64_t lines_after_end_ = 0;
  bool lines_after_end_matter_ = false;
  // The fields of asterisks: how many, on how many lines, and the first.
  int64_t asterisk_fields_ = 0;
  int64_t asterisk_lines_ = 0;
  uint64_t asterisk_last_line_ = 0;
  uint64_t asterisk_line_ = 0;
  int asterisk_column_ = 0;
  std::string asterisk_message_;
  uint64_t first_line_[flowtable::NYIDX] = {};  // by year index - 1: the first line of that year, 0 for none
};

std::string system_text(int error_number) { return std::strerror(error_number); }

// A regular file whose head is plainly a separated table gets one finding
// that points to the import, in place of one for every field of every line.
// Read with pread, so the check proper still starts at byte 0.
bool separated_table(int fd, const struct stat& status, const char* path, Reporter& report) {
  if (!S_ISREG(status.st_mode)) return false;
  char head[8192];
  const ssize_t got = runtime::retry_interrupted([&] { return ::pread(fd, head, sizeof head, 0); });
  if (got <= 0) return false;
  const files::records::Separated kind =
      files::records::looks_separated(std::string_view(head, static_cast<size_t>(got)));
  if (kind == files::records::Separated::none) return false;
  report.at(1, 1, Kind::error,
            "this is a " + std::string(files::records::separated_name(kind)) +
                " table, not a data file of fixed columns: convert it with 'qarlent import " + path + " -o FILE.dat'");
  return true;
}

}  // namespace

FileSummary check_file(const char* path, std::FILE* out, Detail detail) {
  FileSummary summary;
  Reporter report(path, out, detail, summary);

  // Read only, as the run's data stream opens it: a FIFO ends when its writer closes.
  // "-" is standard input, through a copy of its descriptor so that closing the file leaves it open.
  const bool standard_input = std::string_view(path) == "-";
  const int fd = standard_input
                     ? runtime::retry_interrupted([] { return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3); })
                     : runtime::retry_interrupted([&] { return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) {
    report.file(Kind::error, "cannot open: " + system_text(errno));
    report.summary_line();
    return summary;
  }
  struct stat status = {};  // none known when fstat fails: the reading says why
  if (runtime::retry_interrupted([&] { return ::fstat(fd, &status); }) == 0 && S_ISDIR(status.st_mode)) {
    report.file(Kind::error, "is a directory: a run cannot read it");
    ::close(fd);
    report.summary_line();
    return summary;
  }
  if (separated_table(fd, status, path, report)) {
    ::close(fd);
    report.summary_line();
    return summary;
  }

  // The scanner's buffer is large; one per file keeps the memory constant.
  const auto scanner = std::make_unique<files::records::RecordScanner>();
  scanner->attach(fd, path);
  scanner->keep_record_facts(
      files::records::RecordScanner::RecordFacts::without_blank_fields);  // counted here, by month, for the records a
                                                                          // run merges
  FileCheck file(report, summary);
  using Step = files::records::RecordScanner::Step;
  flowtable::RecordBuffer record;
  runtime::Outcome failure;
  for (Step step = scanner->next(record, failure);; step = scanner->next(record, failure)) {
    if (step == Step::failure && failure.kind() == runtime::FailureKind::system) break;
    if (step == Step::end) {
      if (scanner->facts().end_line == 0) break;  // the end of the file
      file.line(scanner->last_line(), scanner->line_number(), FileCheck::Role::end_of_data);
      // A run reads no further line; they are checked all the same.
      while ((step = scanner->skip_line(failure)) == Step::record) {
        file.line(scanner->last_line(), scanner->line_number(), FileCheck::Role::ignored);
      }
      break;
    }
    // A record, or a line that would end the run: each field checked.
    file.line(scanner->last_line(), scanner->line_number(), FileCheck::Role::read);
  }
  if (!failure.ok() && failure.kind() == runtime::FailureKind::system) {
    report.file(Kind::error, "cannot read after line " + std::to_string(scanner->line_number()) + ": " +
                                 system_text(failure.facts().error_number));
  }
  if (failure.ok() && scanner->line_number() == 0)
    report.file(Kind::warning, "the file is empty: a run reads no record from it");
  ::close(fd);
  file.finish();
  report.summary_line();
  return summary;
}

}  // namespace check
