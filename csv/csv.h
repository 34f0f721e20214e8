// Monthly flow files as CSV, both ways: reading RFC 4180 text (with the
// separators, decimal commas and byte order marks that spreadsheets write)
// into flow records, and writing records as long or wide CSV. Every function
// returns its problems as values; none ends the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "flowtable/flowtable.h"
#include "runtime/runtime.h"

namespace csv {

// ---------------------------------------------------------------- cells

// One problem at a place in a text: 1-based line and byte column (the byte
// order mark not counted).
struct Finding {
  uint64_t line = 0;
  uint64_t column = 0;
  std::string message;
};

struct Cell {
  std::string text;  // unquoted: the bytes as written; quoted: the content, "" read as "
  uint64_t line = 0;
  uint64_t column = 0;  // of the cell's first byte (its opening quote when quoted)
};

struct Row {
  uint64_t line = 0;  // where the row starts
  std::vector<Cell> cells;
};

// Cuts RFC 4180 text into rows of cells. Rows end at LF, CR LF or a lone CR
// outside quotes; a quoted cell may hold separators, quotes written twice
// and line ends. Rows whose cells are all empty or blanks only (an empty
// line, or separators alone) are passed over. The
// text must outlive the reader.
class Reader {
 public:
  enum class Next { row, end, error };

  Reader(std::string_view text, char separator) : text_(text), separator_(separator) {}

  // The next row, the end of the text, or a malformed quote (with the place
  // in `problem`; reading stops there).
  Next next(Row& row, Finding& problem);

 private:
  bool read_quoted(Cell& cell, Finding& problem);
  void end_line();

  std::string_view text_;
  char separator_;
  size_t at_ = 0;
  uint64_t line_ = 1;
  size_t line_start_ = 0;
};

// Writes `text` as one cell: quoted when it holds the separator, a quote,
// CR or LF, or blanks at either end; as written otherwise.
void append_cell(std::string& out, std::string_view text, char separator = ',');

// ---------------------------------------------------------------- flow records

// One year of a flow file, as a run reads it or as import writes it.
struct FlowYear {
  int32_t year = 0;
  float value[flowtable::NMONTHS] = {};
  char flag[flowtable::NMONTHS] = {};   // the byte in the flag column (a blank for none)
  bool blank[flowtable::NMONTHS] = {};  // the value field is blanks only (it reads as 0.0)
};

// ---------------------------------------------------------------- import

enum class Shape { long_form, wide_form };

struct Imported {
  std::vector<FlowYear> years;     // in year order, one per year; meaningful only when `errors` is empty
  std::vector<Finding> errors;     // in text order
  std::vector<Finding> warnings;   // in text order: totals that differ from their months
  std::vector<std::string> files;  // a long table's file names (their bytes), in order of first row
  Shape shape = Shape::long_form;
  char separator = ',';
  bool decimal_comma = false;  // values may be written with a decimal comma (semicolon or tab separator)
};

struct ImportOptions {
  // The file whose rows a long table with a file column gives (by its
  // bytes: file_hex where given, else the file cell without blanks around
  // it); the other files' rows are not read. Unset: the table may hold the
  // rows of one file only.
  std::optional<std::string> file;
  flowtable::Years years;  // the years a row may have: the run's table's (default 1901-2050)
};

// Reads a whole CSV text: a UTF-8 byte order mark is passed over; the
// header names the shape (long: year, month, value and optionally file,
// flag, blank, file_hex; wide: year, the twelve months and optionally a
// total (annual, total or sum), jan_flag ... dec_flag, jan_blank ...
// dec_blank; names in any case, in any order; months by number, or named
// or abbreviated in English, French, German or Spanish) and the separator
// is the one of comma, semicolon, tab and blank (a run of blanks) that
// makes the header such a shape. An empty-named column (a data frame's
// index) is passed over, and so is the first cell of each row of a
// blank-separated table whose first row has one cell more than its header
// (the index column of a data frame printed as text); a data frame with a
// named index printed as text (the index's name alone on the second line)
// is read with that name as its first column's; the blank columns are
// derived and not read. Values: a decimal number (sign, digits with at most
// one point, an optional exponent; unless commas separate, the point may be
// a comma) or inf or nan, converted to binary32 by the data file's field
// conversion; it must fit 7 columns at two decimals, and is kept as that
// field reads back (so the annual total is the one a run adds from the
// file); an empty value is a blank field. A wide table's total is checked
// against the annual total and is a warning where they differ by more than
// 12 x 0.005; it is not written. Years 1901-2050, one row per year and
// month (long) or per year (wide); flags blank, "+", "#" or "*". Every
// problem is one finding naming the cell.
Imported read_flow_csv(std::string_view text, const ImportOptions& options = {});

// The years as a flow file in the answer-row layout (114 columns and CR LF
// each, the annual total of the twelve values as a run adds them), rendered
// by the answer-row rendering; a blank field is written as 7 blanks.
std::string render_flow_file(const std::vector<FlowYear>& years);

// ---------------------------------------------------------------- export

// One record of a data file that a run merges, with its line.
struct ExportedRecord {
  uint64_t line = 0;
  FlowYear record;
};

// A data or answer file read as a run reads it: records up to the end of
// the data, in file order (a year given twice stays twice).
struct DataFile {
  std::vector<ExportedRecord> records;
  std::vector<Finding> notes;  // what a run passes over: lines after the end of the data, lone CRs, other flags
  bool failed = false;         // a run would stop at `failure`: nothing of the file can be exported
  Finding failure;             // line 0: the file itself (cannot be opened or read)
  int level = 0;               // of that failure, as a run ends with it: 4, 8 or 12
};

// One reading of a data file (core::read_input, findings asked for) as the
// export takes it: the records a run merges, the scanner's warnings as
// notes, and the failure a run stops at.
// `years` are the run's table's: a run stops at a record of another year.
DataFile data_file_of(const core::Input& input, const runtime::Outcome& outcome, flowtable::Years years = {});
DataFile read_data_file(const char* path, flowtable::Years years = {});

// The annual total a run adds up for a record's twelve values (blank fields 0.0).
float annual_total(const FlowYear& record);

// The CSV header and rows of one or more files, CR LF line ends. Long: one
// row per month, `file,year,month,value,flag,blank`, and a last column
// `file_hex` when some file name is not UTF-8 (`with_file_hex`); wide: one
// row per record, `year,jan..dec,annual,jan_flag..dec_flag,jan_blank..
// dec_blank`. The text is UTF-8 whatever the names' bytes: in `file` each
// byte of a name that is not part of a well-formed UTF-8 sequence is
// U+FFFD, and `file_hex` holds such a name's bytes whole as lower-case
// hexadecimal (empty for a name that is UTF-8). Values are the shortest
// decimal that reads back to the same binary32; a blank field is an empty
// value with blank 1; a flag a run does not keep is written empty
// (read_data_file notes it).
std::string header(Shape shape, bool with_file_hex = false);
void append_rows(std::string& out, Shape shape, std::string_view file_name, const DataFile& file,
                 bool with_file_hex = false);

// Whether a long export naming this file needs the file_hex column.
bool needs_file_hex(std::string_view file_name);

}  // namespace csv
