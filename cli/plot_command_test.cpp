// Series read through the core from real data files, and `qarlent plot` run
// as a user runs it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>

#include "chart/png.h"
#include "chart/sources.h"
#include "frontend/stats_charts.h"
#include "test_support/program_runner.h"

namespace chart {
namespace {

using e2e::Workdir;

// A data line: year and twelve 7-column values with their flags, each
// value given as its exact field text.
std::string line(int year, const std::vector<std::string>& fields, const std::string& flags = "            ") {
  // The year fills columns 5 to 8, and month m (from 0) starts its value at column 10 + 8m with
  // its flag seven columns later. The columns expected further down follow from this: the sixth
  // character of February's value is at 18 + 5 = 23, that of January's at 15.
  std::string text = "    " + std::to_string(year) + " ";
  for (int m = 0; m < 12; ++m) {
    const std::string field = m < static_cast<int>(fields.size()) ? fields[m] : "   1.00";
    // The cut to seven characters shortens a long field but does not pad a short one, so a field
    // of fewer than seven would shift the months after it to the left. The flags string is indexed
    // for each month and so must hold twelve characters.
    text += field.substr(0, 7) + flags[m];
  }
  return text + "\n";
}

// A data file as plot reads it: once, then drawn from its kept records.
runtime::Outcome read_series(const core::Source& source, Series& series, files::records::ScanFacts& facts) {
  // The reading has two stages: the file becomes an Input, then the Input becomes a Series for the
  // source's factor. A failure of the first stage returns at once and leaves facts and series as
  // the caller passed them. The facts are copied before the second stage, so they are set even if
  // that one fails.
  core::Input input;
  if (runtime::Outcome read = core::read_input(source.path, input); !read.ok()) return read;
  facts = input.facts;
  return input_series(input, source, series);
}

// Covers the merge, the gaps and the blanks with one small file, then reads it again with a
// factor. The series holds only years that have a record: a gap shows as a jump in the year
// numbers, not as an entry of zeros.
TEST(ReadSeries, MergesAsARunDoesAndMarksGapsAndBlankFields) {
  const Workdir scratch;
  // 1980 twice (summed), 1981 absent, 1982 with March left blank and a flag
  // in May; then the end of the data at an empty line.
  scratch.write("flows.dat", line(1980, {"   0.10", "   2.50"}) + line(1980, {"   0.20", "       "}, "   #        ") +
                                 line(1982, {"   1.00", "   1.00", "       ", "   0.00", "   3.00"}, "    *       ") +
                                 "\n" + line(1990, {}));
  Series series;
  files::records::ScanFacts facts;
  ASSERT_TRUE(read_series(core::single_factor(scratch.at("flows.dat"), 1.0f), series, facts).ok());
  EXPECT_EQ(series.name, scratch.at("flows.dat"));
  // Four records are written but two years come out: the two of 1980 merge into one, and 1990
  // stands after the empty line, where reading has already ended.
  ASSERT_EQ(series.years.size(), 2u);
  EXPECT_EQ(series.years[0].year, 1980);
  EXPECT_EQ(series.years[1].year, 1982);
  // The sum of both records, rounded as the merge rounds it.
  EXPECT_EQ(std::bit_cast<uint32_t>(series.years[0].value[0]), std::bit_cast<uint32_t>(0.1f + 0.2f));
  // The flag is on the second 1980 record only, so it has to survive the merge with an unflagged
  // April in the first.
  EXPECT_EQ(series.years[0].flag[3], '#');
  EXPECT_EQ(series.years[1].flag[4], '*');
  // A month is blank only when no record of the year wrote it.
  EXPECT_FALSE(series.years[0].blank[1]);  // written by the first 1980 record
  EXPECT_TRUE(series.years[1].blank[2]);
  EXPECT_FALSE(series.years[1].blank[3]);  // "0.00" is a value
  // Records are counted before the merge, so 1980 counts twice: 2 + 1 = 3, against two merged
  // years.
  EXPECT_EQ(facts.records, 3u);
  EXPECT_EQ(facts.last_year, 1982);

  // With a factor, the file's contribution: each value times the factor.
  ASSERT_TRUE(read_series(core::single_factor(scratch.at("flows.dat"), -0.35f), series, facts).ok());
  // The comparison is of bits, so the product has to be formed in single precision: May 1982 is
  // 3.0f times -0.35f. The same series object is filled a second time, which also shows that a new
  // read replaces the old years; had they been appended, index 1 would still hold the unscaled
  // 3.0.
  EXPECT_EQ(std::bit_cast<uint32_t>(series.years[1].value[4]), std::bit_cast<uint32_t>(3.0f * -0.35f));
}

// Each failure is checked for its kind, its level and its place. Lines, columns and months count
// from 1, and a 0 means that the failure has no such place: a file that cannot be opened has no
// line, and a year out of range has a line and month but no column.
TEST(ReadSeries, FailuresCarryTheFileLineAndColumn) {
  const Workdir scratch;
  scratch.write("bad.dat", line(1980, {}) + line(1981, {"   1.00", "  2.5X "}));
  scratch.write("early.dat", line(1899, {}));
  struct Case {
    std::string file;
    runtime::FailureKind kind;
    uint64_t line;
    int column, month;
    runtime::LegacyLevel level;
  } cases[] = {
      {"bad.dat", runtime::FailureKind::invalid_character, 2, 23, 2, runtime::LegacyLevel::warning},
      {"early.dat", runtime::FailureKind::subscript, 1, 0, 1, runtime::LegacyLevel::warning},  // at its first month
      {"absent.dat", runtime::FailureKind::system, 0, 0, 0, runtime::LegacyLevel::serious},
      {".", runtime::FailureKind::directory, 0, 0, 0, runtime::LegacyLevel::error},
  };
  // Series and facts are made anew for each case, so nothing read for one file can show in the
  // next. The name "." resolves to the scratch directory itself, which gives the directory
  // failure.
  for (const Case& c : cases) {
    Series series;
    files::records::ScanFacts facts;
    const runtime::Outcome read = read_series(core::single_factor(scratch.at(c.file), 1.0f), series, facts);
    ASSERT_FALSE(read.ok()) << c.file;
    EXPECT_EQ(read.kind(), c.kind) << c.file;
    EXPECT_EQ(read.facts().line, c.line) << c.file;
    EXPECT_EQ(read.facts().column, c.column) << c.file;
    EXPECT_EQ(read.facts().month, c.month) << c.file;
    EXPECT_EQ(read.level(), c.level) << c.file;
  }
}

// ------------------------------------------------------------ qarlent plot

TEST(PlotCommand, DrawsEachKindFromTheNamedFiles) {
  const Workdir scratch;
  // The first file has consecutive years and so reads without a finding. The second jumps from
  // 1979 to 1981, which produces the warning expected below at its second line, column 5, where
  // the year begins.
  scratch.write("a.dat", line(1980, {}) + line(1981, {"   3.00"}, "+           "));
  scratch.write("b.dat", line(1979, {"  -1.00"}) + line(1981, {}));
  for (const char* kind : {"monthly", "annual", "heatmap"}) {
    std::vector<std::string> arguments = {"plot", "--kind", kind, "a.dat"};
    // A heat map takes a single file, so the second one is left out for that kind, and its gap
    // warning goes with it.
    if (std::string(kind) != "heatmap") arguments.push_back("b.dat");
    arguments.insert(arguments.end(), {"-o", "chart.svg"});
    const e2e::RunResult ran = scratch.run_program(arguments);
    ASSERT_EQ(ran.status, 0) << kind << ": " << ran.err;
    EXPECT_EQ(ran.out, "");
    // b.dat's gap, a finding of the reading: a warning, and the chart is drawn.
    EXPECT_EQ(ran.err, std::string(kind) == "heatmap"
                           ? ""
                           : "b.dat:2:5: warning: year 1980 missing: a run writes a zero row for it\n");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(scratch.read("chart.svg").c_str())) << kind;
    if (std::string(kind) == "heatmap") {
      EXPECT_STREQ(doc.child("svg").child("title").text().get(), "a.dat by year and month");
      // Two years of twelve months give 2 × 12 = 24 cells.
      EXPECT_EQ(doc.select_nodes("//g[@class='cells']/rect").size(), 24u);
    } else {
      const pugi::xpath_node_set groups = doc.select_nodes("//g[@class='series']");
      ASSERT_EQ(groups.size(), 2u) << kind;
      EXPECT_STREQ(groups[0].node().child("title").text().get(), "a.dat");
      EXPECT_STREQ(groups[1].node().child("title").text().get(), "b.dat");
    }
  }
  // "-" writes to standard output; --title names the chart.
  const e2e::RunResult ran = scratch.run_program({"plot", "a.dat", "--title", "Station <A>", "-o", "-"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(ran.out.c_str()));
  // The parsed text equals the argument only if the angle brackets were escaped in the SVG;
  // written raw, they would be read as markup.
  EXPECT_STREQ(doc.child("svg").child("title").text().get(), "Station <A>");
  // "-" as a FILE is standard input.
  const e2e::RunResult piped = scratch.run_program({"plot", "-", "a.dat", "-o", "-"}, line(1975, {}));
  ASSERT_EQ(piped.status, 0) << piped.err;
  ASSERT_TRUE(doc.load_string(piped.out.c_str()));
  EXPECT_STREQ(doc.select_node("//g[@class='series']/title").node().text().get(), "standard input");
}

// --ylabel, --period, --ymin and the title reach the chart as the library
// takes them: the command's drawing is the library's for those options.
TEST(PlotCommand, ChartOptionsDrawWhatTheLibraryDrawsForThem) {
  const Workdir scratch;
  std::string lines;
  for (int year = 1950; year <= 1990; ++year) lines += line(year, {"   2.50", "  -1.00", "       "});
  scratch.write("a.dat", lines);
  Series series;
  files::records::ScanFacts facts;
  ASSERT_TRUE(read_series(core::single_factor(scratch.at("a.dat"), 1.0f), series, facts).ok());
  // Reading through the library names the series after its full scratch path, while the command
  // runs inside the directory and is given the bare name. The name is drawn in the chart, so it
  // must be made equal before the two outputs are compared byte for byte.
  series.name = "a.dat";
  ChartOptions options;
  options.title = "Upper catchment";
  options.value_label = "Flow (m³/s)";
  options.first_year = 1960;
  options.last_year = 1979;
  options.value_min = -0.5;
  const struct {
    const char* kind;
    std::string expected;
  } kinds[] = {
      {"monthly", monthly_series_svg(std::span(&series, 1), options)},
      {"annual", annual_totals_svg(std::span(&series, 1), options)},
      {"heatmap", heat_map_svg(series, options)},
  };
  for (const auto& k : kinds) {
    const e2e::RunResult ran =
        scratch.run_program({"plot", "--kind", k.kind, "--title", "Upper catchment", "--ylabel", "Flow (m³/s)",
                             "--period", "1960-1979", "--ymin", "-0.5", "a.dat", "-o", "-"});
    ASSERT_EQ(ran.status, 0) << k.kind << ": " << ran.err;
    EXPECT_EQ(ran.out, k.expected) << k.kind;
  }
  // A PNG is the same drawing, rendered: -o NAME.png, or --format png.
  const e2e::RunResult svg = scratch.run_program({"plot", "a.dat", "-o", "-"});
  std::string png;
  std::string problem;
  ASSERT_TRUE(png_from_svg(svg.out, 2.0, png, problem)) << problem;
  ASSERT_EQ(scratch.run_program({"plot", "a.dat", "-o", "chart.PNG"}).status, 0);
  EXPECT_EQ(scratch.read("chart.PNG"), png);
  const e2e::RunResult to_stdout = scratch.run_program({"plot", "--format", "png", "a.dat", "-o", "-"});
  EXPECT_EQ(to_stdout.out, png);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Reads four bytes as a big-endian number. Each goes through unsigned char first, because a
  // plain char may be signed: 1920 is stored as 00 00 07 80, and a signed 0x80 would widen to
  // 0xFFFFFF80 and spoil the upper bytes.
  const auto width = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  // Offset 16 follows the 8-byte signature and the 4-byte length and 4-byte type of the first
  // chunk. At scale 2.0, 1920 pixels stand for a drawing 960 units wide.
  EXPECT_EQ(width(16), 1920u);  // the IHDR's width: two pixels a drawing unit
}

// --years: a scenario past 2050 plots as the library draws the series read
// with the run's years, and stats gives its figures; by default its records
// past 2050 are errors and nothing is drawn.
TEST(PlotCommand, ScenarioYearsPast2050DrawAndGiveStatistics) {
  const Workdir scratch;
  std::string lines;
  for (int year = 2040; year <= 2100; ++year) lines += line(year, {"   2.50", "  -1.00", "       "});
  scratch.write("future.dat", lines);
  // The range has to be given twice, to the reading through its options and to the building of the
  // series as an argument; both steps otherwise work with their default years.
  const flowtable::Years years{1950, 2100};
  core::ReadOptions read_options;
  read_options.years = years;
  core::Input input;
  ASSERT_TRUE(core::read_input(scratch.at("future.dat"), input, read_options).ok());
  Series series;
  ASSERT_TRUE(input_series(input, core::single_factor(scratch.at("future.dat"), 1.0f), series, years).ok());
  ASSERT_EQ(series.years.size(), 61u);
  EXPECT_EQ(series.years.back().year, 2100);
  series.name = "future.dat";
  ChartOptions options;
  options.title = "Scenario";
  // Copied after the title is set, so the heat map keeps the title and differs from the other two
  // only in its period.
  ChartOptions period = options;
  period.first_year = 2051;
  period.last_year = 2100;
  const struct {
    std::vector<std::string> arguments;
    std::string expected;
  } kinds[] = {
      {{"--kind", "monthly"}, monthly_series_svg(std::span(&series, 1), options)},
      {{"--kind", "annual"}, annual_totals_svg(std::span(&series, 1), options)},
      {{"--kind", "heatmap", "--period", "2051-2100"}, heat_map_svg(series, period)},
  };
  for (const auto& k : kinds) {
    std::vector<std::string> arguments = {"plot",     "--years",    "1950-2100", "--title",
                                          "Scenario", "future.dat", "-o",        "-"};
    // The options of the kind go in right after the subcommand, ahead of the common ones, so
    // "plot" stays the first argument.
    arguments.insert(arguments.begin() + 1, k.arguments.begin(), k.arguments.end());
    const e2e::RunResult ran = scratch.run_program(arguments);
    ASSERT_EQ(ran.status, 0) << k.arguments[1] << ": " << ran.err;
    EXPECT_EQ(ran.out, k.expected) << k.arguments[1];
  }
  const e2e::RunResult refused = scratch.run_program({"plot", "future.dat", "-o", "refused.svg"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("future.dat:12:5: error: year 2051 is outside 1901-2050"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(scratch.exists("refused.svg"));
  // The period is checked against the years given with --years, not the default ones, so 2101
  // fails by one year. This is a fault in the arguments, hence status 2 and not the 1 given for
  // faulty data.
  const e2e::RunResult outside =
      scratch.run_program({"plot", "--years", "1950-2100", "--period", "2090-2101", "future.dat", "-o", "x.svg"});
  EXPECT_EQ(outside.status, 2);
  EXPECT_EQ(outside.err, "qarlent plot: --period: the period '2090-2101' is not within 1950-2100\n");

  const e2e::RunResult stats = scratch.run_program({"stats", "--json", "--years", "1950-2100", "future.dat"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  const nlohmann::json figures = nlohmann::json::parse(stats.out)["files"][0];
  EXPECT_EQ(figures["first_year"], 2040);
  EXPECT_EQ(figures["last_year"], 2100);
  EXPECT_EQ(figures["records"], 61);
  EXPECT_EQ(figures["values"], 61 * 11);  // the March fields are blank
  EXPECT_EQ(scratch.run_program({"stats", "future.dat"}).status, 1);
}

// Runs that must fail, some on their arguments and some on their data, share one directory.
// Whatever the reason, the existing chart has to keep its content and no new file may remain.
TEST(PlotCommand, ArgumentsAreCheckedBeforeAnyFileIsTouched) {
  const Workdir scratch;
  scratch.write("a.dat", line(1980, {}));
  scratch.write("bad.dat", line(1980, {"  1.0X  "}));
  scratch.write("old.svg", "old chart");
  // The statuses tell the causes apart: 2 for refused arguments or an output that cannot be
  // placed, 1 for errors found in the data, 4 for an invalid character met under --lenient, 12 for
  // an absent data file. An empty err means that the exact text is not compared; only the
  // program's prefix is then required.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } cases[] = {
      {{"plot", "a.dat"}, 2, "qarlent plot: --output is required\n"},
      {{"plot", "-o", "old.svg"}, 2, "qarlent plot: no data file given\n"},
      {{"plot", "--kind", "pie", "a.dat", "-o", "old.svg"},
       2,
       "qarlent plot: --kind: pie not in {monthly,annual,heatmap,fdc,regime,envelope}\n"},
      {{"plot", "--log", "a.dat", "-o", "old.svg"},
       2,
       "qarlent plot: --log draws the value axis of fdc, regime and envelope charts, not of monthly\n"},
      {{"plot", "--kind", "fdc", "--per", "year", "a.dat", "-o", "old.svg"},
       2,
       "qarlent plot: --per chooses the bands of an envelope chart (--kind envelope)\n"},
      {{"plot", "--kind", "envelope", "--per", "decade", "a.dat", "-o", "old.svg"},
       2,
       "qarlent plot: --per: decade not in {month,year}\n"},
      {{"plot", "--kind", "regime", "--lenient", "a.dat", "bad.dat", "-o", "old.svg"},
       4,
       "bad.dat:1:15: warning: invalid character 'X' in the January value\n"
       "qarlent plot: bad.dat:1:15: invalid character 'X' in the value of month 1\n"},
      {{"plot", "--period", "1990-1980", "a.dat", "-o", "old.svg"},
       2,
       "qarlent plot: --period: the period '1990-1980' ends before it starts\n"},
      {{"plot", "--period", "1890-1980", "a.dat", "-o", "old.svg"},
       2,
       "qarlent plot: --period: the period '1890-1980' is not within 1901-2050\n"},
      {{"plot", "--period", "19500", "a.dat", "-o", "old.svg"},
       2,
       "qarlent plot: --period: the period '19500' is not FIRST-LAST or YEAR, four-digit years (1951-2020)\n"},
      {{"plot", "--ymin", "low", "a.dat", "-o", "old.svg"}, 2, "qarlent plot: --ymin: 'low' is not a finite number\n"},
      {{"plot", "--ymin", "inf", "a.dat", "-o", "old.svg"}, 2, "qarlent plot: --ymin: 'inf' is not a finite number\n"},
      {{"plot", "--kind", "heatmap", "a.dat", "a.dat", "-o", "old.svg"},
       2,
       "qarlent plot: a heat map draws one data file; 2 were given\n"},
      {{"plot", "a.dat", "-o", "missing/x.svg"}, 2, ""},
      {{"plot", "a.dat", "bad.dat", "-o", "old.svg"},
       1,
       "bad.dat:1:15: error: invalid character 'X' in the January value\nqarlent plot: 1 error in the data files "
       "(above); nothing written (--lenient reads them as the dialogue does)\n"},
      {{"plot", "--lenient", "a.dat", "bad.dat", "-o", "old.svg"},
       4,
       "bad.dat:1:15: warning: invalid character 'X' in the January value\n"
       "qarlent plot: bad.dat:1:15: invalid character 'X' in the value of month 1\n"},
      {{"plot", "a.dat", "absent.dat", "-o", "old.svg"},
       12,
       "qarlent plot: cannot read the data file 'absent.dat': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const e2e::RunResult ran = scratch.run_program(c.arguments);
    EXPECT_EQ(ran.status, c.status) << c.arguments.back() << ": " << ran.err;
    if (!c.err.empty()) {
      EXPECT_EQ(ran.err, c.err);
    }
    EXPECT_NE(ran.err.find("qarlent plot: "), std::string::npos) << ran.err;
    EXPECT_EQ(scratch.read("old.svg"), "old chart") << "the old chart stays as it was";
  }
  // The listing includes dot files, so a leftover temporary file or run capture would also fail
  // it. Turning line ends into spaces leaves one after the last name, which is why the expected
  // text ends in a space.
  EXPECT_EQ(
      std::system(("test \"$(ls -A '" + scratch.path() + "' | tr '\\n' ' ')\" = 'a.dat bad.dat old.svg '").c_str()), 0)
      << "no file left behind";
}

// The value of a tick label ("0.5", "120", "1e+06"; no SI prefix on these charts' axes).
std::vector<std::pair<double, double>> ticks_of(const pugi::xml_node& root, const char* axis, const char* coordinate) {
  std::vector<std::pair<double, double>> ticks;
  // The path starts with ".//" and so searches below the given node only. That lets the regime
  // check pass a single panel and get that panel's own axis; "//" would collect the ticks of the
  // whole document.
  const std::string path = std::string(".//g[@class='") + axis + "']/g[@class='tick']";
  for (const pugi::xpath_node& tick : root.select_nodes(path.c_str()))
    ticks.emplace_back(tick.node().child("line").attribute(coordinate).as_double(),
                       std::strtod(tick.node().child("text").text().get(), nullptr));
  return ticks;
}

std::vector<std::pair<double, double>> points_of(const pugi::xml_node& polyline) {
  std::vector<std::pair<double, double>> points;
  // The stream splits the attribute at white space into "x,y" pairs. The first stod stops at the
  // comma, the second starts after it: "12.5,40" gives 12.5 and 40. A missing attribute reads as
  // empty text and gives no points.
  std::istringstream in(polyline.attribute("points").value());
  std::string pair;
  while (in >> pair) points.emplace_back(std::stod(pair), std::stod(pair.substr(pair.find(',') + 1)));
  return points;
}

// The statistics charts drawn by the command read back, through their
// ticks, to the figures `qarlent stats` gives for the same files.
TEST(PlotCommand, DurationCurveAndRegimeReadBackToTheFiguresOfStats) {
  const Workdir scratch;
  std::string a, b;
  for (int year = 1951; year <= 1990; ++year) {
    std::vector<std::string> fields;
    for (int m = 0; m < 12; ++m) {
      char field[16];
      // The largest value is 0.5 + 96 × 3.1 = 298.10, which still fits the seven columns, and the
      // smallest is 0.50. No generated value is zero, so the zeros in the second file are just
      // those set below.
      std::snprintf(field, sizeof field, "%7.2f", 0.5 + ((year * 37 + m * 11) % 97) * (m < 5 ? 3.1 : 0.7));
      fields.push_back(field);
    }
    if (year == 1960) fields[3] = "       ";  // a blank: missing, never 0.0
    a += line(year, fields);
    // The second file skips every year divisible by 3, so the two have different years and
    // figures. Its January is zeroed after the first file's line has been built, so the first
    // keeps its own value; the blank April of 1960 is in both.
    if (year % 3 != 0) {
      fields[0] = "   0.00";  // left out on the log axis
      b += line(year, fields);
    }
  }
  scratch.write("a.dat", a);
  scratch.write("b.dat", b);
  const e2e::RunResult json =
      scratch.run_program({"stats", "--json", "--period", "1955-1985", "a.dat", "b.dat", "-o", "-"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json figures = nlohmann::json::parse(json.out);

  const e2e::RunResult fdc =
      scratch.run_program({"plot", "--kind", "fdc", "--log", "--period", "1955-1985", "a.dat", "b.dat", "-o", "-"});
  ASSERT_EQ(fdc.status, 0) << fdc.err;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(fdc.out.c_str()));
  EXPECT_STREQ(doc.child("svg").child("title").text().get(), "Flow duration curves");
  const auto y_ticks = ticks_of(doc, "y-axis", "y1");
  const auto x_ticks = ticks_of(doc, "x-axis", "x1");
  ASSERT_GE(y_ticks.size(), 2u);
  ASSERT_GE(x_ticks.size(), 2u);
  // On a log axis the position is linear in log10 of the value, so the two outer ticks fix the
  // conversion. With ticks at y 300 for 1 and y 100 for 100, the scale is -200 / 2 = -100, and y
  // 200 reads back as 10 to the power 1. The scale is negative because SVG's y grows downward,
  // hence the fabs in the tolerances.
  const double ly0 = std::log10(y_ticks.front().second), ly1 = std::log10(y_ticks.back().second);
  const double y_scale = (y_ticks.back().first - y_ticks.front().first) / (ly1 - ly0);
  const double x_scale =
      (x_ticks.back().first - x_ticks.front().first) / (x_ticks.back().second - x_ticks.front().second);
  const pugi::xpath_node_set curves = doc.select_nodes("//g[@class='series curve']");
  ASSERT_EQ(curves.size(), 2u);
  for (size_t f = 0; f < 2; ++f) {
    // The curve's positive values, in order; zeros are not drawn on a log axis.
    std::vector<std::pair<double, double>> expected;
    // The statistics give the share of time as a fraction and the axis shows percent, so 0.25 is
    // compared as 25.
    for (const auto& point : figures["files"][f]["fdc"]["curve"])
      if (point[1].get<double>() > 0) expected.emplace_back(point[0].get<double>() * 100, point[1].get<double>());
    // A curve may be split into several polylines; their points are joined in document order
    // before they are matched with the expected ones.
    std::vector<std::pair<double, double>> drawn;
    for (const pugi::xml_node polyline : curves[f].node().children("polyline"))
      for (const auto& [x, y] : points_of(polyline))
        drawn.emplace_back(x_ticks.front().second + (x - x_ticks.front().first) / x_scale,
                           std::pow(10.0, ly0 + (y - y_ticks.front().first) / y_scale));
    ASSERT_EQ(drawn.size(), expected.size()) << f;
    for (size_t i = 0; i < drawn.size(); ++i) {
      // The tolerance is 0.006 of a drawing unit, converted by the scale into the units of the
      // axis, so it stays equally strict whatever range the chart covers.
      EXPECT_NEAR(drawn[i].first, expected[i].first, 0.006 / x_scale) << f << " " << i;
      EXPECT_NEAR(std::log10(drawn[i].second), std::log10(expected[i].second), 0.006 / std::fabs(y_scale)) << i;
    }
  }
  EXPECT_NE(fdc.out.find("values at or below zero, not drawn"), std::string::npos);

  const e2e::RunResult regime =
      scratch.run_program({"plot", "--kind", "regime", "--period", "1955-1985", "a.dat", "b.dat", "-o", "-"});
  ASSERT_EQ(regime.status, 0) << regime.err;
  ASSERT_TRUE(doc.load_string(regime.out.c_str()));
  const pugi::xpath_node_set panels = doc.select_nodes("//g[@class='panel']");
  ASSERT_EQ(panels.size(), 2u);
  for (size_t f = 0; f < 2; ++f) {
    // Each panel is converted through its own ticks, since the two files need not share a value
    // range. There is no --log in this run, so the conversion is linear in the value itself.
    const auto ticks = ticks_of(panels[f].node(), "y-axis", "y1");
    ASSERT_GE(ticks.size(), 2u);
    const double scale = (ticks.back().first - ticks.front().first) / (ticks.back().second - ticks.front().second);
    const auto value = [&](double y) { return ticks.front().second + (y - ticks.front().first) / scale; };
    const pugi::xml_node median = panels[f].node().select_node(".//polyline[@class='median']").node();
    const auto drawn = points_of(median);
    ASSERT_EQ(drawn.size(), 12u);
    for (int m = 0; m < 12; ++m)
      EXPECT_NEAR(value(drawn[m].second), figures["files"][f]["monthly"][m]["p50"].get<double>(),
                  0.006 / std::fabs(scale))
          << f << " month " << m + 1;
    // The outer band's lower edge is the 5th percentile, its upper (drawn back) the 95th.
    const auto outer = points_of(panels[f].node().select_node(".//polygon[@class='band-5-95']").node());
    // The polygon runs along the lower edge from January to December and returns along the upper
    // one, 12 + 12 points. The upper edge of month m is therefore at 23 - m: January at 23,
    // December at 12.
    ASSERT_EQ(outer.size(), 24u);
    for (int m = 0; m < 12; ++m) {
      EXPECT_NEAR(value(outer[m].second), figures["files"][f]["monthly"][m]["p5"].get<double>(),
                  0.006 / std::fabs(scale));
      EXPECT_NEAR(value(outer[23 - m].second), figures["files"][f]["monthly"][m]["p95"].get<double>(),
                  0.006 / std::fabs(scale));
    }
  }
}

// The envelope the command draws is the library's drawing of the files'
// bands, the period and options passed on; per year with --per year.
TEST(PlotCommand, EnvelopeIsTheLibrarysDrawingOfTheFilesBands) {
  const Workdir scratch;
  std::vector<std::string> names;
  std::vector<std::vector<core::MergedYear>> merged;
  for (int k = 0; k < 25; ++k) {
    std::string lines;
    // The first year varies from 1961 to 1964 with the file number, so six of the 25 files begin
    // only after the charted period has started in 1963, and that year has fewer values than the
    // later ones.
    for (int year = 1961 + k % 4; year <= 1980; ++year) {
      std::vector<std::string> fields;
      for (int m = 0; m < 12; ++m) {
        char field[16];
        std::snprintf(field, sizeof field, "%7.2f", ((k * 13 + year * 7 + m * 29) % 101) * 0.37);
        fields.push_back(field);
      }
      lines += line(year, fields);
    }
    names.push_back("s" + std::to_string(k) + ".dat");
    scratch.write(names.back(), lines);
    core::Input input;
    ASSERT_TRUE(core::read_input(scratch.at(names.back()), input).ok());
    // The slot is added first and then filled in place. The bands are kept in the same order as
    // the names, which is the order in which the command receives the files.
    merged.emplace_back();
    ASSERT_TRUE(core::merged_years(input, core::single_factor(scratch.at(names.back()), 1.0f), merged.back()).ok());
  }
  for (const bool yearly : {false, true}) {
    ChartOptions options;
    // No --title is passed to the command, so these texts must equal the titles it composes itself
    // from the number of files and the kind of band.
    options.title = yearly ? "Annual totals of 25 files" : "Monthly values of 25 files";
    options.first_year = 1963;
    options.last_year = 1978;
    options.log_values = true;
    std::vector<std::string> arguments = {"plot", "--kind", "envelope", "--log", "--period", "1963-1978"};
    if (yearly) arguments.insert(arguments.end(), {"--per", "year"});
    arguments.insert(arguments.end(), names.begin(), names.end());
    arguments.insert(arguments.end(), {"-o", "-"});
    const e2e::RunResult ran = scratch.run_program(arguments);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, envelope_svg(frontend::envelope(merged, yearly), options)) << (yearly ? "yearly" : "monthly");
  }
}

}  // namespace
}  // namespace chart
