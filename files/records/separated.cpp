// Whether the head of a file is plainly a separated table: the same
// separator on most lines, where fixed-column data lines have none.
#include <algorithm>
#include <string_view>
#include <vector>

#include "files/records/records.h"

namespace files::records {

namespace {

constexpr size_t SAMPLED_LINES = 20;
// Three cells at least: two separators on a line.
constexpr size_t LEAST_SEPARATORS = 2;

// A line that a run reads as a record of the table: such a line is data,
// whatever its skipped columns and flags hold.
bool a_record(std::string_view line) {
  flowtable::RecordBuffer record;
  const LineProblem problem = parse_record(line.data(), line.size(), record);
  return problem.outcome == FieldOutcome::ok && flowtable::year_in_table(record.year);
}

// Three or more blank-separated words, the first at column 1: the fixed
// columns leave columns 1-4 to the left of the year.
bool blank_separated(std::string_view line) {
  if (line.empty() || line[0] == ' ') return false;
  size_t words = 0;
  for (size_t at = 0; at < line.size(); ++at) {
    if (line[at] != ' ' && (at == 0 || line[at - 1] == ' ')) ++words;
  }
  return words >= 3;
}

// The 0-based columns where the words of `line` end.
std::vector<size_t> word_ends(std::string_view line) {
  std::vector<size_t> ends;
  for (size_t at = 0; at < line.size(); ++at) {
    if (line[at] != ' ' && (at + 1 == line.size() || line[at + 1] == ' ')) ends.push_back(at);
  }
  return ends;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a 1-based column ends a field of the record layout: the year, a
// value or a flag.
bool ends_a_field(size_t column) {
  if (column == static_cast<size_t>(YEAR_COLUMN + YEAR_WIDTH - 1)) return true;
  const int month = month_of_column(static_cast<int>(column));
  return month != 0 && (column == static_cast<size_t>(flag_column(month)) ||
                        column == static_cast<size_t>(flag_column(month) - FLAG_WIDTH));
}

// Columns of numbers right-aligned under a header of names, as a data frame
// prints itself (its index first, so that most lines start with a blank).
// A header whose names all end where fields end is taken for a fixed-column
// file with a heading, not for a table.
bool columns_under_names(const std::vector<std::string_view>& lines) {
  if (lines.size() < 2 || a_record(lines[0])) return false;
  const std::vector<size_t> ends = word_ends(lines[0]);
  if (ends.size() < 2) return false;
  bool off_the_fields = false;
  for (size_t i = 0, start = 0; i < ends.size(); start = ends[i] + 1, ++i) {
    bool letter = false;
    for (size_t at = start; at <= ends[i]; ++at) letter = letter || is_letter(lines[0][at]);
    if (!letter) return false;  // every word of the header a name
    off_the_fields = off_the_fields || !ends_a_field(ends[i] + 1);
  }
  if (!off_the_fields) return false;
  size_t aligned = 0;
  for (size_t n = 1; n < lines.size(); ++n) {
    const std::vector<size_t> row = word_ends(lines[n]);
    aligned += std::all_of(ends.begin(), ends.end(),
                           [&](size_t end) { return std::find(row.begin(), row.end(), end) != row.end(); });
  }
  return 2 * aligned > lines.size() - 1;
}

Separated kind_of(std::string_view line) {
  if (a_record(line)) return Separated::none;
  size_t commas = 0, semicolons = 0, tabs = 0;
  for (char c : line) {
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  const size_t most = std::max({commas, semicolons, tabs});
  if (most >= LEAST_SEPARATORS) {
    if (tabs == most) return Separated::tab;
    if (semicolons == most) return Separated::semicolon;
    return Separated::comma;
  }
  return blank_separated(line) ? Separated::blank : Separated::none;
}

}  // namespace

Separated looks_separated(std::string_view head) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t at = 0; at <= head.size() && lines.size() < SAMPLED_LINES; ++at) {
    if (at < head.size() && head[at] != '\n' && head[at] != '\r') continue;
    // The last piece of the head may be a line cut short: used only when it is the only one.
    if (at == head.size() && !lines.empty()) break;
    if (at > start) lines.push_back(head.substr(start, at - start));
    start = at + 1;
  }
  size_t votes[5] = {};
  for (std::string_view line : lines) ++votes[static_cast<int>(kind_of(line))];
  for (const Separated kind : {Separated::comma, Separated::semicolon, Separated::tab, Separated::blank}) {
    if (2 * votes[static_cast<int>(kind)] > lines.size()) return kind;
  }
  return columns_under_names(lines) ? Separated::blank : Separated::none;
}

std::string_view separated_name(Separated kind) {
  switch (kind) {
    case Separated::comma:
      return "comma-separated (CSV)";
    case Separated::semicolon:
      return "semicolon-separated";
    case Separated::tab:
      return "tab-separated";
    case Separated::blank:
      return "blank-separated";
    case Separated::none:
      break;
  }
  return "not separated";
}

}  // namespace files::records
