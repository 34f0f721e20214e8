// The run report page: summary, charts and answer table in one HTML file.
#include "report/report.h"

#include <ctime>
#include <string_view>

#include "files/render/render.h"

namespace report {
namespace {

using chart::markup_text;

// Indexed by month from 0, the same order as the value and flag arrays of a row, so the headings
// line up with the cells below them.
constexpr const char* MONTH_NAMES[chart::MONTHS] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Screen and print: the charts scale to the page width, and a long file name
// wraps rather than pushing the summary past the page's edge; on paper each
// chart, however many years it has, keeps to one page (its height bounded,
// the drawing fitted inside) and the table repeats its heading row.
constexpr std::string_view STYLE = R"(
body { font-family: sans-serif; color: #222; margin: 1.5em auto; max-width: 62em; padding: 0 1em; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; }
h2 { font-size: 1.2em; border-bottom: 1px solid #bbb; padding-bottom: 0.2em; margin-top: 1.6em; }
p.lead { margin-top: 0; color: #555; }
table { border-collapse: collapse; }
th, td { padding: 0.15em 0.5em; }
table.summary th { text-align: left; background: #f0f0f0; }
table.summary td.number { text-align: right; font-variant-numeric: tabular-nums; }
table.summary td, table.summary th { border: 1px solid #ccc; }
table.summary td { white-space: nowrap; }
table.summary td.name { white-space: normal; overflow-wrap: anywhere; }
ul.warnings li { overflow-wrap: anywhere; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 0.2em 1em; }
dl.facts dt { font-weight: bold; }
dl.facts dd { margin: 0; }
figure { margin: 1em 0; break-inside: avoid; page-break-inside: avoid; }
figure svg { width: 100%; height: auto; display: block; }
figcaption { font-size: 0.9em; color: #555; }
table.answer { font-family: monospace; font-size: 0.8em; width: 100%; }
table.answer th { background: #f0f0f0; border-bottom: 1px solid #999; text-align: right; }
table.answer td { text-align: right; white-space: pre; }
table.answer tbody tr:nth-child(even) { background: #f7f7f7; }
table.answer td.annual { font-weight: bold; }
ul.warnings li { color: #8a4b00; }
table.inputs { font-size: 0.9em; }
table.inputs th { text-align: left; background: #f0f0f0; }
table.inputs td, table.inputs th { border: 1px solid #ccc; }
table.inputs td.number { text-align: right; font-variant-numeric: tabular-nums; }
table.inputs td.name { overflow-wrap: anywhere; }
table.inputs td.sha256, dd.command code { font-family: monospace; overflow-wrap: anywhere; word-break: break-all; }
@media print {
  body { max-width: none; margin: 0; font-size: 10pt; }
  @page { size: A4 landscape; margin: 12mm; }
  h2 { break-after: avoid; page-break-after: avoid; }
  figure { margin: 0 0 2mm 0; }
  figure svg { max-height: 86mm; }
  figcaption { font-size: 8pt; }
  thead { display: table-header-group; }
  table.answer td, table.answer th { padding: 0 0.4em; line-height: 1.25; }
  tr { break-inside: avoid; page-break-inside: avoid; }
  table.answer tbody tr:nth-child(even) { background: none; }
}
)";

// Strips spaces only, at both ends; text of nothing but spaces becomes empty. The result is a
// copy, so callers may pass a view of a local buffer.
std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// A number as the answer file writes it, without its padding.
std::string field_text(float value, int width) {
  // The width must not exceed these 16 characters; the callers use 7 and 9. The view is given its
  // length explicitly, so the field needs no terminating null.
  char field[16];
  files::render::render_fixed(value, width, 2, field);
  return trimmed(std::string_view(field, static_cast<size_t>(width)));
}

// A first year of 0 stands for no years at all. Otherwise 1971 and 1971 give "1971", while 1971
// and 1975 give both years joined by an en dash.
std::string years_text(int32_t first, int32_t last) {
  if (first == 0) return "none";
  if (first == last) return std::to_string(first);
  return std::to_string(first) + "\u2013" + std::to_string(last);
}

// The chart document without its XML declaration, for use inside HTML.
std::string inline_svg(const std::string& svg) {
  // Everything ahead of the first svg tag is dropped, because an XML declaration is not allowed in
  // the middle of an HTML body. Text without such a tag is passed on unchanged.
  const size_t start = svg.find("<svg");
  return start == std::string::npos ? svg : svg.substr(start);
}

// Appends the facts, one table row per data file and the warnings. Names, factors and warnings
// come from outside the page code and go through markup_text; counts and years are formatted here
// from integers and need no escaping.
void summary(std::string& out, const Page& page) {
  const Run& run = page.run;
  out += "<section id=\"summary\">\n<h2>Run summary</h2>\n<dl class=\"facts\">\n";
  out += "<dt>Data files</dt><dd>" + std::to_string(run.sources.size()) + "</dd>\n";
  std::string negatives = "kept";
  // The count of zeroed months is shown only when zeroing is on, with its own singular: 1 gives
  // "set to zero (1 month)", 0 and 2 give "months".
  if (run.zeroing)
    negatives = "set to zero (" + std::to_string(run.zeroed) + (run.zeroed == 1 ? " month)" : " months)");
  out += "<dt>Negative values</dt><dd>" + negatives + "</dd>\n";
  // The range is taken from the two ends of the rows, so it is right only while they are in year
  // order. Without rows both years are 0, which years_text turns into "none". The count beside it
  // is the run's own nyears, not the number of rows here.
  const int32_t first = page.rows.empty() ? 0 : page.rows.front().year;
  const int32_t last = page.rows.empty() ? 0 : page.rows.back().year;
  out += "<dt>Answer rows</dt><dd>" + std::to_string(run.nyears) + " (" + years_text(first, last) + ")</dd>\n";
  // The average line fills a buffer of fixed width, and sizeof passes exactly that width on; no
  // terminating null is relied on. Trimming then removes the padding at both ends.
  char line[files::render::AVERAGE_LINE_COLUMNS];
  files::render::format_average_line(run.nyears, run.average, line);
  out += "<dt>Average</dt><dd class=\"average\">" + markup_text(trimmed(std::string_view(line, sizeof line))) +
         "</dd>\n</dl>\n";

  out +=
      "<table class=\"summary\">\n<thead><tr><th>#</th><th>Data file</th><th>Factor</th><th>Records</th>"
      "<th>Years</th><th>Blank fields</th></tr></thead>\n<tbody>\n";
  for (size_t i = 0; i < run.sources.size(); ++i) {
    const Source& source = run.sources[i];
    // The factor is shown as the text held in the source, not reformatted from a float, so 1.05
    // cannot turn into a rounded neighbour.
    std::string factor = markup_text(source.factor);
    if (source.days_in_month) factor += " \u00d7 days";
    out += "<tr><td class=\"number\">" + std::to_string(i + 1) + "</td><td class=\"name\">" + markup_text(source.name) +
           "</td><td class=\"number\">" + factor + "</td><td class=\"number\">" + std::to_string(source.records) +
           "</td><td>" + years_text(source.first_year, source.last_year) + "</td><td class=\"number\">" +
           std::to_string(source.blank_fields) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  out += "<h3>Warnings</h3>\n";
  if (run.warnings.empty()) {
    out += "<p class=\"warnings\">None.</p>\n";
  } else {
    out += "<ul class=\"warnings\">\n";
    for (const std::string& warning : run.warnings) out += "<li>" + markup_text(warning) + "</li>\n";
    out += "</ul>\n";
  }
  out += "</section>\n";
}

// Works on a copy of the page's chart options, so the charts share every setting but the title and
// the page itself stays unchanged.
chart::ChartOptions titled(const Page& page, const char* title) {
  chart::ChartOptions options = page.charts;
  options.title = title;
  return options;
}

// The combination goes last in the list, after the data files. Blank months are marked on this
// copy before any chart is drawn, so all three charts show the same gaps and the const page is
// left alone. The reference to the last element holds only while nothing more is added to the
// vector.
void charts(std::string& out, const Page& page) {
  std::vector<chart::Series> all = page.inputs;
  all.push_back(page.combined);
  chart::mark_blank_months(all.back(), page.inputs);
  const chart::Series& combined = all.back();
  out += "<section id=\"charts\">\n<h2>Charts</h2>\n";
  // The browser test looks for this exact figure tag and expects the svg to be the first element
  // inside it, so the caption has to stay after the drawing. The same holds for the annual and
  // heat map figures.
  out += "<figure id=\"chart-monthly\">\n" +
         inline_svg(chart::monthly_series_svg(all, titled(page, "Monthly values"))) +
         "<figcaption>Each data file times its factor, and the combination (black). A break in a line is a year "
         "the file does not hold, or a month it left blank.</figcaption>\n</figure>\n";
  out += "<figure id=\"chart-annual\">\n" + inline_svg(chart::annual_totals_svg(all, titled(page, "Annual totals"))) +
         "<figcaption>Annual totals of each data file times its factor, and of the combination (black). A hollow "
         "point is a total that counts a blank month as 0.</figcaption>\n</figure>\n";
  out += "<figure id=\"chart-heat-map\">\n" +
         inline_svg(chart::heat_map_svg(combined, titled(page, "Combination by year and month"))) +
         "<figcaption>The answer rows by year and month; a month no data file wrote is blank.</figcaption>\n"
         "</figure>\n</section>\n";
}

// The whole section, heading included, is left out when there are neither duration curves nor
// regimes. With just one of the two, only that figure is drawn, so an empty list never reaches its
// chart function.
void statistics(std::string& out, const Page& page) {
  if (page.duration_curves.empty() && page.regimes.empty()) return;
  out += "<section id=\"statistics\">\n<h2>Statistics</h2>\n";
  if (!page.statistics_of.empty()) out += "<p class=\"statistics-of\">" + markup_text(page.statistics_of) + "</p>\n";
  if (!page.duration_curves.empty()) {
    out += "<figure id=\"chart-duration\">\n" +
           inline_svg(chart::duration_curves_svg(page.duration_curves, titled(page, "Flow duration curve"))) +
           "<figcaption>Each monthly value against the per cent of the months in which it is exceeded (the "
           "Weibull plotting position i/(n+1)).</figcaption>\n</figure>\n";
  }
  if (!page.regimes.empty()) {
    out += "<figure id=\"chart-regime\">\n" +
           inline_svg(chart::regime_svg(page.regimes, titled(page, "Monthly regime"))) +
           "<figcaption>Per month, the median over the years with the 25\u201375 and 5\u201395 per cent bands "
           "(percentiles linear between order statistics).</figcaption>\n</figure>\n";
  }
  out += "</section>\n";
}

// An argument as a POSIX shell reads it back: bare when it holds only
// characters no shell treats specially, else in single quotes.
std::string shell_word(std::string_view argument) {
  // The test for an empty argument is needed: a search in empty text finds no special character
  // either, and the argument would disappear from the command. Quoted, it becomes a pair of single
  // quotes.
  const bool bare = !argument.empty() && argument.find_first_not_of(
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                             "_./=:,+-@%") == std::string_view::npos;
  if (bare) return std::string(argument);
  std::string word = "'";
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // is added and the word is reopened: it's becomes 'it'\''s'.
  for (const char c : argument) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// A time as UTC, to the second: "2027-01-02 16:20:00 UTC".
std::string utc_text(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  // The conversion fails when the year does not fit the calendar structure; the raw count of
  // seconds is shown then. A time of 0 gives "1970-01-01 00:00:00 UTC".
  if (gmtime_r(&t, &parts) == nullptr) return std::to_string(seconds) + " s since 1970";
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

// Each fact that was not recorded is named as such instead of being left out, so an empty command
// line or an absent time still gives its row in the list.
void provenance(std::string& out, const Page& page) {
  const Provenance& made = page.provenance;
  out += "<section id=\"provenance\">\n<h2>How this report was made</h2>\n<dl class=\"facts\">\n";
  std::string command;
  // An empty command marks the first word, which gets no space before it. This works because
  // shell_word never returns empty text, even for an empty argument. Quoting for the shell comes
  // first and escaping for HTML second, so that what the browser displays is the quoted command.
  for (const std::string& argument : made.command_line) command += (command.empty() ? "" : " ") + shell_word(argument);
  out += "<dt>Command</dt><dd class=\"command\">" +
         (command.empty() ? std::string("not recorded") : "<code>" + markup_text(command) + "</code>") + "</dd>\n";
  // The version is joined to its neighbours as adjacent string literals, so the macro must expand
  // to a string literal.
  out += "<dt>Program</dt><dd class=\"version\">qarlent " QARLENT_VERSION "</dd>\n";
  std::string when = "not recorded";
  if (made.made_at) {
    when = utc_text(*made.made_at);
    if (made.from_source_date_epoch) when += " (SOURCE_DATE_EPOCH)";
  }
  out += "<dt>Made</dt><dd class=\"made\">" + when + "</dd>\n</dl>\n";
  // This early return has to close the section itself; the closing tag at the end of the function
  // belongs to the path that writes the table.
  if (made.inputs.empty()) {
    out += "</section>\n";
    return;
  }
  out +=
      "<table class=\"inputs\">\n<thead><tr><th>Input</th><th>Bytes</th><th>Modified</th><th>SHA-256</th></tr>"
      "</thead>\n<tbody>\n";
  for (const InputFile& input : made.inputs) {
    out += "<tr><td class=\"name\">" + markup_text(input.name) + "</td><td class=\"number\">" +
           std::to_string(input.size) + "</td><td>" + utc_text(input.modified) + "</td><td class=\"sha256\">" +
           markup_text(input.sha256) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</section>\n";
}

// Each row has 14 cells: the year, twelve months and the annual value. The heading row must keep
// the same count and order.
void answer_table(std::string& out, const Page& page) {
  out += "<section id=\"answer\">\n<h2>Answer table</h2>\n<table class=\"answer\">\n<thead><tr><th>Year</th>";
  for (const char* month : MONTH_NAMES) out += std::string("<th>") + month + "</th>";
  out += "<th>Annual</th></tr></thead>\n<tbody>\n";
  for (const flowtable::YearRow& row : page.rows) {
    out += "<tr><th>" + std::to_string(row.year) + "</th>";
    // The number is trimmed but the flag is always added, even when it is a space; the
    // white-space: pre rule for these cells keeps that space, so right-aligned digits stay in line
    // with flagged ones. The flag is a single character without a terminator, hence the view of
    // length 1.
    for (int m = 0; m < chart::MONTHS; ++m) {
      // The value and its flag as the answer file has them; a blank flag keeps the column.
      out += "<td>" + field_text(row.value[m], 7) + markup_text(std::string_view(&row.flag[m], 1)) + "</td>";
    }
    // The annual value gets a field of 9 characters where a month has 7, and carries no flag.
    out += "<td class=\"annual\">" + field_text(row.annual, 9) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</section>\n";
}

}  // namespace

// Builds the page in one string that the section functions append to in turn, so the order of the
// calls is the order on the page. Each of them closes the tags it opens, which lets a section be
// moved or left out without touching the others.
std::string html_page(const Page& page) {
  const std::string& title = page.title;
  std::string out =
      "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
      "<meta charset=\"utf-8\"/>\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
  // The title is escaped both here and in the heading. The style text goes in as it is, since it
  // is a constant and escaping could alter its rules.
  out += "<title>" + markup_text(title) + "</title>\n<style>" + std::string(STYLE) + "</style>\n</head>\n<body>\n";
  out += "<header>\n<h1>" + markup_text(title) +
         "</h1>\n<p class=\"lead\">Made by qarlent " QARLENT_VERSION ".</p>\n</header>\n";
  summary(out, page);
  provenance(out, page);
  charts(out, page);
  statistics(out, page);
  answer_table(out, page);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace report
