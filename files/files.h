// Data files and the answer file: how names become files, the two file
// streams (15 reads data files, 16 writes the answer file), the monthly flow
// record layout and its number fields, and the rendering of answer rows and
// of the average report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "flowtable/flowtable.h"

namespace files {

// ---------------------------------------------------------------- names

// A reply text of exactly 50 characters, blank-padded (OUT16, IN15).
inline constexpr int TEXT_LENGTH = 50;
struct Text50 {
  char bytes[TEXT_LENGTH];
};

enum class NameKind { blank, rejected, usable };

// A name formed from a blank-padded text: trailing blanks dropped, leading
// blanks kept. A NUL byte stays in the name (has_nul): such a name names no
// file and never reaches the file system cut short.
struct FileName {
  static constexpr size_t capacity = 255;
  NameKind kind = NameKind::blank;
  char bytes[capacity + 1] = {};  // NUL-terminated copy for system calls
  size_t length = 0;
  bool has_nul = false;
};

// Name forming and the name rule over a blank-padded text of `length`
// characters (50 for OUT16 and IN15, up to 255 for the blank-name prompt).
// Every "/" and "\" is tested: rejected when it is the last character of
// the text, or is followed by "/", or is preceded by a blank.
FileName form_name(const char* text, size_t length);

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

// ---------------------------------------------------------------- record layout

inline constexpr int RECORD_COLUMNS = 105;
inline constexpr int YEAR_COLUMN = 5;  // columns 5-8
inline constexpr int YEAR_WIDTH = 4;
inline constexpr int VALUE_WIDTH = 7;
constexpr int value_column(int month) { return 8 * month + 2; }  // first column, month 1..12
constexpr int flag_column(int month) { return 8 * month + 9; }

// What made a line unreadable, with the 1-based column: of the invalid
// character, or of the first column of the field out of range.
struct LineProblem {
  FieldOutcome outcome = FieldOutcome::ok;
  int column = 0;
  int width = 0;  // width of the field concerned
};

// Reads one data line (terminator excluded) into the record buffer: a line
// shorter than a field reads as if blank-filled; columns after 105 are
// ignored. Stops at the first unreadable field.
LineProblem parse_record(const char* line, size_t length, flowtable::RecordBuffer& record);

// ---------------------------------------------------------------- line cutting

// One line of a data file. `text` holds the first `kept` bytes of the line
// (all of it unless it is longer than LineReader::max_kept); it stays valid
// until the next call of next().
struct DataLine {
  const char* text = nullptr;
  size_t kept = 0;
  uint64_t length = 0;   // whole length of the line, terminator excluded
  bool lone_cr = false;  // ended at a CR with no LF after it: the rest of that physical line was skipped
  uint64_t skipped = 0;  // bytes skipped after a lone CR, the LF included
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
  size_t begin_ = 0;        // first byte not yet taken
  size_t last_length_ = 0;  // of the last line found whole in the buffer
  bool wide_ = false;       // the line-end scan may use 256-bit vectors
  size_t end_ = 0;          // one past the last byte read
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

// ---------------------------------------------------------------- the two streams

inline constexpr int DATA_STREAM = 15;
inline constexpr int ANSWER_STREAM = 16;

// Existence check of a data file name: true when the name has attributes (a
// file or a directory). A blank name, a name with a NUL byte and a name the
// system refuses are false. A name that breaks the name rule ends the run
// (error).
bool exists(const Text50& name);

// Data file opening: the stricter lookup (a name ending with "/" is refused)
// and stream 15 marked connected. Nothing is read yet. False when the lookup
// finds nothing.
bool open_data_file(const Text50& name);

// Reads the next monthly flow record on stream 15 into the record buffer.
// The first call opens the file (read only). True for a record, false at the
// end of the file (the buffer then keeps its content). An unreadable line, a
// directory or a failed system operation ends the run.
bool read_record(flowtable::RecordBuffer& record);

// Data file closing: closes the system file if it was opened; stream 15 is
// free for the next data file.
void close_data_file();

// Writes `prompt` to standard output outside the line discipline, reads one
// line of at most `capacity` characters from standard input into `buffer`
// (cut at its line end) and returns its length. Supplied by the console;
// the end of console input ends the run there.
using AskName = size_t (*)(std::string_view prompt, char* buffer, size_t capacity);

// Answer file opening: forms the name (a blank one is asked for through
// `ask` until a usable name comes), creates an absent answer file at once,
// empty, and marks stream 16 connected. Every failure ends the run.
void open_answer_file(const Text50& name, AskName ask);

// Appends one answer row (114 columns and CR LF) to stream 16 through its
// 8192-byte write buffer. The first row opens the file, writing from byte 0.
void write_answer_row(const flowtable::YearRow& row);

// End-of-run closing of both streams: write out, cut a longer answer file
// right after the last byte written, close. A stream that never transferred
// is left alone. Registered with the runtime as the ending's first step at
// the first opening.
void close_streams_at_end();

// ---------------------------------------------------------------- rendering

// Integer field of `width` bytes: right-aligned, asterisks when too wide.
// Writes exactly `width` bytes, no terminator.
void render_integer(int32_t value, int width, char* out);

// Fixed-decimal field of `width` bytes with `decimals` decimals, rounded by
// the legacy digit rules (ties to an even last digit where the digit test
// sees them). Zero has no sign; NaN and Inf are left-aligned with their
// sign; asterisks when too wide. Writes exactly `width` bytes. `decimals`
// is 0 to 50 (2 in this program); any other count gives asterisks.
void render_fixed(float value, int width, int decimals, char* out);

inline constexpr int ANSWER_ROW_BYTES = 116;  // 114 columns, CR, LF
void format_answer_row(const flowtable::YearRow& row, char (&out)[ANSWER_ROW_BYTES]);

inline constexpr int AVERAGE_LINE_COLUMNS = 48;
// Line 4 of the average report, as formed (its first blank is the line-control character).
void format_average_line(int32_t nyears, float average, char (&out)[AVERAGE_LINE_COLUMNS]);

// The console's two line writes, through which the report is written.
struct ReportLines {
  void (*inner)(std::string_view line);
  void (*closing)(std::string_view line);
};

// The six lines of the average report: five inner lines, one closing line.
void write_average_report(int32_t nyears, float average, const ReportLines& console);

}  // namespace files
