// A CSV table read into flow years: the header names the shape and the
// separator, every cell is checked, and the years are rendered as answer rows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "csv/csv.h"
#include "csv/words.h"
#include "files/records/records.h"
#include "files/render/render.h"

namespace csv {

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// What a column of the header holds; `month` is 1..12 for the month columns.
struct Column {
  enum Role {
    ignored,
    file,
    file_hex,
    year,
    month_number,
    value,
    flag,
    blank,
    annual,
    month_value,
    month_flag,
    month_blank
  };
  Role role = ignored;
  int month = 0;
};

std::optional<Column> column_for(std::string_view name, Shape shape) {
  const std::string key = words::lower(words::trim(name));
  if (key.empty()) return Column{Column::ignored};
  if (key == "year") return Column{Column::year};
  if (shape == Shape::long_form) {
    if (key == "file") return Column{Column::file};
    if (key == "file_hex") return Column{Column::file_hex};
    if (key == "month") return Column{Column::month_number};
    if (key == "value") return Column{Column::value};
    if (key == "flag") return Column{Column::flag};
    if (key == "blank") return Column{Column::blank};
    return std::nullopt;
  }
  if (key == "annual" || key == "total" || key == "sum") return Column{Column::annual};
  const size_t underscore = key.find('_');
  const int month = words::month_number(key.substr(0, underscore));
  if (month == 0) return std::nullopt;
  if (underscore == std::string::npos) return Column{Column::month_value, month};
  const std::string_view suffix = std::string_view(key).substr(underscore + 1);
  if (suffix == "flag") return Column{Column::month_flag, month};
  if (suffix == "blank") return Column{Column::month_blank, month};
  return std::nullopt;
}

// The header's columns for one shape, or nothing when it lacks that shape's
// required columns (named in `missing`, with the count of the names it knows
// in `known`). Unknown names are findings.
std::optional<std::vector<Column>> header_for(const Row& header, Shape shape, std::vector<Finding>& findings,
                                              std::vector<std::string>& missing, size_t& known) {
  // One entry per header cell, ignored and unknown ones included, so that an index here is also
  // the index of the cell in a data row. Skipping an entry would shift the columns after it.
  std::vector<Column> columns;
  // Held back until the required columns are found, so a reading with the wrong shape adds nothing
  // to the caller's findings.
  std::vector<Finding> problems;
  std::map<std::pair<int, int>, uint64_t> seen;  // (role, month) -> column
  for (const Cell& cell : header.cells) {
    const std::optional<Column> column = column_for(cell.text, shape);
    if (!column) {
      problems.push_back({cell.line, cell.column,
                          "unknown column " + words::show(cell.text) + " in a " +
                              (shape == Shape::long_form ? "long" : "wide") + " table"});
      columns.push_back({Column::ignored});
      continue;
    }
    // Ignored columns may repeat. The others are compared by role and month, not by spelling, so
    // "jan" and "1" in a wide header count as the same column given twice.
    if (column->role != Column::ignored) {
      const auto [place, fresh] = seen.emplace(std::pair{column->role, column->month}, cell.column);
      if (!fresh) {
        problems.push_back({cell.line, cell.column,
                            "column " + words::show(cell.text) + " is given twice (first at column " +
                                std::to_string(place->second) + ")"});
      }
    }
    columns.push_back(*column);
  }
  // Counts distinct roles: unknown, empty and repeated names add nothing. The caller uses this to
  // judge how close a failed reading came.
  known = seen.size();
  const auto require = [&](Column::Role role, std::string_view name, int month = 0) {
    if (seen.count({role, month}) == 0) missing.emplace_back(name);
  };
  require(Column::year, "year");
  if (shape == Shape::long_form) {
    require(Column::month_number, "month");
    require(Column::value, "value");
  } else {
    for (int month = 1; month <= flowtable::NMONTHS; ++month) {
      require(Column::month_value, words::month_key(month), month);
    }
  }
  if (!missing.empty()) return std::nullopt;
  findings.insert(findings.end(), problems.begin(), problems.end());
  return columns;
}

// A data frame with a named index, printed as text: the column names, then
// a line with the index's name alone, then the rows, which hold one cell
// more than the names (set_index) or as many, the first name being that of
// the columns (pivot: "month 1 2 ..."). The header as the rows read it, and
// the reader after the index's line; nothing for any other table.
std::optional<std::pair<Row, Reader>> named_index_header(const Row& names, const Reader& after_names) {
  Reader reader = after_names;
  Row index_name;
  Row first;
  Finding problem;
  if (reader.next(index_name, problem) != Reader::Next::row || index_name.cells.size() != 1) return std::nullopt;
  Reader ahead = reader;
  if (ahead.next(first, problem) != Reader::Next::row) return std::nullopt;
  Row header = names;
  if (first.cells.size() == names.cells.size() + 1) {
    header.cells.insert(header.cells.begin(), index_name.cells[0]);
  } else if (first.cells.size() == names.cells.size() && names.cells.size() > 1) {
    header.cells[0] = index_name.cells[0];
  } else {
    return std::nullopt;
  }
  return std::pair{header, reader};
}

// A plain range test, independent of the locale and valid for negative char values, which
// std::isdigit does not accept.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// How far a wide table's total may be from the sum of its months, each
// cell having been rounded to hundredths.
constexpr double TOTAL_SLACK = 12 * 0.005;

// A decimal number as a spreadsheet writes it, or inf or nan; the decimal
// mark becomes a point. Blanks inside, thousands marks and the data lines'
// sign-exponent shape ("1+2") are not numbers here.
std::optional<std::string> number_text(std::string_view text, bool decimal_comma) {
  // Works on a copy in which a decimal comma is turned into a point. With decimal commas "1,5"
  // gives "1.5", but "1.234,5" is refused: the point already counts as the decimal mark, so the
  // comma ends the scan.
  std::string out(text);
  size_t at = 0;
  if (at < out.size() && (out[at] == '+' || out[at] == '-')) ++at;
  const std::string word = words::lower(std::string_view(out).substr(at));
  // The whole rest after the sign must be the word, so "-nan" passes and "infinity" does not.
  if (word == "inf" || word == "nan") return out;
  size_t digits = 0;
  bool point = false;
  for (; at < out.size(); ++at) {
    const char c = out[at];
    if (is_digit(c)) {
      ++digits;
    } else if (!point && (c == '.' || (c == ',' && decimal_comma))) {
      point = true;
      out[at] = '.';
    } else {
      break;
    }
  }
  // Digits on both sides of the mark are counted together, so ".5" and "5." pass while "-" and
  // "e5" do not.
  if (digits == 0) return std::nullopt;
  if (at < out.size() && (out[at] == 'e' || out[at] == 'E')) {
    ++at;
    if (at < out.size() && (out[at] == '+' || out[at] == '-')) ++at;
    size_t exponent_digits = 0;
    for (; at < out.size() && is_digit(out[at]); ++at) ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  // Whatever stopped the scan is still there: the blank in "1 000", the second sign in "1+2" or
  // the letter in "12.5x".
  if (at != out.size()) return std::nullopt;
  return out;
}

// The value as the flow file will hold it: its 7-column field at two
// decimals, read back as a run reads it. The annual total is added from
// these, so that importing the exported file gives the same total; false
// when the field would be asterisks.
bool as_written(float& value) {
  char field[files::records::VALUE_WIDTH];
  files::render::render_fixed(value, files::records::VALUE_WIDTH, 2, field);
  if (std::memchr(field, '*', sizeof field) != nullptr) return false;
  return files::records::read_fixed_field(field, sizeof field, 2, value).outcome == files::records::FieldOutcome::ok;
}

// Reads the cells of one table into years, keeping every finding.
class TableReader {
 public:
  TableReader(Imported& result, std::vector<Column> columns, const ImportOptions& options, bool index_column)
      : result_(result), columns_(std::move(columns)), options_(options), index_column_(index_column) {}

  void row(const Row& row) {
    if (row.cells.size() != columns_.size()) {
      // Too many cells: at the first one over; too few: at the last one.
      const Cell& at = row.cells.size() > columns_.size() ? row.cells[columns_.size()] : row.cells.back();
      error(at, "the row has " + words::counted(row.cells.size(), "cell", "cells") + ", the header " +
                    (index_column_ ? std::to_string(columns_.size() - 1) + " and an index column"
                                   : std::to_string(columns_.size())));
      return;
    }
    if (result_.shape == Shape::long_form) {
      long_row(row);
    } else {
      wide_row(row);
    }
  }

  void finish() {
    if (options_.file) {
      const std::string chosen = words::show(*options_.file);
      if (std::none_of(columns_.begin(), columns_.end(), [](const Column& c) { return c.role == Column::file; })) {
        result_.errors.push_back({1, 1, "no file column to choose the rows of file " + chosen + " by"});
      } else if (std::find(result_.files.begin(), result_.files.end(), *options_.file) == result_.files.end()) {
        std::string held;
        for (const std::string& name : result_.files) held += (held.empty() ? "" : ", ") + words::show(name);
        result_.errors.push_back(
            {1, 1, "no rows of file " + chosen + ": the table holds " + (held.empty() ? "no rows" : held)});
      }
    }
    for (const auto& [year, entry] : years_) result_.years.push_back(entry.year);
  }

 private:
  // The lines serve to name the earlier row when a year or month is repeated. In month_line, 0
  // means that no row has given the month yet.
  struct YearEntry {
    FlowYear year;
    uint64_t line = 0;                                         // of the wide row
    std::array<uint64_t, flowtable::NMONTHS> month_line = {};  // of each month's long row
  };

  void error(const Cell& cell, std::string message) {
    result_.errors.push_back({cell.line, cell.column, std::move(message)});
  }

  // A number cell as binary32, or nothing (with the finding) when it is none.
  std::optional<float> number_of(const Cell& cell, std::string_view what) {
    const std::optional<std::string> number = number_text(words::trim(cell.text), result_.decimal_comma);
    if (!number) {
      error(cell, std::string(what) + " " + words::show(cell.text) + " is not a number");
      return std::nullopt;
    }
    float value = 0.0f;
    if (files::records::read_fixed_field(number->data(), number->size(), 0, value).outcome !=
        files::records::FieldOutcome::ok) {
      error(cell, std::string(what) + " " + words::show(cell.text) + " is beyond single precision");
      return std::nullopt;
    }
    return value;
  }

  // Null means the header has no such column. The callers dereference the result without a check
  // just for the columns header_for requires, and test it for the optional file and flag columns.
  const Cell* cell_of(const Row& row, Column::Role role, int month = 0) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].role == role && columns_[i].month == month) return &row.cells[i];
    }
    return nullptr;
  }

  std::optional<int32_t> year_of(const Cell& cell) {
    const std::string_view text = words::trim(cell.text);
    int32_t year = 0;
    bool whole = !text.empty() && text.size() <= 9;
    for (char c : text) {
      whole = whole && is_digit(c);
      if (whole) year = year * 10 + (c - '0');
    }
    if (!whole) {
      error(cell, "year " + words::show(cell.text) + " is not a whole number");
      return std::nullopt;
    }
    if (!options_.years.holds(year)) {
      error(cell, "year " + words::show(cell.text) + " is outside " + std::to_string(options_.years.first) + "-" +
                      std::to_string(options_.years.last));
      return std::nullopt;
    }
    return year;
  }

  // A value cell: empty is a blank field.
  bool value_of(const Cell& cell, float& value, bool& blank) {
    const std::string_view text = words::trim(cell.text);
    blank = text.empty();
    value = 0.0f;
    if (blank) return true;
    const std::optional<float> number = number_of(cell, "value");
    if (!number) return false;
    value = *number;
    if (!as_written(value)) {
      error(cell, "value " + words::show(cell.text) + " does not fit 7 columns at two decimals (-999.99 to 9999.99)");
      return false;
    }
    return true;
  }

  // A missing column and an empty cell both mean a blank flag. The output is set first, so it is
  // defined on failure too.
  bool flag_of(const Cell* cell, char& flag) {
    flag = flowtable::CBLANK;
    if (cell == nullptr) return true;
    const std::string_view text = words::trim(cell->text);
    if (text.empty()) return true;
    if (text.size() == 1 && flowtable::carried_flag(text[0])) {
      flag = text[0];
      return true;
    }
    error(*cell, "flag " + words::show(cell->text) + " is not blank, '+', '#' or '*'");
    return false;
  }

  // Called only once a row's cells have passed, so a row with a bad cell does not create a year. A
  // new year starts with its months blank, and long rows then fill them in one by one.
  YearEntry& entry_for(int32_t year) {
    auto [place, fresh] = years_.try_emplace(year);
    if (fresh) {
      place->second.year.year = year;
      // A month that no row gives is a blank field.
      std::fill(std::begin(place->second.year.blank), std::end(place->second.year.blank), true);
      std::fill(std::begin(place->second.year.flag), std::end(place->second.year.flag), flowtable::CBLANK);
    }
    return place->second;
  }

  void long_row(const Row& row) {
    if (const Cell* file = cell_of(row, Column::file)) {
      std::string name(words::trim(file->text));
      // The exact bytes of a name that is not UTF-8, as export writes them.
      if (const Cell* bytes = cell_of(row, Column::file_hex); bytes && !words::trim(bytes->text).empty()) {
        const std::optional<std::string> decoded = words::from_hex(words::trim(bytes->text));
        if (!decoded) {
          error(*bytes, "file_hex " + words::show(bytes->text) + " is not hexadecimal bytes");
          return;
        }
        name = *decoded;
      }
      if (std::find(result_.files.begin(), result_.files.end(), name) == result_.files.end())
        result_.files.push_back(name);
      if (options_.file) {
        if (name != *options_.file) return;
      } else if (!file_) {
        file_ = name;
      } else if (*file_ != name) {
        // Said once, at the first row of another file; its other rows are not read.
        if (!other_file_reported_) {
          error(*file, "rows of a second file " + words::show(name) + " (the first rows are of " + words::show(*file_) +
                           "): import one file at a time");
        }
        other_file_reported_ = true;
        return;
      }
    }
    const std::optional<int32_t> year = year_of(*cell_of(row, Column::year));
    const Cell& month_cell = *cell_of(row, Column::month_number);
    const int month = words::month_number(words::lower(words::trim(month_cell.text)));
    if (month == 0) error(month_cell, "month " + words::show(month_cell.text) + " is not 1-12 or jan-dec");
    float value;
    bool blank;
    char flag;
    const bool value_ok = value_of(*cell_of(row, Column::value), value, blank);
    const bool flag_ok = flag_of(cell_of(row, Column::flag), flag);
    if (!year || month == 0 || !value_ok || !flag_ok) return;
    YearEntry& entry = entry_for(*year);
    uint64_t& first = entry.month_line[month - 1];
    if (first != 0) {
      error(month_cell, "month " + std::to_string(month) + " of " + std::to_string(*year) + " is already on line " +
                            std::to_string(first));
      return;
    }
    first = row.line;
    entry.year.value[month - 1] = value;
    entry.year.blank[month - 1] = blank;
    entry.year.flag[month - 1] = flag;
  }

  void wide_row(const Row& row) {
    const Cell& year_cell = *cell_of(row, Column::year);
    const std::optional<int32_t> year = year_of(year_cell);
    FlowYear record;
    bool ok = year.has_value();
    for (int month = 1; month <= flowtable::NMONTHS; ++month) {
      ok = value_of(*cell_of(row, Column::month_value, month), record.value[month - 1], record.blank[month - 1]) && ok;
      ok = flag_of(cell_of(row, Column::month_flag, month), record.flag[month - 1]) && ok;
    }
    if (!ok) return;
    record.year = *year;
    if (const Cell* total = cell_of(row, Column::annual); total && !words::trim(total->text).empty()) {
      const std::optional<float> given = number_of(*total, "total");
      if (!given) return;
      const float sum = annual_total(record);
      // Equal infinities and two NaNs agree (a run's total of a NaN or an
      // infinite month); a NaN on one side only is a difference.
      const bool agree = *given == sum || (std::isnan(*given) && std::isnan(sum)) ||
                         std::fabs(static_cast<double>(*given) - static_cast<double>(sum)) <= TOTAL_SLACK;
      if (!agree) {
        char field[files::records::ANNUAL_WIDTH];
        files::render::render_fixed(sum, sizeof field, 2, field);
        const std::string shown_sum(words::trim(std::string_view(field, sizeof field)));
        result_.warnings.push_back({total->line, total->column,
                                    "the total " + words::show(total->text) + " differs from the months' sum " +
                                        shown_sum + " by more than 12 x 0.005: the flow file holds " + shown_sum});
      }
    }
    const auto [place, fresh] = years_.try_emplace(*year);
    if (!fresh) {
      error(year_cell, "year " + std::to_string(*year) + " is already on line " + std::to_string(place->second.line));
      return;
    }
    place->second.year = record;
    place->second.line = row.line;
  }

  Imported& result_;
  std::vector<Column> columns_;
  const ImportOptions& options_;
  bool index_column_;                // the first cell of each row is a data frame's index, not in the header
  std::optional<std::string> file_;  // the long table's file, from its first row
  bool other_file_reported_ = false;
  std::map<int32_t, YearEntry> years_;  // in year order
};

}  // namespace

Imported read_flow_csv(std::string_view text, const ImportOptions& options) {
  Imported result;
  if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) text.remove_prefix(UTF8_BOM.size());

  // The separator and the shape are the ones that make the header known;
  // failing that, the reading that knows most of its names says what it lacks.
  std::optional<std::vector<Column>> columns;
  std::string closest;
  size_t most_known = 1;       // a header of one known name is no attempt at a table
  std::optional<Reader> rows;  // after the header
  for (const char separator : {',', ';', '\t', ' '}) {
    Reader reader(text, separator);
    Row header;
    Finding problem;
    if (reader.next(header, problem) != Reader::Next::row) continue;
    // The header as written first, so that a table read before reads the same.
    std::vector<std::pair<Row, Reader>> headers;
    headers.emplace_back(header, reader);
    if (separator == ' ') {
      if (std::optional<std::pair<Row, Reader>> named = named_index_header(header, reader)) headers.push_back(*named);
    }
    for (const auto& [candidate, after] : headers) {
      for (const Shape shape : {Shape::long_form, Shape::wide_form}) {
        std::vector<Finding> findings;
        std::vector<std::string> missing;
        size_t known = 0;
        columns = header_for(candidate, shape, findings, missing, known);
        if (!columns && known > most_known) {
          most_known = known;
          closest = std::string("the header lacks the ") + (shape == Shape::long_form ? "long" : "wide") +
                    " table's column" + (missing.size() == 1 ? " " : "s ");
          for (size_t i = 0; i < missing.size(); ++i) closest += (i == 0 ? "'" : ", '") + missing[i] + "'";
        }
        if (columns) {
          result.separator = separator;
          result.shape = shape;
          result.errors = std::move(findings);
          rows = after;
          break;
        }
      }
      if (columns) break;
    }
    if (columns) break;
  }
  if (!columns) {
    result.errors.push_back(
        {1, 1,
         (closest.empty() ? "the first row is no known header" : closest) +
             ": a long table names year, month and value; a wide table year and jan to dec (separated by commas, "
             "semicolons, tabs or blanks)"});
    return result;
  }
  // A comma cannot be a decimal mark in a table that it separates.
  result.decimal_comma = result.separator != ',';

  Reader reader = *rows;
  Row row;
  Finding problem;
  // A data frame printed as text: its index column has no name in the header.
  bool index_column = false;
  if (result.separator == ' ') {
    Reader ahead = reader;
    index_column = ahead.next(row, problem) == Reader::Next::row && row.cells.size() == columns->size() + 1;
    if (index_column) columns->insert(columns->begin(), Column{Column::ignored});
  }
  TableReader table(result, std::move(*columns), options, index_column);
  for (;;) {
    const Reader::Next next = reader.next(row, problem);
    if (next == Reader::Next::end) break;
    if (next == Reader::Next::error) {
      result.errors.push_back(problem);
      break;
    }
    table.row(row);
  }
  table.finish();
  if (!result.errors.empty()) result.years.clear();
  return result;
}

// Adds in single precision from January to December. Rounding depends on the order, so changing it
// could change the last digits. Blank months are added too and count as the 0 stored for them.
float annual_total(const FlowYear& record) {
  float annual = 0.0f;
  for (float value : record.value) annual = flowtable::add(annual, value);
  return annual;
}

std::string render_flow_file(const std::vector<FlowYear>& years) {
  std::string out;
  // A year takes one row of fixed size, so this is the exact length of the result.
  out.reserve(years.size() * files::render::ANSWER_ROW_BYTES);
  for (const FlowYear& year : years) {
    flowtable::YearRow row;
    row.year = year.year;
    std::copy(std::begin(year.value), std::end(year.value), row.value);
    std::copy(std::begin(year.flag), std::end(year.flag), row.flag);
    row.annual = annual_total(year);
    char bytes[files::render::ANSWER_ROW_BYTES];
    files::render::format_answer_row(row, bytes);
    for (int month = 1; month <= flowtable::NMONTHS; ++month) {
      // The row formatter is not told about blanks, so the value is wiped afterwards. value_column
      // counts from 1, hence the - 1: January's column 10 is bytes 9 to 15. The flag in the next
      // byte is left as it is.
      if (year.blank[month - 1])
        std::memset(bytes + files::records::value_column(month) - 1, ' ', files::records::VALUE_WIDTH);
    }
    // The length is given because the row is raw bytes without a terminator.
    out.append(bytes, sizeof bytes);
  }
  return out;
}

}  // namespace csv
