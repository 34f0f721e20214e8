// The record scanner: data lines into records through the line reader and
// the record layout, the end-of-data rule, the failures of unreadable lines
// and reads as values, and the facts a run's summary reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files/records/findings_internal.h"
#include "files/records/records.h"

namespace files::records {
namespace {

// Where the dialogue reads (stream 15), and where every other reader does.
constexpr std::string_view READING_STREAM = "reading a monthly flow record, stream 15";
constexpr std::string_view READING = "reading a monthly flow record";
constexpr std::string_view OPENING = "opening a data file";

constexpr int LEGACY_DATA_STREAM = 15;

bool blank_columns(const char* text, size_t length, size_t first, size_t width) {
  for (size_t i = first; i < first + width && i < length; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

runtime::Outcome system_failure(std::string_view operation, int error_number, const std::string& path) {
  runtime::FailureFacts facts;
  facts.kind = runtime::FailureKind::system;
  facts.level = runtime::LegacyLevel::serious;
  facts.location = OPENING;
  facts.file = path;
  facts.operation = operation;
  facts.error_number = error_number;
  return runtime::Outcome(std::move(facts));
}

// A line's findings, out of the reading loop: only a front end that asks
// for findings comes here.
[[gnu::cold, gnu::noinline]] void take_findings(findings::FileFindings& found, const DataLine& line, uint64_t number,
                                                findings::Role role) {
  findings::take_line(found, line, number, role);
}

}  // namespace

void RecordScanner::attach(int fd, std::string_view name, int stream) {
  close();
  reader_.attach(fd);
  name_ = name;
  stream_ = stream;
  line_ = 0;
  ended_ = false;
  facts_ = ScanFacts{};
  start_findings(fd);
}

runtime::Outcome RecordScanner::open(const std::string& path) {
  close();
  // With findings asked for, a file that cannot be read at all is one finding of the file.
  const auto unopened = [&](FindingKind kind, std::string message) {
    if (sink_ == nullptr) return;
    Finding finding;
    finding.kind = kind;
    finding.file = path;
    finding.message = std::move(message);
    sink_->add(finding);
  };
  int fd = runtime::retry_interrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd >= 0 && fd <= STDERR_FILENO) {
    // A standard stream that was closed: the file goes above them.
    const int moved = runtime::retry_interrupted([fd] { return ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); });
    const int error_number = errno;
    ::close(fd);
    errno = error_number;
    fd = moved;
  }
  if (fd < 0) {
    const int error_number = errno;
    unopened(FindingKind::cannot_open, std::string("cannot open: ") + std::strerror(error_number));
    return system_failure("open", error_number, path);
  }
  struct stat attributes;
  if (runtime::retry_interrupted([&] { return ::fstat(fd, &attributes); }) != 0) {
    const int error_number = errno;
    ::close(fd);
    unopened(FindingKind::cannot_open, std::string("cannot open: ") + std::strerror(error_number));
    return system_failure("stat", error_number, path);
  }
  if (S_ISDIR(attributes.st_mode)) {
    ::close(fd);
    unopened(FindingKind::directory, "is a directory: a run cannot read it");
    runtime::FailureFacts facts;
    facts.kind = runtime::FailureKind::directory;
    facts.level = runtime::LegacyLevel::error;
    facts.location = OPENING;
    facts.file = path;
    return runtime::Outcome(std::move(facts));
  }
  owned_name_ = path;
  attach(fd, owned_name_);
  owned_fd_ = fd;
  return {};
}

void RecordScanner::close() {
  if (owned_fd_ >= 0) ::close(owned_fd_);
  owned_fd_ = -1;
}

RecordScanner::Step RecordScanner::take_line(runtime::Outcome& failure) {
  switch (reader_.next(last_)) {
    case LineReader::Next::end:
      if (findings_) [[unlikely]] {
        if (line_ == 0 && !findings_finished_) {
          file_finding(FindingKind::empty_file, FindingSeverity::warning,
                       "the file is empty: a run reads no record from it");
        }
        finish_findings();
      }
      return Step::end;
    case LineReader::Next::error:
      failure = read_failure();
      if (findings_ && !findings_finished_) [[unlikely]] {
        file_finding(FindingKind::cannot_read, FindingSeverity::error,
                     "cannot read after line " + std::to_string(line_) + ": " + std::strerror(reader_.error_number()));
        finish_findings();
      }
      return Step::failure;
    case LineReader::Next::line:
      break;
  }
  ++line_;
  if (last_.lone_cr && last_.skipped > 0) ++facts_.lone_cr_segments;
  return Step::record;
}

RecordScanner::Step RecordScanner::next(flowtable::RecordBuffer& record, runtime::Outcome& failure) {
  if (ended_) return Step::end;
  if (const Step taken = take_line(failure); taken != Step::record) {
    if (taken == Step::end) ended_ = true;
    return taken;
  }
  const DataLine& line = last_;
  const LineProblem problem = parse_record(line.text, line.kept, record);
  if (findings_) [[unlikely]] {
    // An empty line reads as a year-0 record: both end the data.
    const bool end = problem.outcome == FieldOutcome::ok && record.year == 0;
    take_findings(*findings_, line, line_, end ? findings::Role::end_of_data : findings::Role::read);
  }
  if (problem.outcome != FieldOutcome::ok) {
    failure = line_failure(line, problem);
    return Step::failure;
  }
  // An empty line reads as a year-0 record: both end the data.
  if (record.year == 0) {
    ended_ = true;
    facts_.end_line = line_;
    return Step::end;
  }
  if (kept_ == RecordFacts::none) return Step::record;
  if (facts_.records == 0) facts_.first_year = record.year;
  facts_.last_year = record.year;
  ++facts_.records;
  const int32_t year_index = record.year - flowtable::BASE_YEAR;
  if (year_index >= 1 && year_index <= flowtable::NYIDX) facts_.years.set(static_cast<size_t>(year_index - 1));
  if (record.year >= flowtable::LOWEST_YEAR && record.year <= flowtable::HIGHEST_YEAR)
    facts_.all_years.set(static_cast<size_t>(record.year - flowtable::LOWEST_YEAR));
  if (kept_ == RecordFacts::all) count_blanks(line);
  return Step::record;
}

runtime::Outcome RecordScanner::skip_rest() {
  runtime::Outcome failure;
  while (skip_line(failure) == Step::record) {
  }
  return failure;
}

RecordScanner::Step RecordScanner::skip_line(runtime::Outcome& failure) {
  ended_ = true;
  if (findings_ && findings_finished_) return Step::end;  // a separated table: no line is read
  if (const Step taken = take_line(failure); taken != Step::record) return taken;
  const DataLine& line = last_;
  if (findings_) [[unlikely]]
    take_findings(*findings_, line, line_, findings::Role::ignored);
  ++facts_.ignored_lines;
  // A line longer than what is kept of it holds data past the kept part
  // unless that is blank too; such a line is data enough to mention.
  if (!facts_.ignored_data &&
      (!blank_columns(line.text, line.kept, 0, line.kept) || line.length > line.kept || line.lone_cr)) {
    facts_.ignored_data = true;
  }
  return Step::record;
}

void RecordScanner::count_blanks(const DataLine& line) {
  blank_months_ = 0;
  for (int month = 1; month <= flowtable::NMONTHS; ++month) {
    const size_t first = static_cast<size_t>(value_column(month) - 1);
    if (blank_columns(line.text, line.kept, first, VALUE_WIDTH)) {
      ++facts_.blank_fields;
      blank_months_ |= static_cast<uint16_t>(1u << (month - 1));
    }
  }
}

runtime::Outcome RecordScanner::line_failure(const DataLine& line, const LineProblem& problem) const {
  runtime::FailureFacts facts;
  facts.location = stream_ == LEGACY_DATA_STREAM ? READING_STREAM : READING;
  facts.file = name_;
  facts.stream = stream_;
  facts.line = line_;
  facts.column = problem.column;
  facts.width = problem.width;
  facts.record_columns = RECORD_COLUMNS;
  facts.line_text.assign(line.text, line.kept);

  // The field as the reader took it: its columns of the line, blank-filled
  // past the line's end.
  const bool year_field = problem.width == YEAR_WIDTH;
  const int month = year_field ? 0 : month_of_column(problem.column);
  const int field_column = year_field ? YEAR_COLUMN : value_column(month);
  facts.month = month;
  const size_t first = static_cast<size_t>(field_column - 1);
  for (int i = 0; i < problem.width; ++i) {
    facts.field.push_back(first + i < line.kept ? line.text[first + i] : ' ');
  }
  if (!year_field) {
    char year_text[YEAR_WIDTH];
    for (int i = 0; i < YEAR_WIDTH; ++i) {
      const size_t at = static_cast<size_t>(YEAR_COLUMN - 1 + i);
      year_text[i] = at < line.kept ? line.text[at] : ' ';
    }
    int32_t year = 0;
    if (read_integer_field(year_text, YEAR_WIDTH, year).outcome == FieldOutcome::ok) facts.year = year;
  }

  if (problem.outcome == FieldOutcome::invalid_character) {
    facts.kind = runtime::FailureKind::invalid_character;
    facts.level = runtime::LegacyLevel::warning;
  } else {
    facts.kind = runtime::FailureKind::out_of_range;
    facts.level = runtime::LegacyLevel::error;
  }
  return runtime::Outcome(std::move(facts));
}

void RecordScanner::start_findings(int fd) {
  findings_.reset();
  findings_finished_ = false;
  if (sink_ == nullptr) return;
  findings_ = findings::start(*sink_, name_, years_);
  // A regular file whose head is plainly a separated table gets one finding
  // that points to the import, in place of one for every field of every
  // line; read with pread, so that the reading proper still starts at byte 0.
  struct stat attributes;
  if (runtime::retry_interrupted([&] { return ::fstat(fd, &attributes); }) != 0 || !S_ISREG(attributes.st_mode)) return;
  char head[8192];
  const ssize_t got = runtime::retry_interrupted([&] { return ::pread(fd, head, sizeof head, 0); });
  if (got <= 0) return;
  const Separated kind = looks_separated(std::string_view(head, static_cast<size_t>(got)));
  if (kind == Separated::none) return;
  file_finding(FindingKind::separated_table, FindingSeverity::error,
               "this is a " + std::string(separated_name(kind)) +
                   " table, not a data file of fixed columns: convert it with 'qarlent import " + std::string(name_) +
                   " -o FILE.dat'",
               1, 1);
  ended_ = true;
  findings_finished_ = true;
}

void RecordScanner::file_finding(FindingKind kind, FindingSeverity severity, std::string message, uint64_t line,
                                 uint64_t column) {
  Finding finding;
  finding.kind = kind;
  finding.severity = severity;
  finding.file = name_;
  finding.line = line;
  finding.column = column;
  finding.message = std::move(message);
  sink_->add(finding);
}

void RecordScanner::finish_findings() {
  if (findings_finished_) return;
  findings::finish(*findings_);
  findings_finished_ = true;
}

const FindingTally& RecordScanner::findings_tally() const {
  static const FindingTally none;
  return findings_ ? findings::tally(*findings_) : none;
}

runtime::Outcome RecordScanner::read_failure() const {
  runtime::FailureFacts facts;
  facts.kind = runtime::FailureKind::system;
  facts.level = runtime::LegacyLevel::serious;
  facts.location = stream_ == LEGACY_DATA_STREAM ? READING_STREAM : READING;
  facts.file = name_;
  facts.stream = stream_;
  facts.line = line_ + 1;
  facts.operation = "read";
  facts.error_number = reader_.error_number();
  return runtime::Outcome(std::move(facts));
}

}  // namespace files::records
