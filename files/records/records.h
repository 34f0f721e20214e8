// Monthly flow records: the number fields (integer and fixed-decimal, as
// data lines and number replies write them), the record layout and its
// parsing, and the cutting of a data file's bytes into lines.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "files/records/layout.h"
#include "flowtable/flowtable.h"
#include "runtime/runtime.h"

namespace files::records {

// ---------------------------------------------------------------- number fields

enum class FieldOutcome : uint8_t { ok, invalid_character, out_of_range };

struct FieldResult {
  FieldOutcome outcome = FieldOutcome::ok;
  int bad_offset = -1;     // offset in the field of the invalid character
  bool too_small = false;  // a nonzero value below the binary32 range, stored as 0.0
};

// Integer field (the year of a data line, the repeat count of a reply).
// Stores the value only when the outcome is ok.
FieldResult read_integer_field(const char* text, size_t width, int32_t& value);

// Fixed-decimal field: `implied_decimals` is 2 in data lines (a mantissa
// written without a point is hundredths) and 0 in number replies. Stores the
// binary32 value only when the outcome is ok.
FieldResult read_fixed_field(const char* text, size_t width, int implied_decimals, float& value);

// The free-form number of a reply line (the factor): blanks and tabs before
// it pass over; the value ends at a blank, a tab, a comma, a slash or the
// end of the line, and what follows is never read. A comma or a slash
// first, or a repeat form "r*" without its value, is a null value (the
// variable keeps its own); "r*v" is v (r an integer of at least 1).
// A blank line holds no value yet: the reply goes on in the next line.
enum class NumberReply : uint8_t { value, null_value, blank, unreadable };
NumberReply read_number_reply(std::string_view line, float& value);

// ---------------------------------------------------------------- record layout

// The columns and widths are named in layout.h.

// What made a line unreadable, with the 1-based column: of the invalid
// character, or of the first column of the field out of range.
struct LineProblem {
  FieldOutcome outcome = FieldOutcome::ok;
  int column = 0;
  int width = 0;  // width of the field concerned
};

// Reads one data line (terminator excluded) into the record buffer: a line
// shorter than a field reads as if blank-filled; columns after
// RECORD_COLUMNS are ignored. Stops at the first unreadable field.
LineProblem parse_record(const char* line, size_t length, flowtable::RecordBuffer& record);

// ---------------------------------------------------------------- separated tables

enum class Separated { none, comma, semicolon, tab, blank };

// Whether the first lines of a file (`head`, a few kilobytes) are plainly a
// separated table rather than fixed-column data lines: the same separator
// on most of its non-empty lines (the last line may be cut short), where
// only lines that a run cannot read as records of 1901-2050 count; or
// blank-separated columns under a header of names, as a data frame prints
// itself.
Separated looks_separated(std::string_view head);
std::string_view separated_name(Separated kind);  // "comma-separated (CSV)", ...

// ---------------------------------------------------------------- line cutting

// One line of a data file. `text` holds the first `kept` bytes of the line
// (all of it unless it is longer than LineReader::max_kept); it stays valid
// until the next call of next().
struct DataLine {
  const char* text = nullptr;
  size_t kept = 0;
  uint64_t length = 0;   // whole length of the line, terminator excluded
  uint64_t skipped = 0;  // bytes skipped after a lone CR, the LF included
  // Of the skipped bytes: the pieces between CRs that hold a byte other than
  // a blank (the records a run never reads), and whether the skip ran to the
  // end of the file with no LF (line ends that are CR only).
  uint64_t skipped_pieces = 0;
  bool skipped_to_end = false;
  bool lone_cr = false;  // ended at a CR with no LF after it: the rest of that physical line was skipped
  // (The fields that are 0 for most lines lie together, cleared in few stores.)
};

// Cuts the bytes of an open file into lines (ended by CR or LF) through one
// fixed buffer, with large reads: no allocation and no system call per line.
class LineReader {
 public:
  static constexpr size_t buffer_size = 256 * 1024;
  static constexpr size_t max_kept = 4096;
  enum class Next { line, end, error };

  void attach(int fd);
  // A line, the end of the file (no byte left), or a failed read with its
  // error number in error_number().
  Next next(DataLine& line);
  int error_number() const { return error_number_; }

  // Every byte read from the file goes to `observer` as it is read, in
  // order (for a checksum of what was read); nullptr for none, the default.
  // Kept across attach().
  using ByteObserver = void (*)(void* context, const char* bytes, size_t count);
  void observe_bytes(ByteObserver observer, void* context) {
    observer_ = observer;
    observer_context_ = context;
  }

 private:
  static constexpr size_t none = static_cast<size_t>(-1);
  bool fill();
  void compact();
  void restart();
  size_t first_line_end(size_t from) const;
  bool same_length_line(size_t length, size_t& after) const;
  size_t find(char byte, size_t& next, size_t& scanned);
  size_t line_end();
  void keep(DataLine& line, size_t from, size_t to);
  bool byte_ahead(DataLine& line);
  Next next_by_parts(DataLine& line);

  int fd_ = -1;
  int error_number_ = 0;
  ByteObserver observer_ = nullptr;
  void* observer_context_ = nullptr;
  size_t begin_ = 0;                                          // first byte not yet taken
  size_t last_length_ = 0;                                    // of the last line found whole in the buffer
  bool (*free_of_line_ends_)(const char*, size_t) = nullptr;  // the fast path's line-end scan, if any
  size_t end_ = 0;                                            // one past the last byte read
  bool eof_ = false;
  // The next CR and LF at or after begin_ (none: not up to the scanned mark),
  // so that no byte is searched twice for the same terminator.
  size_t next_cr_ = none;
  size_t scanned_cr_ = 0;
  size_t next_lf_ = none;
  size_t scanned_lf_ = 0;
  char buffer_[buffer_size];
  char kept_[max_kept];
};

// ---------------------------------------------------------------- findings

// What is wrong with a data file, found while it is read, for a front end
// that reports problems before a run. Errors are what would end a run, or
// make it drop or misread data without a word; warnings what a run passes
// over silently and may be meant.
enum class FindingSeverity : uint8_t { warning, error };

enum class FindingKind : uint8_t {
  // A field of a line.
  invalid_character,        // in the year or a value
  out_of_range,             // a year or a value beyond its range
  year_outside_table,       // a year other than 0 outside 1901-2050
  one_column_off,           // a value written one column off, a digit in a column a run does not read as one
  minus_after_digits,       // "12.50-": read as positive
  no_digit,                 // "-", ".", "E5": read as 0.0
  too_small,                // a nonzero value below the binary32 range: read as 0.0
  not_a_number,             // NaN
  infinite,                 // Inf
  too_wide_for_answer_row,  // written as asterisks in an answer row
  odd_flag,                 // a flag other than blank, "+", "#" and "*"
  asterisks,                // an answer row's too-wide value (one finding for the file)
  // A line.
  blank_values,           // value fields of blanks alone, read as 0.0
  repeated_year,          // a year given again in the same file: the records are added
  end_record_holds_data,  // a year-0 record with values or flags
  lone_cr,                // a CR without LF, a run skipping what follows on its physical line
  // The file.
  lines_after_end,  // records after the line that ends the data
  missing_years,    // years missing between the first and the last
  cr_line_ends,     // every line end a CR alone
  shifted_lines,    // lines whose fields all stand one column off
  separated_table,  // a table of separated cells, not fixed columns
  empty_file,       // no byte at all
  cannot_open,      // the file cannot be opened
  directory,        // a directory
  cannot_read,      // a read failed
};

struct Finding {
  FindingKind kind = FindingKind::invalid_character;
  FindingSeverity severity = FindingSeverity::error;
  std::string_view file;  // valid during the call that hands the finding over
  uint64_t line = 0;      // 1-based; 0 for a problem of the whole file
  uint64_t column = 0;    // 1-based, in bytes; 0 for a problem of the whole file
  int month = 0;          // 1..12 where a month's value or flag is concerned
  std::string message;    // what is wrong, and what a run does with it
};

// Where a reader hands its findings, one at a time, in the order found.
class FindingSink {
 public:
  virtual void add(const Finding& finding) = 0;

 protected:
  ~FindingSink() = default;
};

// What the records a run would merge add up to, for a summary: records of
// 1901-2050 before the end of the data (0 and 0 for the years when none).
struct FindingTally {
  int64_t records = 0;
  int32_t first_year = 0;
  int32_t last_year = 0;
  int64_t blank_values = 0;  // their value fields of blanks alone, read as 0.0
};

namespace findings {
class FileFindings;
struct FileFindingsDeleter {
  void operator()(FileFindings* findings) const;
};
}  // namespace findings

// ---------------------------------------------------------------- the record scanner

// What a scan learned about one data file, for a run's summary.
struct ScanFacts {
  uint64_t records = 0;    // records read before the end of the data
  int32_t first_year = 0;  // the years of the first and the last record read (0: none)
  int32_t last_year = 0;
  uint64_t end_line = 0;          // the empty line or year-0 record that ended the data (0: the end of the file did)
  uint64_t ignored_lines = 0;     // lines after the end of the data (counted by skip_rest())
  bool ignored_data = false;      // one of them holds a byte other than a blank
  uint64_t lone_cr_segments = 0;  // lines ended by a lone CR whose physical line went on: that rest was skipped
  uint64_t blank_fields = 0;      // value fields of the records read that were blank, read as 0.0
  std::bitset<flowtable::NYIDX> years;  // the years 1901-2050 of the records read (bit year - 1901)
  // Every four-digit year of the records read (bit year - LOWEST_YEAR), for
  // a table of other years.
  std::bitset<flowtable::HIGHEST_YEAR - flowtable::LOWEST_YEAR + 1> all_years;
};

// The one reader of data files: the record layout, line by line, and the
// rule that the data end at the end of the file, at an empty line or at a
// record whose year is 0. Every reader of data files (the dialogue, the
// checker, the front ends) reads through it.
class RecordScanner {
 public:
  enum class Step { record, end, failure };

  RecordScanner() = default;
  RecordScanner(const RecordScanner&) = delete;
  RecordScanner& operator=(const RecordScanner&) = delete;
  ~RecordScanner() { close(); }

  // Reads the open file `fd` (not owned) from its current position. `name`
  // names the file in failures and must outlive the scan; `stream` is the
  // legacy stream number of those failures (0 for none).
  void attach(int fd, std::string_view name, int stream = 0);

  // Opens `path` read only (never creating it, never at descriptors 0-2)
  // and attaches it; the scanner closes it again. A directory or a failed
  // system operation is the failure returned.
  runtime::Outcome open(const std::string& path);

  // The next record into `record` (Step::record, line_number() tells its
  // line), the end of the data (Step::end, and every later call), or a
  // failure in `failure`: an unreadable line (the record buffer keeps its
  // content) or a failed read.
  Step next(flowtable::RecordBuffer& record, runtime::Outcome& failure);

  // After the end of the data: reads the rest of the file and counts its
  // lines in the facts. A failed read is returned.
  runtime::Outcome skip_rest();

  // After the end of the data: reads one more line and counts it as
  // skip_rest() does: Step::record when there was one (last_line() holds
  // it), Step::end at the end of the file, or a failed read in `failure`.
  Step skip_line(runtime::Outcome& failure);

  // Closes the file open() opened; nothing for an attached one.
  void close();

  // Every byte read goes to `observer` too (LineReader::observe_bytes).
  void observe_bytes(LineReader::ByteObserver observer, void* context) { reader_.observe_bytes(observer, context); }

  // The 1-based number of the last line read (0 before the first).
  uint64_t line_number() const { return line_; }
  std::string_view name() const { return name_; }
  const ScanFacts& facts() const { return facts_; }

  // What the facts keep of each record: everything (the default), all but
  // the blank fields, or nothing (records, years and blank fields stay 0;
  // the dialogue needs no summary). The lines are counted in every case.
  enum class RecordFacts { all, without_blank_fields, none };
  void keep_record_facts(RecordFacts kept) { kept_ = kept; }

  // Findings: every problem of the file handed to `sink` while the scanner
  // reads it (open() and attach() included), those of the whole file when
  // it reaches the file's end (skip_rest() after the end of the data); null,
  // the default, asks for none, and then nothing is formed or allocated.
  // Set before open() or attach(); `sink` must outlive the scan.
  void report_findings(FindingSink* sink) { sink_ = sink; }
  // The years of the run's table, which the findings check records against
  // (default 1901-2050). Set before open() or attach().
  void table_years(flowtable::Years years) { years_ = years; }
  // With findings asked for: the records a run would merge, so far.
  const FindingTally& findings_tally() const;

  // The last line next() or skip_line() read, valid until the next call;
  // and of the last record, the months whose value field was blank (bit m-1
  // for month m), while all the record facts are kept.
  const DataLine& last_line() const { return last_; }
  uint16_t blank_months() const { return blank_months_; }

 private:
  // The next line into last_, counted (Step::record), the end of the file,
  // or a failed read in `failure`.
  Step take_line(runtime::Outcome& failure);
  runtime::Outcome line_failure(const DataLine& line, const LineProblem& problem) const;
  runtime::Outcome read_failure() const;
  void count_blanks(const DataLine& line);
  void start_findings(int fd);
  void file_finding(FindingKind kind, FindingSeverity severity, std::string message, uint64_t line = 0,
                    uint64_t column = 0);
  void finish_findings();

  LineReader reader_;
  std::string_view name_;
  std::string owned_name_;
  int stream_ = 0;
  int owned_fd_ = -1;
  uint64_t line_ = 0;
  bool ended_ = false;
  RecordFacts kept_ = RecordFacts::all;
  ScanFacts facts_;
  DataLine last_;
  uint16_t blank_months_ = 0;
  FindingSink* sink_ = nullptr;
  flowtable::Years years_;
  std::unique_ptr<findings::FileFindings, findings::FileFindingsDeleter> findings_;  // while findings are asked for
  bool findings_finished_ = false;
};

}  // namespace files::records
