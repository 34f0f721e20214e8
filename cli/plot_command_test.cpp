// Series read through the core from real data files, and `qarlent plot` run
// as a user runs it.
#include <gtest/gtest.h>

#include <bit>
#include <pugixml.hpp>

#include "chart/png.h"
#include "chart/sources.h"
#include "test_support/program_runner.h"

namespace chart {
namespace {

using e2e::Workdir;

// A data line: year and twelve 7-column values with their flags, each
// value given as its exact field text.
std::string line(int year, const std::vector<std::string>& fields, const std::string& flags = "            ") {
  std::string text = "    " + std::to_string(year) + " ";
  for (int m = 0; m < 12; ++m) {
    const std::string field = m < static_cast<int>(fields.size()) ? fields[m] : "   1.00";
    text += field.substr(0, 7) + flags[m];
  }
  return text + "\n";
}

// A data file as plot reads it: once, then drawn from its kept records.
runtime::Outcome read_series(const core::Source& source, Series& series, files::records::ScanFacts& facts) {
  core::Input input;
  if (runtime::Outcome read = core::read_input(source.path, input); !read.ok()) return read;
  facts = input.facts;
  return input_series(input, source, series);
}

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
  ASSERT_EQ(series.years.size(), 2u);
  EXPECT_EQ(series.years[0].year, 1980);
  EXPECT_EQ(series.years[1].year, 1982);
  // The sum of both records, rounded as the merge rounds it.
  EXPECT_EQ(std::bit_cast<uint32_t>(series.years[0].value[0]), std::bit_cast<uint32_t>(0.1f + 0.2f));
  EXPECT_EQ(series.years[0].flag[3], '#');
  EXPECT_EQ(series.years[1].flag[4], '*');
  // A month is blank only when no record of the year wrote it.
  EXPECT_FALSE(series.years[0].blank[1]);  // written by the first 1980 record
  EXPECT_TRUE(series.years[1].blank[2]);
  EXPECT_FALSE(series.years[1].blank[3]);  // "0.00" is a value
  EXPECT_EQ(facts.records, 3u);
  EXPECT_EQ(facts.last_year, 1982);

  // With a factor, the file's contribution: each value times the factor.
  ASSERT_TRUE(read_series(core::single_factor(scratch.at("flows.dat"), -0.35f), series, facts).ok());
  EXPECT_EQ(std::bit_cast<uint32_t>(series.years[1].value[4]), std::bit_cast<uint32_t>(3.0f * -0.35f));
}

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
  scratch.write("a.dat", line(1980, {}) + line(1981, {"   3.00"}, "+           "));
  scratch.write("b.dat", line(1979, {"  -1.00"}) + line(1981, {}));
  for (const char* kind : {"monthly", "annual", "heatmap"}) {
    std::vector<std::string> arguments = {"plot", "--kind", kind, "a.dat"};
    if (std::string(kind) != "heatmap") arguments.push_back("b.dat");
    arguments.insert(arguments.end(), {"-o", "chart.svg"});
    const e2e::RunResult ran = scratch.run_program(arguments);
    ASSERT_EQ(ran.status, 0) << kind << ": " << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(scratch.read("chart.svg").c_str())) << kind;
    if (std::string(kind) == "heatmap") {
      EXPECT_STREQ(doc.child("svg").child("title").text().get(), "a.dat by year and month");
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
    const e2e::RunResult ran = scratch.run_program({"plot", "--kind", k.kind, "--title", "Upper catchment", "--ylabel",
                                           "Flow (m³/s)", "--period", "1960-1979", "--ymin", "-0.5", "a.dat", "-o", "-"});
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
  const auto width = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  EXPECT_EQ(width(16), 1920u);  // the IHDR's width: two pixels a drawing unit
}

TEST(PlotCommand, ArgumentsAreCheckedBeforeAnyFileIsTouched) {
  const Workdir scratch;
  scratch.write("a.dat", line(1980, {}));
  scratch.write("bad.dat", line(1980, {"  1.0X  "}));
  scratch.write("old.svg", "old chart");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } cases[] = {
      {{"plot", "a.dat"}, 2, "qarlent plot: --output is required\n"},
      {{"plot", "-o", "old.svg"}, 2, "qarlent plot: no data file given\n"},
      {{"plot", "--kind", "pie", "a.dat", "-o", "old.svg"},
       2,
       "qarlent plot: --kind: pie not in {monthly,annual,heatmap}\n"},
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
       4,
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
  EXPECT_EQ(
      std::system(("test \"$(ls -A '" + scratch.path() + "' | tr '\\n' ' ')\" = 'a.dat bad.dat old.svg '").c_str()), 0)
      << "no file left behind";
}

}  // namespace
}  // namespace chart
