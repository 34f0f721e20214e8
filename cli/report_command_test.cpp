// `qarlent report` run as a user runs it: the same numbers as `qarlent
// combine` for the same arguments, its summary and warnings, standard input,
// and arguments checked before any file is touched.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <tuple>

#include "test_support/program_runner.h"
#include "test_support/test_support.h"

namespace report {
namespace {

using e2e::Workdir;

// Joins the text nodes beneath `node` at any depth, in document order, so a value and a flag held
// in separate elements come back as one string. A query that matched nothing gives an empty
// string, which then fails the comparison it is used in.
std::string text_of(const pugi::xml_node& node) {
  std::string text;
  for (const pugi::xpath_node& t : node.select_nodes(".//text()")) text += t.node().value();
  return text;
}

// Read in binary so that the line ends reach the scratch copy unchanged. A file that cannot be
// opened gives an empty string here, and the failure shows only in the runs that use it.
std::string example(const std::string& name) {
  std::ifstream in(std::string(QARLENT_EXAMPLES) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Strips spaces only, not tabs or line ends. Text of nothing but spaces is emptied by the first
// erase; the second then finds no character, and npos + 1 wraps to 0, a valid position in an empty
// string.
std::string trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Splits at '\n' and keeps any '\r', so a row of the answer file still ends in '\r' and the rows
// rebuilt below must add one. A final '\n' starts no further line, hence the size is the number of
// rows.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs both commands on one scratch directory and takes combine's three outputs (answer file,
// standard output, standard error) as the expected values, so that no hydrological figure is
// written into the test.
TEST(ReportCommand, GivesCombinesNumbersSummaryAndWarnings) {
  const Workdir scratch;
  for (const char* name : {"gauged_inflow.dat", "abstraction.dat", "tributary.dat"}) scratch.write(name, example(name));
  // Shared by both commands, options included, so that the two runs differ only in the command's
  // name and the output file.
  const std::vector<std::string> sources = {"-z", "gauged_inflow.dat", "abstraction.dat=-1", "tributary.dat=0.35"};
  std::vector<std::string> combine = {"combine", "-o", "answer.dat"};
  std::vector<std::string> report = {"report", "-o", "report.html"};
  combine.insert(combine.end(), sources.begin(), sources.end());
  report.insert(report.end(), sources.begin(), sources.end());
  const e2e::RunResult combined = scratch.run_program(combine);
  ASSERT_EQ(combined.status, 0) << combined.err;
  const e2e::RunResult reported = scratch.run_program(report);
  ASSERT_EQ(reported.status, 0) << reported.err;
  // The same findings as combine's, as warnings on standard error, and nothing else.
  std::string findings;
  // Keeps the lines about places in the data files and drops those that start with combine's own
  // name. Its run warnings are among the dropped lines: report puts those on the page, where they
  // are compared further down. rfind with position 0 matches at the start of the line only.
  for (const std::string& line : lines_of(combined.err)) {
    if (line.rfind("qarlent combine: ", 0) != 0) findings += line + "\n";
  }
  EXPECT_EQ(reported.out, "");
  EXPECT_EQ(reported.err, findings);

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(scratch.read("report.html").c_str()));
  // The table holds the answer file's rows, field by field.
  const std::vector<std::string> rows = lines_of(scratch.read("answer.dat"));
  // Both sides are indexed by the same row number below, so the sizes have to agree before the
  // loop starts.
  const pugi::xpath_node_set table = doc.select_nodes("//table[@class='answer']/tbody/tr");
  ASSERT_EQ(table.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string row;  // the cells put back in their columns
    std::vector<std::string> cells;
    for (const pugi::xml_node cell : table[r].node().children()) cells.push_back(text_of(cell));
    ASSERT_EQ(cells.size(), 14u);
    // Rebuilds the fixed columns of an answer row: four blanks, the year and a blank (9 columns),
    // twelve months of 8 columns each, then the annual total in 9, which makes 114 before the
    // '\r'.
    std::string expected = "    " + cells[0] + " ";
    for (int m = 1; m <= 12; ++m) {
      // The last character of a month's cell is its flag column, so an unflagged month needs a
      // character there too. A cell '12.34+' splits into '12.34' and '+', and is put back as two
      // blanks, the value and the flag. The value may have at most seven characters, since 7 -
      // size is unsigned.
      const std::string value = cells[m].substr(0, cells[m].size() - 1);
      expected += std::string(7 - value.size(), ' ') + value + cells[m].back();
    }
    expected += std::string(9 - cells[13].size(), ' ') + cells[13] + "\r";
    EXPECT_EQ(expected, rows[r]);
  }
  // The average line and the warnings as combine shows them.
  const std::vector<std::string> summary = lines_of(combined.out);
  // The average is the last line combine prints on standard output; there it may be indented, on
  // the page it is not.
  EXPECT_EQ(text_of(doc.select_node("//dd[@class='average']").node()), trimmed(summary.back()));
  std::vector<std::string> warnings;
  for (const pugi::xpath_node& item : doc.select_nodes("//ul[@class='warnings']/li")) {
    // The page's items lack the command's prefix, so it is put back to compare them with combine's
    // lines on standard error, in the same order.
    warnings.push_back("qarlent combine: warning: " + text_of(item.node()));
  }
  std::vector<std::string> combine_warnings;
  for (const std::string& line : lines_of(combined.err)) {
    if (line.rfind("qarlent combine: warning: ", 0) == 0) combine_warnings.push_back(line);
  }
  EXPECT_EQ(warnings, combine_warnings);
  // Without a fixed count, two empty lists would also compare equal above.
  EXPECT_EQ(warnings.size(), 2u);
  // Each file's share in the legend, then the combination. Every year has
  // a file that holds it, so none is absent from the combination.
  std::vector<std::string> legend;
  for (const pugi::xpath_node& t : doc.select_nodes("//figure[@id='chart-monthly']//g[@class='legend-entry']/text"))
    legend.push_back(text_of(t.node()));
  // The shares stand in the order of the arguments. run_report adds a multiplication sign and the
  // factor only when the factor's text is not '1', so the inflow keeps its bare name.
  EXPECT_EQ(legend,
            (std::vector<std::string>{"gauged_inflow.dat", "abstraction.dat \u00d7 -1", "tributary.dat \u00d7 0.35",
                                      "combination", "flag +", "flag #", "flag *", "set to zero"}));
  EXPECT_FALSE(doc.select_node("//figure[@id='chart-heat-map']//rect[@class='absent']"));
  // The months that -z set to 0 are marked on the heat map as well as in the table; these inputs
  // give two of them.
  EXPECT_EQ(doc.select_nodes("//figure[@id='chart-heat-map']//rect[@class='cell zeroed']").size(), 2u);
}

// Covers two records five years apart, each with a January value only, so that the answer has
// years between them that neither input holds.
TEST(ReportCommand, ReadsStandardInputAndLeavesYearsNoFileHoldsAsGaps) {
  const Workdir scratch;
  scratch.write("late.dat", "    1990   10.00\n");
  // The first '-' is a SOURCE and means standard input; the one after -o is the output and means
  // standard output. The page is then all of `out`, which is parsed whole below.
  const e2e::RunResult ran = scratch.run_program({"report", "-", "late.dat=-0.5", "-o", "-"}, "    1985    4.00\n");
  ASSERT_EQ(ran.status, 0) << ran.err;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(ran.out.c_str()));
  std::vector<std::string> names;
  // The second column of the run summary holds the file's name, and standard input is named in
  // words, not as '-'.
  for (const pugi::xpath_node& row : doc.select_nodes("//table[@class='summary']/tbody/tr/td[2]"))
    names.push_back(text_of(row.node()));
  EXPECT_EQ(names, (std::vector<std::string>{"standard input", "late.dat"}));
  // Rows 1985-1990 are written; 1986-1989 are gaps in the charts.
  EXPECT_EQ(doc.select_nodes("//table[@class='answer']/tbody/tr").size(), 6u);
  EXPECT_EQ(doc.select_nodes("//figure[@id='chart-heat-map']//rect[@class='absent']").size(), 4u);
}

// The page records how it was made: the command line, the time (made again
// from SOURCE_DATE_EPOCH, so the same inputs give the same bytes) and each
// input's size and SHA-256 as sha256sum computes them, standard input's too.
TEST(ReportCommand, RecordsHowItWasMadeAndTheInputsChecksums) {
  const Workdir scratch;
  // The same bytes go to the program's standard input and to piped.dat, which gives the size check
  // and sha256sum a file to measure.
  const std::string piped = "    1985    4.00\n";
  scratch.write("late.dat", "    1990   10.00\n");
  scratch.write("piped.dat", piped);
  // Run through env, so that the variable is set for that process alone and not for the test
  // program. The command line on the page therefore starts at the program's path, without env or
  // the variable.
  const std::vector<std::string> arguments = {"SOURCE_DATE_EPOCH=1700000000",
                                              e2e::program(),
                                              "report",
                                              "--ylabel",
                                              "Flow (m³/s)",
                                              "-",
                                              "late.dat=-0.5",
                                              "-o",
                                              "-"};
  const e2e::RunResult ran = scratch.run_program(arguments, piped, "/usr/bin/env");
  ASSERT_EQ(ran.status, 0) << ran.err;
  // Equal bytes need the fixed time, since made_at takes the clock otherwise. late.dat must not be
  // rewritten between the two runs either, because its modification time is on the page.
  EXPECT_EQ(scratch.run_program(arguments, piped, "/usr/bin/env").out, ran.out) << "the same page twice";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(ran.out.c_str()));
  // 1700000000 seconds after 1970 began is this moment in UTC. The note in brackets tells a reader
  // that the time was given and not read from the clock.
  EXPECT_EQ(text_of(doc.select_node("//dd[@class='made']").node()), "2023-11-14 22:13:20 UTC (SOURCE_DATE_EPOCH)");
  EXPECT_EQ(text_of(doc.select_node("//dd[@class='command']").node()),
            e2e::program() + " report --ylabel 'Flow (m³/s)' - late.dat=-0.5 -o -");
  // Every chart's value axis carries the label.
  EXPECT_EQ(doc.select_nodes("//figure//svg//text[text()='Flow (m³/s)']").size(), 5u);
  const pugi::xpath_node_set rows = doc.select_nodes("//table[@class='inputs']/tbody/tr");
  ASSERT_EQ(rows.size(), 2u);
  const struct {
    const char* name;
    const char* file;
  } inputs[] = {{"standard input", "piped.dat"}, {"late.dat", "late.dat"}};
  // The rows follow the order of the SOURCE arguments, and so does `inputs`: the name shown on the
  // page beside the scratch file with the same bytes.
  for (size_t i = 0; i < rows.size(); ++i) {
    const pugi::xml_node row = rows[i].node();
    EXPECT_EQ(text_of(row.child("td")), inputs[i].name);
    EXPECT_EQ(text_of(row.select_node("td[2]").node()), std::to_string(scratch.read(inputs[i].file).size()));
    const e2e::RunResult sum = scratch.run_program({inputs[i].file}, "", "/usr/bin/sha256sum");
    // sha256sum prints 64 hexadecimal digits and then the file's name, so only the first 64
    // characters are compared.
    EXPECT_EQ(text_of(row.select_node("td[@class='sha256']").node()), sum.out.substr(0, 64)) << inputs[i].name;
  }
}

// Each case must fail with its own exit status and leave the directory as it was, whether it stops
// at the arguments, at a missing input, at the reading or in the run itself.
TEST(ReportCommand, ArgumentsAreCheckedBeforeAnyFileIsTouched) {
  const Workdir scratch;
  scratch.write("a.dat", "    1980    1.00\n");
  scratch.write("bad.dat", "    1980   1.0X \n");
  // Stands where most cases would write their page, so that a run which opened or replaced its
  // target too early shows up in the comparison at the end.
  scratch.write("old.html", "old report");
  // An empty `err` means that only the status and the 'qarlent report: ' prefix are checked. The
  // two bad.dat cases take different ways: strict reading counts an error and run_report refuses
  // with 1; with --lenient the finding is a warning, so the run goes on until core::run fails on
  // the same field and gives 4.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } cases[] = {
      {{"report", "a.dat"}, 2, "qarlent report: no report file given: use -o FILE, or -o - for standard output\n"},
      {{"report", "-o", "old.html"}, 2, ""},
      {{"report", "a.dat=x", "-o", "old.html"}, 2, ""},
      {{"report", "absent.dat", "-o", "old.html"}, 12, ""},
      {{"report", "a.dat", "-o", "missing/r.html"}, 2, ""},
      {{"report", "a.dat", "bad.dat", "-o", "old.html"},
       1,
       "a.dat:1:18: warning: the February-December values are blank: a run reads them as 0.0\n"
       "bad.dat:1:15: error: invalid character 'X' in the January value\n"
       "qarlent report: 1 error in the data files (above); nothing written (--lenient reads them as the dialogue "
       "does)\n"},
      {{"report", "--lenient", "a.dat", "bad.dat", "-o", "old.html"},
       4,
       "a.dat:1:18: warning: the February-December values are blank: a run reads them as 0.0\n"
       "bad.dat:1:15: warning: invalid character 'X' in the January value\n"
       "qarlent report: bad.dat:1:15: invalid character 'X' in the value of month 1\n"},
  };
  for (const Case& c : cases) {
    const e2e::RunResult ran = scratch.run_program(c.arguments);
    EXPECT_EQ(ran.status, c.status) << c.arguments[1] << ": " << ran.err;
    if (!c.err.empty()) {
      EXPECT_EQ(ran.err, c.err);
    }
    EXPECT_NE(ran.err.find("qarlent report: "), std::string::npos) << ran.err;
    EXPECT_EQ(ran.out, "");
  }
  // Compares names and contents together, so a leftover temporary file fails the test just as a
  // changed old.html does.
  const std::map<std::string, std::string> expected = {
      {"a.dat", "    1980    1.00\n"}, {"bad.dat", "    1980   1.0X \n"}, {"old.html", "old report"}};
  EXPECT_EQ(scratch.entries(), expected) << "nothing written, nothing left behind";
}

// The points of a polyline or polygon.
std::vector<std::pair<double, double>> points_of(const pugi::xml_node& node) {
  // The attribute is a list of 'x,y' pairs separated by blanks. stod stops at the comma, so the
  // whole pair serves for x. A node without the attribute gives no points, which the size checks
  // catch.
  std::vector<std::pair<double, double>> points;
  std::istringstream in(node.attribute("points").value());
  std::string pair;
  while (in >> pair) points.emplace_back(std::stod(pair), std::stod(pair.substr(pair.find(',') + 1)));
  return points;
}

// Value of a y coordinate, through the first and last tick of the chart's value axis.
struct ValueAxis {
  // `p0` and `v0` are the coordinate and the value of the first tick, and `scale` is coordinate
  // units per unit of value. With ticks at y 200 for 0 and y 100 for 50 the scale is -2, and y 150
  // reads as 0 + (150 - 200) / -2 = 25. The defaults keep value() and resolution() finite when
  // there are too few ticks.
  double p0 = 0, v0 = 0, scale = 1;
  explicit ValueAxis(const pugi::xml_node& svg) {
    const pugi::xpath_node_set ticks = svg.select_nodes(".//g[@class='y-axis']/g[@class='tick']");
    // EXPECT and a return, because the ASSERT macros cannot be used in a constructor.
    EXPECT_GE(ticks.size(), 2u);
    if (ticks.size() < 2) return;
    const auto at = [&](size_t i) {
      return std::pair(ticks[i].node().child("line").attribute("y1").as_double(),
                       std::stod(ticks[i].node().child("text").text().get()));
    };
    // The two outermost ticks, so that rounding in a label or a coordinate weighs least on the
    // scale.
    const auto [p1, v1] = at(ticks.size() - 1);
    std::tie(p0, v0) = at(0);
    scale = (p1 - p0) / (v1 - v0);
  }
  double value(double y) const { return v0 + (y - p0) / scale; }
  // A coordinate distance of 0.006 turned into a value, so the tolerance follows the chart's
  // scale: 0.003 at a scale of -2. fabs is needed because the scale is negative when values grow
  // upwards.
  double resolution() const { return 0.006 / std::fabs(scale); }
};

// The statistics section is `qarlent stats` of the answer file, but for the
// years no data file holds, which are missing on the page.
TEST(ReportCommand, StatisticsAreThoseOfTheAnswerFileWithYearsNoFileHoldsMissing) {
  const Workdir scratch;
  scratch.write("gauged.dat", example("gauged_inflow.dat"));
  scratch.write("tributary.dat", example("tributary.dat"));
  ASSERT_EQ(scratch.run_program({"combine", "gauged.dat", "tributary.dat=0.35", "-o", "answer.dat"}).status, 0);
  const e2e::RunResult stats = scratch.run_program({"stats", "--csv", "answer.dat", "-o", "-"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  // file,section,period,statistic,value
  std::vector<double> median(12), p5(12), p95(12);
  std::vector<double> curve;
  for (const std::string& row : lines_of(stats.out)) {
    std::vector<std::string> cells;
    // The row is cut at '\r', which lines_of leaves in place, so that the last cell is the bare
    // value.
    std::istringstream in(row.substr(0, row.find('\r')));
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    // Skips the header and the other sections. The size is tested first because it guards the
    // indexing; a row whose value is empty splits into four cells, as getline yields none after
    // the last comma, and is skipped too.
    if (cells.size() != 5 || cells[1] != "monthly") continue;
    const int month = std::stoi(cells[2]) - 1;
    if (cells[3] == "p50") median[month] = std::stod(cells[4]);
    if (cells[3] == "p5") p5[month] = std::stod(cells[4]);
    if (cells[3] == "p95") p95[month] = std::stod(cells[4]);
  }
  const e2e::RunResult ran = scratch.run_program({"report", "gauged.dat", "tributary.dat=0.35", "-o", "-"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(ran.out.c_str()));
  // 240 values are 20 years of 12 months. No --period is given, so the sentence lacks the words
  // 'in the period drawn'.
  EXPECT_EQ(text_of(doc.select_node("//section[@id='statistics']/p").node()),
            "Of the answer, as qarlent stats computes them from the answer file, but for the years no data file holds "
            "and the months no data file wrote, which are missing here (the answer file writes them as 0.00): 240 "
            "monthly values, 0 missing.");
  const pugi::xml_node regime = doc.select_node("//figure[@id='chart-regime']/svg").node();
  ASSERT_TRUE(regime);
  const ValueAxis axis(regime);
  const auto drawn = points_of(regime.select_node(".//polyline[@class='median']").node());
  const auto outer = points_of(regime.select_node(".//polygon[@class='band-5-95']").node());
  ASSERT_EQ(drawn.size(), 12u);
  // The band is one closed outline: January to December along the 5th percentile, then December
  // back to January along the 95th. Month m is therefore point m on one edge and point 23 - m on
  // the other: 0 and 23 for January, 11 and 12 for December.
  ASSERT_EQ(outer.size(), 24u);
  for (int m = 0; m < 12; ++m) {
    EXPECT_NEAR(axis.value(drawn[m].second), median[m], axis.resolution()) << "month " << m + 1;
    EXPECT_NEAR(axis.value(outer[m].second), p5[m], axis.resolution()) << "month " << m + 1;
    EXPECT_NEAR(axis.value(outer[23 - m].second), p95[m], axis.resolution()) << "month " << m + 1;
  }
  const pugi::xml_node fdc = doc.select_node("//figure[@id='chart-duration']/svg").node();
  ASSERT_TRUE(fdc);
  // One point for each value, so the curve is drawn without thinning.
  EXPECT_EQ(points_of(fdc.select_node(".//polyline").node()).size(), 240u) << "every monthly value on the curve";

  // 1986-1989 are rows of 0.00 in the answer file, but no data file holds
  // them; of 1985 and 1990 each file wrote January alone.
  scratch.write("late.dat", "    1990   10.00\n");
  const e2e::RunResult gaps = scratch.run_program({"report", "-", "late.dat=-0.5", "-o", "-"}, "    1985    4.00\n");
  ASSERT_EQ(gaps.status, 0) << gaps.err;
  // Loading replaces the document's tree, so `regime` and `fdc` above must not be used from here
  // on.
  ASSERT_TRUE(doc.load_string(gaps.out.c_str()));
  // 1985 to 1990 are 72 months. The four years between the files give 48 missing and the eleven
  // blank months of 1985 and of 1990 give 22, together 70, which leaves the two January values.
  EXPECT_NE(text_of(doc.select_node("//section[@id='statistics']/p").node()).find(": 2 monthly values, 70 missing."),
            std::string::npos)
      << text_of(doc.select_node("//section[@id='statistics']/p").node());
}

// Runs combine and report on the same `sources` and checks that the page's
// answer table is the answer file row for row and its average line the
// same; `doc` holds the page afterwards.
void expect_report_is_combines(const Workdir& scratch, const std::vector<std::string>& sources,
                               pugi::xml_document& doc) {
  // An ASSERT that fails ends this helper only; the caller goes on, with `doc` perhaps empty. Each
  // call overwrites answer.dat and report.html in the scratch directory, so callers may read
  // afterwards what the last call left.
  std::vector<std::string> combine = {"combine", "-o", "answer.dat"};
  std::vector<std::string> report = {"report", "-o", "report.html"};
  combine.insert(combine.end(), sources.begin(), sources.end());
  report.insert(report.end(), sources.begin(), sources.end());
  const e2e::RunResult combined = scratch.run_program(combine);
  ASSERT_EQ(combined.status, 0) << combined.err;
  const e2e::RunResult reported = scratch.run_program(report);
  ASSERT_EQ(reported.status, 0) << reported.err;
  ASSERT_TRUE(doc.load_string(scratch.read("report.html").c_str()));
  const std::vector<std::string> rows = lines_of(scratch.read("answer.dat"));
  const pugi::xpath_node_set table = doc.select_nodes("//table[@class='answer']/tbody/tr");
  ASSERT_EQ(table.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::string> cells;
    for (const pugi::xml_node cell : table[r].node().children()) cells.push_back(text_of(cell));
    ASSERT_EQ(cells.size(), 14u);
    std::string expected = "    " + cells[0] + " ";
    for (int m = 1; m <= 12; ++m) {
      // As in the first test, the cell's last character is the flag and the rest the value, padded
      // to seven columns.
      const std::string value = cells[m].substr(0, cells[m].size() - 1);
      expected += std::string(7 - value.size(), ' ') + value + cells[m].back();
    }
    expected += std::string(9 - cells[13].size(), ' ') + cells[13] + "\r";
    EXPECT_EQ(expected, rows[r]);
  }
  EXPECT_EQ(text_of(doc.select_node("//dd[@class='average']").node()), trimmed(lines_of(combined.out).back()));
}

// --common-period and --missing choose the answer's years as combine does:
// the page's answer table is combine's answer file row for row, and a gap
// refused with --missing error leaves no page.
TEST(ReportCommand, CommonPeriodAndMissingYearsAreCombines) {
  const Workdir scratch;
  for (const char* name : {"gauged_inflow.dat", "abstraction.dat", "tributary.dat"}) scratch.write(name, example(name));
  scratch.write("late.dat", test_support::record(1989, std::vector<std::string>(12, "1.00")) + "\n" +
                                test_support::record(1991, std::vector<std::string>(12, "2.00")) + "\n");
  // Between them the runs cover a common period of three files, one that takes in a year late.dat
  // lacks (with negatives set to zero), and a gap filled by --missing zero.
  const std::vector<std::vector<std::string>> runs = {
      {"--common-period", "gauged_inflow.dat", "abstraction.dat=-1", "tributary.dat=0.35"},
      {"--common-period", "-z", "gauged_inflow.dat", "late.dat=-1"},
      {"--missing", "zero", "gauged_inflow.dat", "late.dat"},
  };
  for (const std::vector<std::string>& sources : runs) {
    SCOPED_TRACE(sources[0]);
    pugi::xml_document doc;
    expect_report_is_combines(scratch, sources, doc);
  }
  // The common period of the inflow (1971-1990) and late.dat is 1989-1990: two rows.
  const e2e::RunResult common =
      scratch.run_program({"combine", "-o", "-", "--common-period", "gauged_inflow.dat", "late.dat"});
  // late.dat has no record for 1990, yet that year counts: the common period is taken from each
  // file's first and last year, not from the years it holds.
  EXPECT_EQ(lines_of(common.out).size(), 2u) << common.out;

  const e2e::RunResult refused =
      scratch.run_program({"report", "-o", "refused.html", "--missing", "error", "gauged_inflow.dat", "late.dat"});
  // settle_period refuses after the files are read but before the output is opened. The status is
  // 1, for a period the files cannot fill, and not the 2 of a usage error.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("qarlent report: years of the answer's period "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("'late.dat' lacks "), std::string::npos) << refused.err;
  EXPECT_FALSE(scratch.exists("refused.html"));
}

// --years: a scenario to 2100 reports with its years, its answer table
// combine's answer file row for row, with the warning that the dialogue
// cannot read such an answer.
TEST(ReportCommand, ScenarioYearsPast2050AreCombines) {
  const Workdir scratch;
  std::string scenario;
  // Each year repeats one value in all months, from 0.25 to 6.25 by the remainder of the year
  // divided by 7: 1950 leaves 4 and gives 4.25. Neighbouring rows thus differ, and a shifted row
  // would not compare equal.
  for (int year = 1950; year <= 2100; ++year)
    scenario += test_support::record(year, std::vector<std::string>(12, std::to_string(year % 7) + ".25")) + "\n";
  scratch.write("scenario.dat", scenario);
  scratch.write("tributary.dat", example("tributary.dat"));
  const std::vector<std::string> sources = {"--years", "1950-2100", "-z", "scenario.dat", "tributary.dat=-0.35"};
  pugi::xml_document doc;
  expect_report_is_combines(scratch, sources, doc);
  // 1950 to 2100 with both ends counted. answer.dat is the file the helper's combine run left.
  EXPECT_EQ(lines_of(scratch.read("answer.dat")).size(), 151u);
  bool warned = false;
  for (const pugi::xpath_node& item : doc.select_nodes("//ul[@class='warnings']/li"))
    warned = warned ||
             text_of(item.node()).find("the dialogue and programs of 1901-2050 cannot read it") != std::string::npos;
  EXPECT_TRUE(warned);
  // By default the records past 2050 are errors, and no page is written.
  EXPECT_EQ(scratch.run_program({"report", "-o", "refused.html", "scenario.dat"}).status, 1);
  EXPECT_FALSE(scratch.exists("refused.html"));
}

}  // namespace
}  // namespace report
