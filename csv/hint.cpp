// Whether the head of a file is plainly a separated table: the same
// separator on most lines, where fixed-column data lines have none.
#include <algorithm>
#include <string_view>
#include <vector>

#include "csv/csv.h"
#include "files/records/records.h"
#include "files/render/render.h"

namespace csv {

namespace {

constexpr size_t SAMPLED_LINES = 20;
// Three cells at least: two separators on a line.
constexpr size_t LEAST_SEPARATORS = 2;

// A line that a run reads as a record of the table: such a line is data,
// whatever its skipped columns and flags hold.
bool a_record(std::string_view line) {
  flowtable::RecordBuffer record;
  const files::records::LineProblem problem = files::records::parse_record(line.data(), line.size(), record);
  return problem.outcome == files::records::FieldOutcome::ok && flowtable::year_in_table(record.year);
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
  return Separated::none;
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

}  // namespace csv
