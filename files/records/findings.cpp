// The checker's rules: one data line field by field, as the record layout
// places and converts the fields, every problem of every field kept as a
// finding; then the file line after line as the scanner takes it (the
// records, the line that ends the data, the lines a run ignores after it),
// and what only the whole file shows (where the data ends, asterisks,
// lines one column off, missing years).
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "files/records/findings_internal.h"
#include "files/records/records.h"

namespace files::records::findings {

namespace {

// ---------------------------------------------------------------- wording

namespace wording {

// "January" .. "December" for month 1..12.
std::string_view month_name(int month) {
  const std::string_view name = runtime::month_name(month);
  return name.empty() ? std::string_view("?") : name;
}

// A byte as a finding shows it: 'x' for a printable byte (0x21..0x7E),
// else 0x09-style hex, since blanks and control bytes would not be seen.
std::string show_byte(char byte) { return std::string(runtime::show_byte(static_cast<unsigned char>(byte)).view()); }

// The characters of a field between quotes, blanks at either end dropped.
std::string quoted_field(const char* text, size_t width) {
  size_t first = 0;
  size_t last = width;
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  std::string quoted(1, '"');
  quoted.append(text + first, last - first);
  quoted.push_back('"');
  return quoted;
}

// The characters of a field, blanks at either end dropped.
std::string unquoted_field(const char* text, size_t width) {
  const std::string quoted = quoted_field(text, width);
  return quoted.substr(1, quoted.size() - 2);
}

// "1 line", "3 lines": `count` and the word in singular or plural.
std::string counted(int64_t count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

}  // namespace wording

using wording::counted;

// ---------------------------------------------------------------- one line

bool all_of(const char* field, size_t width, char byte) {
  for (size_t i = 0; i < width; ++i) {
    if (field[i] != byte) return false;
  }
  return true;
}

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }
bool digit_or_point(char byte) { return is_digit(byte) || byte == '.'; }

// The last byte of a field other than a blank, at `last` (0-based); false for a blank field.
bool last_written(const char* field, size_t width, size_t& last) {
  for (size_t i = width; i > 0; --i) {
    if (field[i - 1] != ' ') {
      last = i - 1;
      return true;
    }
  }
  return false;
}

// Whether a digit stands in front of the exponent letter, if any ("E5" has none).
bool mantissa_holds_digit(const char* field, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    const char c = field[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') return false;
    if (is_digit(c)) return true;
  }
  return false;
}

void add(LineReading& reading, FindingKind kind, FindingSeverity severity, int column, int month, std::string message) {
  reading.findings.push_back({kind, severity, column, month, std::move(message)});
}

// January written one column early: the column between the year and the
// first value holds its first digit, which a run never reads.
void starts_before_january(const char* columns, LineReading& reading) {
  constexpr int column = FIRST_VALUE_COLUMN - 1;
  const char first = columns[column - 1];
  if (!(digit_or_point(first) || first == '-') || !digit_or_point(columns[column])) return;
  const std::string shown(1, first);
  add(reading, FindingKind::one_column_off, FindingSeverity::error, column, 1,
      std::string(wording::month_name(1)) + " value starts in column " + std::to_string(column) + " ('" + shown +
          "'): one column off, a run reads " + wording::quoted_field(columns + value_column(1) - 1, VALUE_WIDTH) +
          " and ignores the '" + shown + "'");
}

void read_year(const LineField& field, LineReading& reading, flowtable::Years years) {
  const char* text = field.columns + field.column - 1;
  const FieldResult& result = field.result;
  if (result.outcome != FieldOutcome::ok) reading.readable = false;
  if (result.outcome == FieldOutcome::invalid_character) {
    add(reading, FindingKind::invalid_character, FindingSeverity::error, field.column + result.bad_offset, 0,
        "invalid character " + wording::show_byte(text[result.bad_offset]) + " in the year");
    return;
  }
  if (result.outcome == FieldOutcome::out_of_range) {
    add(reading, FindingKind::out_of_range, FindingSeverity::error, field.column, 0,
        "year " + wording::quoted_field(text, field.width) + " is out of range");
    return;
  }
  const int32_t year = field.year;
  reading.record.year = year;
  if (year != 0 && !years.holds(year)) {
    // The merge's element check refuses it; reported here, where the line is.
    add(reading, FindingKind::year_outside_table, FindingSeverity::error, field.column, 0,
        "year " + std::to_string(year) + " is outside " + std::to_string(years.first) + "-" +
            std::to_string(years.last));
  }
  starts_before_january(field.columns, reading);
}

void read_value(const LineField& field, LineReading& reading) {
  const char* text = field.columns + field.column - 1;
  const int month = field.month;
  const std::string name(wording::month_name(month));
  const FieldResult& result = field.result;
  if (all_of(text, VALUE_WIDTH, ' ')) reading.blank_values |= static_cast<uint16_t>(1u << (month - 1));
  if (result.outcome != FieldOutcome::ok) reading.readable = false;
  if (all_of(text, VALUE_WIDTH, '*')) {
    // What an answer row holds where a value was too wide for its columns.
    add(reading, FindingKind::asterisks, FindingSeverity::error, field.column, month,
        "asterisks in the " + name + " value");
    return;
  }
  if (result.outcome == FieldOutcome::invalid_character) {
    add(reading, FindingKind::invalid_character, FindingSeverity::error, field.column + result.bad_offset, month,
        "invalid character " + wording::show_byte(text[result.bad_offset]) + " in the " + name + " value");
    return;
  }
  const std::string shown = name + " value " + wording::quoted_field(text, VALUE_WIDTH);
  if (result.outcome == FieldOutcome::out_of_range) {
    add(reading, FindingKind::out_of_range, FindingSeverity::error, field.column, month,
        shown + " is out of range for single precision");
    return;
  }
  const float value = field.value;
  reading.record.value[month - 1] = value;
  if (value != 0.0f || std::isnan(value)) reading.holds_data = true;
  size_t last = 0;
  const bool written = last_written(text, VALUE_WIDTH, last);
  if (written && text[last] == '-' && value > 0.0f) {
    // Read as the sign of an exponent without digits: the value stays positive.
    add(reading, FindingKind::minus_after_digits, FindingSeverity::error, field.column + static_cast<int>(last), month,
        shown + " has its minus after the digits: a run reads it as " + wording::unquoted_field(text, last) +
            ", not negative");
  } else if (written && value == 0.0f && !mantissa_holds_digit(text, VALUE_WIDTH)) {
    // "-" or "." alone often stands for a missing value; a run reads 0.0 and counts no blank.
    add(reading, FindingKind::no_digit, FindingSeverity::warning, field.column, month,
        shown + " holds no digit: a run reads it as 0.0");
  } else if (result.too_small) {
    add(reading, FindingKind::too_small, FindingSeverity::warning, field.column, month,
        shown + " is too small for single precision: a run reads it as 0.0");
  } else if (std::isnan(value)) {
    add(reading, FindingKind::not_a_number, FindingSeverity::warning, field.column, month,
        shown + " is not a number: a run carries it into the annual total and the average");
  } else if (std::isinf(value)) {
    add(reading, FindingKind::infinite, FindingSeverity::warning, field.column, month,
        shown + " is infinite: a run carries it into the annual total and the average");
  } else if (!fits_answer_row(value)) {
    add(reading, FindingKind::too_wide_for_answer_row, FindingSeverity::warning, field.column, month,
        shown + " does not fit the 7 columns of an answer row (-999.99 to 9999.99): a run writes asterisks");
  }
}

// A number written one column off puts a digit in a flag column: the value
// before it runs on into it, or the value after it starts in it. A run reads
// the seven columns without that byte and ignores the byte as a flag.
bool one_column_off(const LineField& field, char flag, LineReading& reading) {
  const char* columns = field.columns;
  const int month = field.month;
  const int column = field.column;
  const std::string shown(1, flag);
  if (digit_or_point(flag) && digit_or_point(columns[column - 2])) {
    const char* value = columns + value_column(month) - 1;
    add(reading, FindingKind::one_column_off, FindingSeverity::error, column, month,
        std::string(wording::month_name(month)) + " value runs on into its flag column ('" + shown +
            "'): one column off, a run reads " + wording::quoted_field(value, VALUE_WIDTH) + " and ignores the '" +
            shown + "'");
    return true;
  }
  if (month < flowtable::NMONTHS && (digit_or_point(flag) || flag == '-') && digit_or_point(columns[column])) {
    const char* value = columns + value_column(month + 1) - 1;
    add(reading, FindingKind::one_column_off, FindingSeverity::error, column, month + 1,
        std::string(wording::month_name(month + 1)) + " value starts in the " +
            std::string(wording::month_name(month)) + " flag column ('" + shown + "'): one column off, a run reads " +
            wording::quoted_field(value, VALUE_WIDTH) + " and ignores the '" + shown + "'");
    return true;
  }
  return false;
}

void read_flag(const LineField& field, LineReading& reading) {
  const char flag = field.columns[field.column - 1];
  reading.record.flag[field.month - 1] = flag;
  if (flowtable::carried_flag(flag)) {
    reading.holds_data = true;
  } else if (flag != flowtable::CBLANK && !one_column_off(field, flag, reading)) {
    add(reading, FindingKind::odd_flag, FindingSeverity::warning, field.column, field.month,
        std::string(wording::month_name(field.month)) + " flag " + wording::show_byte(flag) +
            " is not blank, \"+\", \"#\" or \"*\": a run ignores it");
  }
}

}  // namespace

LineReading read_line(const char* text, size_t length, flowtable::Years years) {
  LineReading reading;
  for_each_field(text, length, [&reading, years](const LineField& field) {
    switch (field.kind) {
      case LineField::Kind::year:
        read_year(field, reading, years);
        break;
      case LineField::Kind::value:
        read_value(field, reading);
        break;
      case LineField::Kind::flag:
        read_flag(field, reading);
        break;
    }
  });
  if (reading.readable) {
    reading.end_of_data = reading.record.year == 0;
    reading.in_table = !reading.end_of_data && years.holds(reading.record.year);
  }
  return reading;
}

// ---------------------------------------------------------------- one file

namespace {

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

}  // namespace

// What the lines of one file add up to, line after line.
class FileFindings {
 public:
  FileFindings(FindingSink& sink, std::string_view file, flowtable::Years years)
      : sink_(sink), file_(file), years_(years), first_line_(static_cast<size_t>(years.count()), 0) {}

  // Line `number` of the file, as the scanner cut it and took it.
  void line(const DataLine& line, uint64_t number, Role role) {
    line_number_ = number;
    const LineReading reading = read_line(line.text, line.kept, years_);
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
      if (finding.kind == FindingKind::asterisks) {
        // One finding for the whole file, at the first of them.
        if (asterisk_fields_++ == 0) {
          asterisk_line_ = line_number_;
          asterisk_column_ = finding.column;
          asterisk_message_ = finding.message;
          asterisk_month_ = finding.month;
        }
        if (asterisk_last_line_ != line_number_) ++asterisk_lines_;
        asterisk_last_line_ = line_number_;
      } else if (unread) {
        // A run never sees it, so it cannot end the run; shown so that nothing is hidden.
        add(finding.kind, FindingSeverity::warning, line_number_, finding.column, finding.month,
            finding.message + UNREAD);
      } else {
        add(finding.kind, finding.severity, line_number_, finding.column, finding.month, finding.message);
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
      add(FindingKind::shifted_lines, FindingSeverity::error, lines.first_line, 1, 0,
          std::string("the fields stand one column to the ") + (side == 0 ? "right" : "left") +
              " of their columns on " + counted(lines.count, "line", "lines") + ": a run misreads every field of " +
              (lines.count == 1 ? "it" : "them"));
    }
    if (end_line_ != 0 && lines_after_end_matter_) {
      add(FindingKind::lines_after_end, FindingSeverity::error, end_line_, end_column_, 0,
          end_what_ + " ends the data: a run ignores the " +
              (lines_after_end_ == 1 ? std::string("line") : counted(lines_after_end_, "line", "lines")) + " after it");
    }
    if (asterisk_fields_ > 0) {
      add(FindingKind::asterisks, FindingSeverity::error, asterisk_line_, asterisk_column_, asterisk_month_,
          asterisk_message_ + ": an answer row whose value was too wide for its columns; a run cannot read " +
              "this file back (" + counted(asterisk_fields_, "field", "fields") + " of asterisks on " +
              counted(asterisk_lines_, "line", "lines") + ")");
    }
    report_gaps();
  }

  // A problem of the file as a whole: no line, no column.
  void file_finding(FindingKind kind, FindingSeverity severity, std::string message) {
    add(kind, severity, 0, 0, 0, std::move(message));
  }

  const FindingTally& tally() const { return tally_; }

 private:
  void add(FindingKind kind, FindingSeverity severity, uint64_t line, uint64_t column, int month, std::string message) {
    Finding finding;
    finding.kind = kind;
    finding.severity = severity;
    finding.file = file_;
    finding.line = line;
    finding.column = column;
    finding.month = month;
    finding.message = std::move(message);
    sink_.add(finding);
  }

  static constexpr const char* UNREAD = " (a run does not read this line)";

  enum class Shift { none, right, left };

  static bool has_error(const LineReading& reading) {
    for (const FieldFinding& finding : reading.findings) {
      if (finding.severity == FindingSeverity::error) return true;
    }
    return false;
  }

  // A record of the table without an error, when read as the run reads it.
  bool clean_record(const char* text, size_t length) const {
    const LineReading reading = read_line(text, length, years_);
    return reading.readable && reading.in_table && !has_error(reading);
  }

  // Whether the line reads as a clean record once moved one column left
  // (its first column blank) or right.
  Shift shift_of(const DataLine& line) const {
    if (line.kept > 0 && line.text[0] == ' ' && clean_record(line.text + 1, line.kept - 1)) return Shift::right;
    const std::string moved = " " + std::string(line.text, line.kept);
    return clean_record(moved.data(), moved.size()) ? Shift::left : Shift::none;
  }

  void lone_cr(const DataLine& line, bool unread) {
    const uint64_t column = line.length + 1;
    const uint64_t lost = line.skipped_pieces;
    const std::string lines_after =
        lost == 1 ? std::string("the line after it") : "the " + counted(lost, "line", "lines") + " after it";
    if (line_number_ == 1 && line.skipped_to_end && lost > 0) {
      // Not a lone CR here and there: every line end of the file is a CR.
      add(FindingKind::cr_line_ends, FindingSeverity::error, line_number_, column, 0,
          "the line ends are CR alone (no LF): a run reads this first line only and skips " + lines_after);
    } else if (lost > 0) {
      add(FindingKind::lone_cr, unread ? FindingSeverity::warning : FindingSeverity::error, line_number_, column, 0,
          "lone CR (no LF after it): a run skips the rest of this physical line, " + lines_after +
              (line.skipped_to_end ? " to the end of the file" : " up to the next LF") + (unread ? UNREAD : ""));
    } else if (line.skipped > 0) {
      add(FindingKind::lone_cr, FindingSeverity::warning, line_number_, column, 0,
          "lone CR (no LF after it): a run skips the next " + counted(line.skipped, "byte", "bytes") +
              ", blanks and line ends only" + (unread ? UNREAD : ""));
    }
  }

  void end_of_data(const DataLine& line, const LineReading& reading) {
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
      end_column_ = YEAR_COLUMN;
    }
    if (reading.holds_data) {
      add(FindingKind::end_record_holds_data, FindingSeverity::error, line_number_, end_column_, 0,
          end_what_ + " ends the data: a run does not add the values and flags of this line");
    }
  }

  void record(const LineReading& reading) {
    const int32_t year = reading.record.year;
    ++tally_.records;
    if (reading.blank_values != 0) {
      const int blanks = std::popcount(reading.blank_values);
      tally_.blank_values += blanks;
      add(FindingKind::blank_values, FindingSeverity::warning, line_number_,
          value_column(std::countr_zero(reading.blank_values) + 1), std::countr_zero(reading.blank_values) + 1,
          (blanks == flowtable::NMONTHS
               ? std::string("all 12 values are blank")
               : "the " + month_list(reading.blank_values) + (blanks == 1 ? " value is blank" : " values are blank")) +
              ": a run reads " + (blanks == 1 ? "it" : "them") + " as 0.0");
    }
    uint64_t& first = first_line_[static_cast<size_t>(year - years_.first)];
    if (first != 0) {
      add(FindingKind::repeated_year, FindingSeverity::warning, line_number_, YEAR_COLUMN, 0,
          "year " + std::to_string(year) + " is already on line " + std::to_string(first) +
              ": a run adds the two records");
      return;
    }
    first = line_number_;
    if (tally_.first_year == 0 || year < tally_.first_year) tally_.first_year = year;
    if (year > tally_.last_year) tally_.last_year = year;
  }

  // One warning per run of missing years, placed at the first line of the year after it.
  void report_gaps() {
    if (tally_.records == 0) return;
    int32_t year = tally_.first_year;
    while (year < tally_.last_year) {
      if (first_line_[static_cast<size_t>(year - years_.first)] != 0) {
        ++year;
        continue;
      }
      const int32_t gap_start = year;
      while (first_line_[static_cast<size_t>(year - years_.first)] == 0) ++year;
      const std::string message = gap_start == year - 1
                                      ? "year " + std::to_string(gap_start) + " missing: a run writes a zero row for it"
                                      : "years " + std::to_string(gap_start) + "-" + std::to_string(year - 1) +
                                            " missing: a run writes zero rows for them";
      add(FindingKind::missing_years, FindingSeverity::warning, first_line_[static_cast<size_t>(year - years_.first)],
          YEAR_COLUMN, 0, message);
    }
  }

  FindingSink& sink_;
  std::string_view file_;
  FindingTally tally_;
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
  int asterisk_month_ = 0;
  std::string asterisk_message_;
  flowtable::Years years_;
  std::vector<uint64_t> first_line_;  // by year index - 1: the first line of that year, 0 for none
};

void FileFindingsDeleter::operator()(FileFindings* findings) const { delete findings; }

std::unique_ptr<FileFindings, FileFindingsDeleter> start(FindingSink& sink, std::string_view file,
                                                         flowtable::Years years) {
  return std::unique_ptr<FileFindings, FileFindingsDeleter>(new FileFindings(sink, file, years));
}

void take_line(FileFindings& findings, const DataLine& line, uint64_t number, Role role) {
  findings.line(line, number, role);
}

void file_finding(FileFindings& findings, FindingKind kind, FindingSeverity severity, std::string message) {
  findings.file_finding(kind, severity, std::move(message));
}

void finish(FileFindings& findings) { findings.finish(); }

const FindingTally& tally(const FileFindings& findings) { return findings.tally(); }

}  // namespace files::records::findings
