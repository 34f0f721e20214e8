// The combination as a value: an answer target, an ordered list of data
// sources each with its factor, and the zeroing choice; run step by step
// (the dialogue merges each data file right after its factor reply, from the
// record scanner) or in one call that reads each input once and hands back
// the rows, the report figures and each source's reading. Failures come back
// as outcomes; nothing here ends the process or opens the answer file.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/records/records.h"
#include "flowtable/flowtable.h"
#include "runtime/runtime.h"

namespace core {

// One data file and the factor its values are multiplied by, month by month
// (month m is element m-1). With days_in_month each month's factor is first
// multiplied by the number of days of that month in the record's year (leap
// years included), one binary32 product, and that product is the factor.
struct Source {
  std::string path;  // any length
  std::array<float, flowtable::NMONTHS> factor{};
  bool days_in_month = false;
};

// A source whose twelve factors are one factor: bit for bit the dialogue's
// single-factor merge.
Source single_factor(std::string path, float factor);

// The years whose rows a run builds, FIRST to LAST: a year no source holds
// is a row of zeros, a year outside is left out (its records merged all the
// same). 0 and 0, the default, is the dialogue's rule: from the earliest to
// the latest year merged.
struct Period {
  int32_t first = 0;
  int32_t last = 0;
  bool chosen() const { return first != 0; }
};

struct Combination {
  std::string answer;  // where a front end writes the rows; the core never opens it
  std::vector<Source> sources;
  bool zero_negatives = false;
  Period period;           // the rows built (default: the years merged)
  flowtable::Years years;  // the years of the run's table (default: the dialogue's 1901-2050)
};

// The number of days of `month` (1..12) in `year`, by the Gregorian rule.
int days_in_month(int month, int32_t year);

// ---------------------------------------------------------------- inputs

// One record as an input keeps it: the record, its line, and the months
// whose value field was blank (bit m-1 for month m).
struct KeptRecord {
  flowtable::RecordBuffer record;
  uint64_t line = 0;
  uint16_t blank_months = 0;
};

// One finding of the record scanner, kept (files::records::Finding without
// its borrowed file name).
struct InputFinding {
  files::records::FindingKind kind = files::records::FindingKind::invalid_character;
  files::records::FindingSeverity severity = files::records::FindingSeverity::error;
  uint64_t line = 0;  // 0: of the whole file
  uint64_t column = 0;
  int month = 0;
  std::string message;
};

// A data file read once and kept: its records up to the end of its data (or
// up to and with the first record whose year the table cannot hold, which
// the merge then refuses), and the scanner's reading facts. Every front end
// reads each input once and merges, draws or reports from this.
struct Input {
  std::string name;  // as failures name the file: the path it was read by
  std::vector<KeptRecord> records;
  files::records::ScanFacts facts;
  // What was read, with ReadOptions::checksum: the bytes, the file's
  // modification time (seconds since 1970-01-01 UTC) and the SHA-256 of the
  // bytes, 64 lowercase hexadecimal digits.
  uint64_t size = 0;
  int64_t modified = 0;
  std::string sha256;
  // With ReadOptions::findings: every problem of the file the record scanner
  // found, in the order found (the whole file read, past a line a run stops at).
  std::vector<InputFinding> findings;
};

struct ReadOptions {
  bool checksum = false;  // size, modification time and SHA-256 of the bytes read
  bool findings = false;  // the scanner's findings, the whole file read for them
  // The years of the run's table: a record of another year ends the
  // reading (the merge refuses it), and the findings report it.
  flowtable::Years years;
};

// Reads the data file `path` whole through the record scanner into `input`.
// A failure (a file that cannot be opened or read, a directory, an
// unreadable line) is returned with the file's name and line.
runtime::Outcome read_input(const std::string& path, Input& input, const ReadOptions& options = {});

// The kept records of an input, read again in order as a source of records.
class InputRecords {
 public:
  explicit InputRecords(const Input& input) : input_(input) {}
  files::records::RecordScanner::Step next(flowtable::RecordBuffer& record, runtime::Outcome& failure);
  uint64_t line_number() const { return line_; }
  std::string_view name() const { return input_.name; }
  // The blank months of the record next() returned last.
  uint16_t blank_months() const { return blank_months_; }

 private:
  const Input& input_;
  size_t at_ = 0;
  uint64_t line_ = 0;
  uint16_t blank_months_ = 0;
};

// ---------------------------------------------------------------- steps

// Reads the records of `records` (the record scanner on a data file, or an
// input's kept records) up to the end of its data, and merges each into
// `table` with `factor`. A failure (an unreadable line, a failed read, a year
// outside 1901-2050) is returned with the file's name and line; the records
// before it stay merged.
// `Table` is the dialogue's flowtable::FlowTable or a flowtable::SizedTable.
template <typename Table, typename Records>
runtime::Outcome merge_records(Table& table, Records& records, float factor);

// The same with a source's factors (per month, days in month).
template <typename Table, typename Records>
runtime::Outcome merge_records(Table& table, Records& records, const Source& source);

// ---------------------------------------------------------------- merged years

// One year of an input as a run merges it: the row's values and flags (the
// records of a year held twice summed in file order), the months that every
// record of the year left blank (they count as 0.0 in the values), the
// annual total as a run adds it, and where the year's records stand.
struct MergedYear {
  int32_t year = 0;
  float value[flowtable::NMONTHS] = {};
  char flag[flowtable::NMONTHS] = {};  // ' ', '+', '#' or '*'
  uint16_t blank_months = 0;           // bit m-1: no record of the year wrote month m
  float annual = 0.0f;
  uint32_t records = 0;      // the records of the year; more than one were summed
  uint64_t line = 0;         // the line of its first record
  uint64_t repeat_line = 0;  // the line of its second record (0: none)
};

// The years `input` holds, ascending, each once, merged with `source`'s
// factors into a table of their own (of `table_years`) exactly as a run
// merges them; a year without a record is not listed. A failure (a year
// outside the table's) is returned with the file's name and line, and
// `years` is then empty.
runtime::Outcome merged_years(const Input& input, const Source& source, std::vector<MergedYear>& years,
                              flowtable::Years table_years = {});

// ---------------------------------------------------------------- one run

// One source read, with the outcome of its reading (a run ends at a failed one).
struct ReadSource {
  Input input;
  runtime::Outcome outcome;
};

// One row of the answer as the run built it.
struct AnswerRow {
  flowtable::YearRow row;
  uint16_t zeroed_months = 0;   // bit m-1: month m's negative result was set to 0.0
  uint8_t too_wide_fields = 0;  // fields the answer file shows as asterisks (the annual total included)
};

// Everything a run finds, for the front ends to write, draw and summarise.
struct RunResult {
  std::vector<Input> inputs;           // each source as read, in order
  std::vector<AnswerRow> rows;         // year order, gaps included
  std::bitset<flowtable::NYIDX> held;  // the years of 1901-2050 some source holds (bit year - 1901)
  // The years some source holds, any four-digit year (bit year - LOWEST_YEAR).
  std::bitset<flowtable::HIGHEST_YEAR - flowtable::LOWEST_YEAR + 1> held_years;
  uint64_t zeroed = 0;    // negative results set to 0.0
  uint64_t too_wide = 0;  // fields shown as asterisks
  int32_t nyears = 0;     // the average line's figures
  float average = 0.0f;
  // The source whose reading or merge failed (its index), or -1 when the
  // run succeeded or the failure was of the rows.
  int failed_source = -1;
};

// The one run of a combination: reads every source once, in order, and
// merges it; then builds every row of the period (gaps included) and the
// average of those rows. The
// first failure ends the run and is returned; the process goes on, and no
// file is written.
runtime::Outcome run(const Combination& combination, RunResult& result, const ReadOptions& options = {});

// The same run on sources already read, one for each source of
// `combination`, in order: the first failed reading or merge ends it, as in
// a run that reads each source in turn. The inputs move into the result.
runtime::Outcome run(const Combination& combination, std::vector<ReadSource> read, RunResult& result);

// The same run over inputs already read: `inputs[i]` is source i's reading
// (read_input of its path), which the caller keeps alive and unchanged for
// the call; the same merge, bit for bit. `result.inputs` stays empty.
// The run shares no mutable state: runs over the same inputs may go on in
// parallel.
runtime::Outcome run(const Combination& combination, std::span<const Input* const> inputs, RunResult& result);

}  // namespace core
