// The run summary as text and as JSON.
#include "frontend/summary.h"

#include <nlohmann/json.hpp>

#include "files/render/render.h"

namespace frontend {

namespace {

using Json = nlohmann::ordered_json;

// Only a count of 1 takes the singular, so 0 gives "0 records".
std::string plural(uint64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Lowest and highest year a source's records held (0 when none).
void span(const files::records::ScanFacts& facts, int32_t& lowest, int32_t& highest) {
  // Bit i of all_years stands for the year LOWEST_YEAR + i. Going upwards, the first set bit fixes
  // lowest and each later one moves highest. Callers test for 0 to learn that the source had no
  // records.
  lowest = highest = 0;
  for (size_t i = 0; i < facts.all_years.size(); ++i) {
    if (!facts.all_years.test(i)) continue;
    const int32_t year = static_cast<int32_t>(i) + flowtable::LOWEST_YEAR;
    if (lowest == 0) lowest = year;
    highest = year;
  }
}

std::string period(int32_t first, int32_t last) {
  return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

std::string shown_file(const std::string& file) { return file == "-" ? "standard input" : file; }

// Two lowercase digits for each byte, high half first.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    // A plain char may be signed; without the cast a byte such as 0xE9 could be negative and index
    // before the start of digits. Here it gives 14 and 9, "e9".
    const unsigned char byte = static_cast<unsigned char>(c);
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Lets the JSON library judge: dump with its default strict handling throws type_error on a bad
// byte sequence. The text itself is discarded.
bool valid_utf8(const std::string& text) {
  try {
    (void)Json(text).dump();
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

void put_path(Json& object, const std::string& path) {
  object["path"] = path;
  // The key is there only when the name is not valid UTF-8, so its presence tells a reader that
  // "path" has replaced bytes and cannot be used to open the file.
  if (!valid_utf8(path)) object["path_hex"] = hex(path);
}

// A binary32 value exactly, or null for a NaN or an infinity (which JSON has no number for).
Json number(float value) {
  // A NaN differs from itself, and infinity minus infinity is NaN, which differs from 0; every
  // finite value gives exactly 0 and passes.
  if (value != value || value - value != 0.0f) return nullptr;
  return static_cast<double>(value);
}

}  // namespace

// Expects a report whose rows is still 0: the first row is recognised by that count, and both rows
// and too_wide_years are added to, not reset. The period is the years of the first and last row,
// so it relies on the rows being in ascending order.
void add_run_figures(const core::RunResult& result, RunReport& report) {
  for (const core::AnswerRow& row : result.rows) {
    // One entry for each row however many of its fields are too wide, whereas result.too_wide is
    // the total that the warning and the summary count.
    if (row.too_wide_fields > 0) report.too_wide_years.push_back(row.row.year);
    if (report.rows == 0) report.first_year = row.row.year;
    report.last_year = row.row.year;
    ++report.rows;
  }
  report.zeroed = result.zeroed;
  report.too_wide = result.too_wide;
  report.nyears = result.nyears;
  report.average = result.average;
}

RunReport summarize(const CombineOptions& options, const std::string& answer, const core::Combination& combination,
                    const core::RunResult& result) {
  RunReport report;
  report.answer = answer;
  report.zero_negatives = combination.zero_negatives;
  // Names and factor texts come from options, numbers from combination and findings from result,
  // all matched by position. The three lists must therefore keep the same order.
  for (size_t i = 0; i < result.inputs.size() && i < combination.sources.size(); ++i) {
    const SourceArgument argument = split_source(options.sources[i]);
    SourceReport read;
    read.file = argument.file;
    read.factor_text = argument.factor.empty() ? "1" : argument.factor;
    read.factors = combination.sources[i].factor;
    read.days_in_month = combination.sources[i].days_in_month;
    read.facts = result.inputs[i].facts;
    report.sources.push_back(read);
  }
  // Has to come before the average line is formatted, which reads nyears and average from the
  // report.
  add_run_figures(result, report);
  char average_line[files::render::AVERAGE_LINE_COLUMNS];
  files::render::format_average_line(report.nyears, report.average, average_line);
  // The console shows the line from its second character (the first is its line control).
  report.average_line.assign(average_line + 1, sizeof average_line - 1);
  return report;
}

std::vector<int32_t> missing_years(const RunReport& report, const SourceReport& source) {
  // Without rows the report's years are both 0 and are no period to compare with, so no source is
  // said to lack anything.
  if (report.rows == 0) return {};
  return years_lacking(source.facts, report.first_year, report.last_year);
}

std::vector<std::string> warnings(const RunReport& report) {
  std::vector<std::string> lines;
  // Built even when there are no rows, but then unused, because missing_years returns nothing for
  // every source.
  const std::string answer_years =
      plural(report.rows, "year", "years") + " " + period(report.first_year, report.last_year);
  for (const SourceReport& source : report.sources) {
    const std::vector<int32_t> missing = missing_years(report, source);
    if (missing.empty()) continue;
    // For an answer of 1950-1960 and a file starting in 1953 this reads "lacks 3 of the answer's
    // 11 years 1950-1960 (1950-1952)".
    lines.push_back("'" + shown_file(source.file) + "' lacks " + std::to_string(missing.size()) + " of the answer's " +
                    answer_years + " (" + year_ranges(missing) +
                    "): such a year counts as 0.0 for that file, in its rows and in the average");
  }
  if (report.rows > 0 && (report.first_year < flowtable::FIRST_YEAR || report.last_year > flowtable::LAST_YEAR)) {
    lines.push_back("the answer holds years outside " + std::to_string(flowtable::FIRST_YEAR) + "-" +
                    std::to_string(flowtable::LAST_YEAR) + " (" + period(report.first_year, report.last_year) +
                    "): the dialogue and programs of 1901-2050 cannot read it");
  }
  if (report.too_wide > 0) {
    // The verb is passed to plural along with the noun, so that both agree with the count.
    lines.push_back(plural(report.too_wide, "value is", "values are") +
                    " too wide for the answer's columns and written as asterisks (" +
                    year_ranges(report.too_wide_years) + "): such rows cannot be read back as data");
  }
  return lines;
}

// Optional parts are appended only when they have something to tell, so a complete file gives just
// its factor, record count and period.
std::string summary_text(const RunReport& report) {
  std::string text;
  for (const SourceReport& source : report.sources) {
    const files::records::ScanFacts& facts = source.facts;
    std::string line = shown_file(source.file) + ": factor " + source.factor_text;
    if (source.days_in_month) line += " times the days in each month";
    line += ", " + plural(facts.records, "record", "records");
    int32_t lowest = 0;
    int32_t highest = 0;
    span(facts, lowest, highest);
    // A source without records has no period to show; its "0 records" stands alone.
    if (lowest != 0) line += ", " + period(lowest, highest);
    const std::vector<int32_t> missing = missing_years(report, source);
    if (!missing.empty()) line += ", " + plural(missing.size(), "year", "years") + " of the answer missing";
    if (facts.blank_fields > 0)
      line += ", " + plural(facts.blank_fields, "blank value", "blank values") + " read as 0.0";
    if (facts.ignored_lines > 0) {
      line += ", " + plural(facts.ignored_lines, "line", "lines") + " ignored after the end of the data at line " +
              std::to_string(facts.end_line);
      if (facts.ignored_data) line += " (holding data)";
    }
    if (facts.lone_cr_segments > 0) {
      line += ", " + plural(facts.lone_cr_segments, "line", "lines") + " cut at a lone CR (the rest skipped)";
    }
    text += line + "\n";
  }
  std::string answer = "answer " + (report.answer == "-" ? std::string("on standard output") : report.answer) + ": ";
  if (report.rows == 0) {
    answer += "no row";
  } else {
    // The default rule "data" adds no remark; only a period that was chosen or common is
    // explained.
    answer += period(report.first_year, report.last_year);
    if (report.period_rule == "chosen") answer += " (the period asked for)";
    if (report.period_rule == "common") answer += " (the years every data file covers)";
    answer += ", " + plural(report.rows, "row", "rows");
  }
  // Shown whenever zeroing was asked for, even with a count of 0, to confirm that it was in force.
  if (report.zero_negatives) answer += ", " + plural(report.zeroed, "negative value", "negative values") + " zeroed";
  if (report.too_wide > 0) answer += ", " + plural(report.too_wide, "field", "fields") + " written as asterisks";
  text += answer + "\n" + report.average_line + "\n";
  return text;
}

// Unlike the text, nearly every key is written on every run, with null where a year or line is
// unknown, so a program can read them without testing for presence.
std::string summary_json(const RunReport& report) {
  Json root;
  Json sources = Json::array();
  for (const SourceReport& source : report.sources) {
    const files::records::ScanFacts& facts = source.facts;
    Json item;
    put_path(item, source.file);
    item["standard_input"] = source.file == "-";
    item["factor_text"] = source.factor_text;
    Json factors = Json::array();
    for (const float factor : source.factors) factors.push_back(number(factor));
    item["factors"] = factors;
    item["days_in_month"] = source.days_in_month;
    item["records"] = facts.records;
    int32_t lowest = 0;
    int32_t highest = 0;
    span(facts, lowest, highest);
    // 0 is the internal mark for no records and must not reach the output as if it were a year.
    item["first_year"] = lowest == 0 ? Json(nullptr) : Json(lowest);
    item["last_year"] = highest == 0 ? Json(nullptr) : Json(highest);
    item["missing_years"] = missing_years(report, source);
    item["blank_values"] = facts.blank_fields;
    item["end_of_data_line"] = facts.end_line == 0 ? Json(nullptr) : Json(facts.end_line);
    item["ignored_lines"] = facts.ignored_lines;
    item["ignored_lines_hold_data"] = facts.ignored_data;
    item["lone_cr_cuts"] = facts.lone_cr_segments;
    sources.push_back(item);
  }
  root["sources"] = sources;
  Json answer;
  put_path(answer, report.answer);
  answer["standard_output"] = report.answer == "-";
  answer["first_year"] = report.rows == 0 ? Json(nullptr) : Json(report.first_year);
  answer["last_year"] = report.rows == 0 ? Json(nullptr) : Json(report.last_year);
  answer["rows"] = report.rows;
  // Said only when chosen, so that a run with the defaults prints what it always has.
  if (report.period_rule != "data") answer["period"] = report.period_rule;
  answer["zero_negatives"] = report.zero_negatives;
  answer["values_zeroed"] = report.zeroed;
  answer["fields_as_asterisks"] = report.too_wide;
  answer["rows_with_asterisks"] = report.too_wide_years;
  root["answer"] = answer;
  Json average;
  average["years"] = report.nyears;
  average["value"] = number(report.average);
  average["line"] = report.average_line;
  root["average"] = average;
  // The findings come first, then the warnings worked out here. They go into a copy, as the report
  // is const.
  std::vector<std::string> all = report.findings;
  for (const std::string& warning : warnings(report)) all.push_back(warning);
  root["warnings"] = all;
  // Indents by two and leaves non-ASCII characters unescaped. The replace handler matters: file
  // names also occur inside the warnings, and with the default one a single bad byte would make
  // dump throw and lose the whole summary.
  return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string failure_json(const FailureReport& failure) {
  Json error;
  error["kind"] = failure.kind;
  error["message"] = failure.message;
  // The key stays with null, so a failure that names no file differs from one whose name is merely
  // odd.
  if (failure.file.empty()) {
    error["path"] = nullptr;
  } else {
    put_path(error, failure.file);
  }
  // Lines and columns count from 1 here, 0 meaning not known, which becomes null.
  error["line"] = failure.line > 0 ? Json(failure.line) : Json(nullptr);
  error["column"] = failure.column > 0 ? Json(failure.column) : Json(nullptr);
  Json root;
  root["status"] = failure.status;
  root["error"] = error;
  // Left out entirely when there are none, unlike the keys above.
  if (!failure.findings.empty()) root["findings"] = failure.findings;
  return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace frontend
