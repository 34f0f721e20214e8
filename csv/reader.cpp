// RFC 4180 text cut into rows and cells, with the place of every cell, and
// cells written back with the quoting that the reader undoes.
#include <string>
#include <string_view>

#include "csv/csv.h"

namespace csv {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

bool all_blanks(const Row& row) {
  for (const Cell& cell : row.cells) {
    for (char c : cell.text) {
      if (c != ' ' && c != '\t') return false;
    }
  }
  return true;
}

}  // namespace

void Reader::end_line() {
  // CR LF, LF or a lone CR: one line end.
  if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++at_;
  ++at_;
  ++line_;
  line_start_ = at_;
}

bool Reader::read_quoted(Cell& cell, Finding& problem) {
  const uint64_t open_line = line_;
  const uint64_t open_column = at_ - line_start_ + 1;
  ++at_;  // the opening quote
  for (;;) {
    if (at_ >= text_.size()) {
      problem = {open_line, open_column, "quote not closed: the cell runs to the end of the file"};
      return false;
    }
    const char c = text_[at_];
    if (c == '"') {
      if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
        cell.text += '"';
        at_ += 2;
        continue;
      }
      ++at_;
      break;
    }
    if (is_line_end(c)) {
      // A line end inside quotes belongs to the cell, as written.
      const size_t from = at_;
      end_line();
      cell.text.append(text_.substr(from, at_ - from));
      continue;
    }
    cell.text += c;
    ++at_;
  }
  // After the closing quote: blanks, then the separator or the line end.
  while (at_ < text_.size() && text_[at_] == ' ' && separator_ != ' ') ++at_;
  if (at_ < text_.size() && text_[at_] != separator_ && !is_line_end(text_[at_])) {
    problem = {line_, at_ - line_start_ + 1, "text after the closing quote of a cell"};
    return false;
  }
  return true;
}

Reader::Next Reader::next(Row& row, Finding& problem) {
  for (;;) {
    if (at_ >= text_.size()) return Next::end;
    row.line = line_;
    row.cells.clear();
    // Blank-separated: a run of blanks is one separator, and blanks at
    // either end of the line separate nothing.
    const bool blank_runs = separator_ == ' ';
    const auto skip_blanks = [&] {
      while (blank_runs && at_ < text_.size() && text_[at_] == ' ') ++at_;
    };
    skip_blanks();
    for (;;) {
      Cell cell;
      cell.line = line_;
      cell.column = at_ - line_start_ + 1;
      // A quote after blanks still opens a quoted cell, as spreadsheets read it.
      size_t first = at_;
      while (first < text_.size() && text_[first] == ' ' && separator_ != ' ') ++first;
      if (first < text_.size() && text_[first] == '"') {
        at_ = first;
        cell.column = at_ - line_start_ + 1;
        if (!read_quoted(cell, problem)) return Next::error;
      } else {
        const size_t from = at_;
        while (at_ < text_.size() && text_[at_] != separator_ && !is_line_end(text_[at_])) ++at_;
        cell.text.assign(text_.substr(from, at_ - from));
      }
      row.cells.push_back(std::move(cell));
      if (at_ < text_.size() && text_[at_] == separator_) {
        ++at_;
        skip_blanks();
        if (!blank_runs || (at_ < text_.size() && !is_line_end(text_[at_]))) continue;
      }
      break;
    }
    if (at_ < text_.size()) end_line();
    // An empty row of a sheet is saved as separators alone.
    if (all_blanks(row)) continue;
    return Next::row;
  }
}

void append_cell(std::string& out, std::string_view text, char separator) {
  bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ');
  for (char c : text) quote = quote || c == separator || c == '"' || c == '\r' || c == '\n';
  if (!quote) {
    out.append(text);
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace csv
