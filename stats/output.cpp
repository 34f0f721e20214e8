// The figures as text: an aligned table for reading, a tidy CSV for pandas
// and R, and one JSON object; every number the shortest decimal that reads
// back to the same double.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"
#include "stats/stats.h"

namespace stats {

namespace {

// "calendar years" or "water years October-September, named by the calendar year they end in".
std::string year_kind(int start) {
  // The year start runs from 1 to 12, and 1 means January, so no range of months has to be named.
  if (start <= 1) return "calendar years";
  // The last month is the one before `start`: for 10, (10 + 10) % 12 + 1 = 9, September; for 2, 12
  // % 12 + 1 = 1, January. The + 1 comes after the remainder because months count from 1.
  return std::string("water years ") + std::string(runtime::month_name(start)) + "-" +
         std::string(runtime::month_name((start + 10) % MONTHS + 1)) + ", named by the calendar year they end in";
}

std::string count(uint64_t n) { return std::to_string(n); }

// Year 0 stands for "no year", as in figures of no values or an empty span, and becomes an empty
// text that CSV can use as it is.
std::string year_text(int32_t year) { return year == 0 ? std::string() : std::to_string(year); }

std::string percent_name(const char* prefix, int percent) { return prefix + std::to_string(percent); }

// ---------------------------------------------------------------- table

// Rows of cells, written with each column as wide as its widest cell: the
// first column to the left, the others to the right.
class Grid {
 public:
  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  // Two passes, because the width of a column is known only once the last row has been seen. Rows
  // may differ in length: `widths` grows to the longest.
  std::string text() const {
    std::vector<size_t> widths;
    for (const auto& cells : rows_) {
      if (widths.size() < cells.size()) widths.resize(cells.size(), 0);
      for (size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], cells[c].size());
    }
    std::string out;
    for (const auto& cells : rows_) {
      std::string line = "  ";
      for (size_t c = 0; c < cells.size(); ++c) {
        // Cannot wrap below zero: the width is the maximum over these same rows, this cell among
        // them.
        const std::string pad(widths[c] - cells[c].size(), ' ');
        line += c == 0 ? cells[c] + pad : "  " + pad + cells[c];
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
    return out;
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

// A figure in the table: "-" where there is none.
std::string cell(double value) { return std::isnan(value) ? "-" : shortest(value); }

// Appends seven cells in the order of MOMENT_HEADS. Grid matches heads to cells by position alone,
// so a figure added to one must be added to the other at the same place.
void moment_cells(std::vector<std::string>& cells, const Figures& f) {
  cells.push_back(count(f.n));
  cells.push_back(cell(f.mean));
  cells.push_back(cell(f.sd));
  cells.push_back(cell(f.min));
  // `year_text` would leave the cell empty for year 0; with no values the table shows "-" here, as
  // `cell` does for a NaN.
  cells.push_back(f.n == 0 ? "-" : year_text(f.min_year));
  cells.push_back(cell(f.max));
  cells.push_back(f.n == 0 ? "-" : year_text(f.max_year));
}

const std::vector<std::string> MOMENT_HEADS = {"n", "mean", "sd", "min", "min_year", "max", "max_year"};

std::vector<std::string> percentile_heads(const std::string& first) {
  std::vector<std::string> heads = {first};
  for (const int p : PERCENTS) heads.push_back(percent_name("p", p));
  return heads;
}

void file_table(std::string& out, const Named& file, bool curve) {
  const FileStatistics& s = file.statistics;
  out += (file.path == "-" ? std::string("standard input") : file.path) + ": " + year_kind(s.annual.year_start);
  // A first year of 0 marks an empty span, so neither end is printed.
  out += s.first == 0 ? std::string(": none") : ": " + std::to_string(s.first) + "-" + std::to_string(s.last);
  // `compute` counts each month once, as a value, blank, not finite or without a record, so the
  // subtraction leaves the last group and cannot go negative. A file holding only a full 1950,
  // read in water years from October, spans 1950-1951: 24 months, 12 values, 12 missing, of which
  // 0 are blank, 0 not finite and 12 in years without a record.
  out += "\n  " + count(s.records) + " records; " + count(s.months) + " months: " + count(s.values) + " values, " +
         count(s.missing) + " missing (" + count(s.blank) + " blank, " + count(s.not_finite) + " not finite, " +
         count(s.missing - s.blank - s.not_finite) + " in years without a record)\n";
  if (!s.repeated.empty()) {
    out += "  years held twice or more, summed as a run merges them:";
    for (const int32_t year : s.repeated) out += " " + std::to_string(year);
    out += "\n";
  }

  out += "\nMonthly values\n";
  Grid moments;
  std::vector<std::string> heads = {"month"};
  heads.insert(heads.end(), MOMENT_HEADS.begin(), MOMENT_HEADS.end());
  moments.row(heads);
  Grid percentiles;
  percentiles.row(percentile_heads("month"));
  // `s.monthly` counts from 0 and `month_name` from 1. One pass fills both grids, which are
  // printed one after the other below.
  for (int m = 0; m < MONTHS; ++m) {
    const Figures& f = s.monthly[m];
    std::vector<std::string> cells = {std::string(runtime::month_name(m + 1))};
    moment_cells(cells, f);
    moments.row(cells);
    std::vector<std::string> pcells = {std::string(runtime::month_name(m + 1))};
    for (const double p : f.percentile) pcells.push_back(cell(p));
    percentiles.row(pcells);
  }
  out += moments.text() + "\n" + percentiles.text();

  out += "\nAnnual totals: " + count(s.annual.totals.size()) + " complete years, " + count(s.annual.incomplete.size()) +
         " incomplete\n";
  Grid totals;
  totals.row({"year", "total"});
  // Merges two ascending lists that share no year back into one run of years. With totals for 1950
  // and 1952 and 1951 incomplete, the rows come out as 1950, 1951, 1952.
  size_t t = 0, i = 0;
  while (t < s.annual.totals.size() || i < s.annual.incomplete.size()) {
    // The order of the tests guards the reads: `incomplete[i]` is looked at only while `i` is in
    // range, and once that list is used up the loop condition guarantees that a total is left.
    if (i >= s.annual.incomplete.size() ||
        (t < s.annual.totals.size() && s.annual.totals[t].year < s.annual.incomplete[i])) {
      totals.row({std::to_string(s.annual.totals[t].year), shortest(s.annual.totals[t].total)});
      ++t;
    } else {
      totals.row({std::to_string(s.annual.incomplete[i]), "incomplete"});
      ++i;
    }
  }
  out += totals.text() + "\n";
  Grid annual;
  heads = {""};
  heads.insert(heads.end(), MOMENT_HEADS.begin(), MOMENT_HEADS.end());
  annual.row(heads);
  std::vector<std::string> cells = {"totals"};
  moment_cells(cells, s.annual.figures);
  annual.row(cells);
  out += annual.text() + "\n";
  Grid annual_percentiles;
  annual_percentiles.row(percentile_heads(""));
  cells = {"totals"};
  for (const double p : s.annual.figures.percentile) cells.push_back(cell(p));
  annual_percentiles.row(cells);
  out += annual_percentiles.text();

  out += "\nFlow duration curve of " + count(s.fdc.curve.size()) +
         " values (exceedance probability i/(n+1) of the i-th largest)\n";
  Grid flows;
  flows.row({"flow", "exceeded", "value"});
  for (int k = 0; k < NEXCEEDANCE; ++k) {
    flows.row({percent_name("Q", EXCEEDANCE_PERCENTS[k]), std::to_string(EXCEEDANCE_PERCENTS[k]) + "%",
               cell(s.fdc.exceeded[k])});
  }
  out += flows.text();
  if (curve) {
    out += "\nThe curve\n";
    Grid points;
    points.row({"probability", "value"});
    for (const CurvePoint& point : s.fdc.curve) points.row({shortest(point.probability), shortest(point.value)});
    out += points.text();
  }
}

// ---------------------------------------------------------------- CSV

// A name as one CSV cell: quoted when it holds a comma, a quote, CR or LF,
// or blanks at either end.
std::string csv_cell(std::string_view text) {
  // The empty test must come before `front` and `back`, which need at least one character. An
  // empty name stays unquoted.
  const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quoted) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    // A quote inside a quoted cell is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_number(double value) { return std::isnan(value) ? std::string() : shortest(value); }

// Writes rows onto the caller's string through a reference, so it must not outlive that string.
// `file` has to arrive already quoted by `csv_cell`; `put` quotes nothing, so the other cells must
// hold no comma, quote or line end. Numbers and the fixed names used here meet that.
struct CsvRows {
  std::string& out;
  std::string file;
  void put(const char* section, const std::string& period, const std::string& statistic, const std::string& value) {
    out += file + "," + section + "," + period + "," + statistic + "," + value + "\r\n";
  }
  // Writes the same 14 rows, seven moments and seven percentiles, even for an empty set: n is then
  // 0 and the others have empty values.
  void figures(const char* section, const std::string& period, const Figures& f) {
    put(section, period, "n", count(f.n));
    put(section, period, "mean", csv_number(f.mean));
    put(section, period, "sd", csv_number(f.sd));
    put(section, period, "min", csv_number(f.min));
    put(section, period, "min_year", year_text(f.min_year));
    put(section, period, "max", csv_number(f.max));
    put(section, period, "max_year", year_text(f.max_year));
    for (int k = 0; k < NPERCENTS; ++k)
      put(section, period, percent_name("p", PERCENTS[k]), csv_number(f.percentile[k]));
  }
};

// ---------------------------------------------------------------- JSON

// The length of the well-formed UTF-8 sequence at `at`, or 0.
size_t utf8_length(std::string_view text, size_t at) {
  // Through unsigned char, since a plain char may be signed and a byte such as 0xE2 would then
  // compare as negative.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start overlong forms, so
  // none of them is accepted as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // at most U+10FFFF
  } else {
    return 0;
  }
  // Must precede the reads below: a sequence cut short by the end of the text gives 0 instead of a
  // read past it.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  // Only the second byte has narrowed bounds; the later ones take the full continuation range.
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

// `text` as a JSON string; a byte that is not part of well-formed UTF-8 is
// U+FFFD, and `exact` is cleared.
std::string json_string(std::string_view text, bool& exact) {
  // Set afresh on each call, so the flag speaks for this text alone and a caller may reuse one
  // variable for many names.
  exact = true;
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8_length(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      exact = false;
      // Steps over one byte, not a whole sequence, so that the next byte is judged by itself: E2
      // 82 followed by "A" gives two U+FFFD and then the A.
      ++at;
      continue;
    }
    const char c = text[at];
    // Looking at the first byte is enough: the lead of a longer sequence is 0xC2 or more and
    // matches neither this test nor the next.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escaped;
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out + "\"";
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // High half first, so 0xE9 gives "e9". The unsigned byte keeps both indices within 0 to 15.
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// JSON has no NaN, so a figure that does not exist is written as null.
std::string json_number(double value) { return std::isnan(value) ? std::string("null") : shortest(value); }

std::string json_year(int32_t year) { return year == 0 ? std::string("null") : std::to_string(year); }

std::string json_years(const std::vector<int32_t>& years) {
  std::string out = "[";
  for (size_t i = 0; i < years.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(years[i]);
  }
  return out + "]";
}

// The figures' keys, without the braces.
std::string json_figures(const Figures& f) {
  // Neither starts nor ends with a comma, so the caller can set other keys before it in the same
  // object, as the month and the annual lists are.
  std::string out = "\"n\":" + count(f.n) + ",\"mean\":" + json_number(f.mean) + ",\"sd\":" + json_number(f.sd) +
                    ",\"min\":" + json_number(f.min) + ",\"min_year\":" + json_year(f.min_year) +
                    ",\"max\":" + json_number(f.max) + ",\"max_year\":" + json_year(f.max_year);
  for (int k = 0; k < NPERCENTS; ++k)
    out += ",\"" + percent_name("p", PERCENTS[k]) + "\":" + json_number(f.percentile[k]);
  return out;
}

}  // namespace

std::string shortest(double value) {
  char text[64];
  // Without a format, `to_chars` picks the shorter of fixed and scientific notation, so 0.1 stays
  // "0.1" but 100000 becomes "1e+05". It ignores the locale and writes no NUL: `ptr` marks the
  // end.
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

std::string table_text(std::span<const Named> files, const Options&, bool curve) {
  std::string out;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += "\n";
    file_table(out, files[i], curve);
  }
  return out;
}

std::string csv_text(std::span<const Named> files, const Options&, bool curve) {
  std::string out = "file,section,period,statistic,value\r\n";
  for (const Named& file : files) {
    const FileStatistics& s = file.statistics;
    CsvRows rows{out, csv_cell(file.path)};
    rows.put("summary", "", "year_start", std::to_string(s.annual.year_start));
    rows.put("summary", "", "first_year", year_text(s.first));
    rows.put("summary", "", "last_year", year_text(s.last));
    rows.put("summary", "", "records", count(s.records));
    rows.put("summary", "", "repeated_years", count(s.repeated.size()));
    rows.put("summary", "", "months", count(s.months));
    rows.put("summary", "", "values", count(s.values));
    rows.put("summary", "", "missing", count(s.missing));
    rows.put("summary", "", "blank", count(s.blank));
    rows.put("summary", "", "not_finite", count(s.not_finite));
    for (int m = 0; m < MONTHS; ++m) rows.figures("monthly", std::to_string(m + 1), s.monthly[m]);
    size_t t = 0;
    // The test of `s.first` keeps an empty span, 0 to 0, from producing a row for year 0.
    for (int32_t year = s.first; s.first != 0 && year <= s.last; ++year) {
      // `t` moves only when its year matches, which works because the totals ascend within the
      // span. With totals for 1950 and 1952, the row for 1951 gets an empty value and `t` waits at
      // 1952.
      const bool complete = t < s.annual.totals.size() && s.annual.totals[t].year == year;
      rows.put("annual", std::to_string(year), "total", complete ? shortest(s.annual.totals[t++].total) : "");
    }
    rows.put("annual", "", "complete_years", count(s.annual.totals.size()));
    rows.put("annual", "", "incomplete_years", count(s.annual.incomplete.size()));
    rows.figures("annual", "", s.annual.figures);
    for (int k = 0; k < NEXCEEDANCE; ++k) {
      // The division is by 100.0 because the percentages are integers: 5 gives 0.05, where 5 / 100
      // would give 0.
      rows.put("fdc", shortest(EXCEEDANCE_PERCENTS[k] / 100.0), percent_name("Q", EXCEEDANCE_PERCENTS[k]),
               csv_number(s.fdc.exceeded[k]));
    }
    if (curve) {
      for (const CurvePoint& point : s.fdc.curve)
        rows.put("curve", shortest(point.probability), "value", shortest(point.value));
    }
  }
  return out;
}

std::string json_text(std::span<const Named> files, const Options& options) {
  std::string out = "{\"year_start\":" + std::to_string(options.year_start) + ",\"years\":";
  bool exact = true;
  // `exact` is only a required argument here; the call for each path sets it again.
  out += json_string(year_kind(options.year_start), exact) + ",\"files\":[";
  for (size_t i = 0; i < files.size(); ++i) {
    const Named& file = files[i];
    const FileStatistics& s = file.statistics;
    if (i > 0) out += ",";
    out += "\n{\"path\":" + json_string(file.path, exact);
    // Has to follow the path's `json_string` directly, while `exact` still describes that name.
    // The key is left out when the path was written without replacement.
    if (!exact) out += ",\"path_hex\":\"" + hex(file.path) + "\"";
    out += std::string(",\"standard_input\":") + (file.path == "-" ? "true" : "false");
    out += ",\"first_year\":" + json_year(s.first) + ",\"last_year\":" + json_year(s.last) +
           ",\"records\":" + count(s.records) + ",\"repeated_years\":" + json_years(s.repeated) +
           ",\"months\":" + count(s.months) + ",\"values\":" + count(s.values) + ",\"missing\":" + count(s.missing) +
           ",\"blank\":" + count(s.blank) + ",\"not_finite\":" + count(s.not_finite);
    out += ",\n\"monthly\":[";
    for (int m = 0; m < MONTHS; ++m) {
      // The std::string is needed because two C string literals cannot be joined with +.
      out += std::string(m ? ",\n" : "\n") + "{\"month\":" + std::to_string(m + 1) + "," + json_figures(s.monthly[m]) +
             "}";
    }
    out += "],\n\"annual\":{\"year_start\":" + std::to_string(s.annual.year_start) + ",\"totals\":[";
    for (size_t t = 0; t < s.annual.totals.size(); ++t) {
      out += std::string(t ? "," : "") + "{\"year\":" + std::to_string(s.annual.totals[t].year) +
             ",\"total\":" + shortest(s.annual.totals[t].total) + "}";
    }
    out += "],\"incomplete\":" + json_years(s.annual.incomplete) + "," + json_figures(s.annual.figures) + "},";
    out += "\n\"fdc\":{";
    for (int k = 0; k < NEXCEEDANCE; ++k) {
      // Each flow can end in a comma because the "curve" key follows, even when its list is empty.
      out += "\"" + percent_name("Q", EXCEEDANCE_PERCENTS[k]) + "\":" + json_number(s.fdc.exceeded[k]) + ",";
    }
    out += "\"curve\":[";
    for (size_t p = 0; p < s.fdc.curve.size(); ++p) {
      out += std::string(p ? "," : "") + "[" + shortest(s.fdc.curve[p].probability) + "," +
             shortest(s.fdc.curve[p].value) + "]";
    }
    // Closes the curve, the "fdc" object and the file's object, in that order.
    out += "]}}";
  }
  return out + "]}\n";
}

}  // namespace stats
