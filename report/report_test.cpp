// The report page read back with an XML parser: the summary says what the
// run did, every chart is inline, and the answer table holds exactly the
// fields of the answer rows.
#include "report/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <set>
#include <string_view>

#include "files/render/render.h"
#include "report/page_test_support.h"

namespace report {
namespace {

std::string text_of(const pugi::xml_node& node) {
  std::string text;
  for (const pugi::xpath_node& t : node.select_nodes(".//text()")) text += t.node().value();
  return text;
}

TEST(ReportPage, SummaryChartsAndTableSayWhatTheRunDid) {
  const Page page = sample_page();
  const std::string html = html_page(page);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(html.c_str())) << "the page is well-formed";
  const pugi::xml_node body = doc.select_node("/html/body").node();
  ASSERT_TRUE(body);
  EXPECT_EQ(text_of(doc.select_node("/html/head/title").node()), "Run report: out <&> \xEF\xBF\xBD.dat");

  // The summary: one line per data file with its factor, records and years.
  const pugi::xpath_node_set sources = body.select_nodes("//table[@class='summary']/tbody/tr");
  ASSERT_EQ(sources.size(), 2u);
  const std::vector<std::string> expected_rows[] = {{"1", "inflow.dat", "1.05", "5", "1971\u20131975", "0"},
                                                    {"2", "abstraction.dat", "-0.35", "2", "1972\u20131973", "0"}};
  for (size_t i = 0; i < 2; ++i) {
    std::vector<std::string> row;
    for (const pugi::xml_node td : sources[i].node().children("td")) row.push_back(text_of(td));
    EXPECT_EQ(row, expected_rows[i]);
  }
  char average[files::render::AVERAGE_LINE_COLUMNS];
  files::render::format_average_line(page.run.nyears, page.run.average, average);
  std::string average_text(average, sizeof average);
  average_text.erase(0, average_text.find_first_not_of(' '));
  average_text.erase(average_text.find_last_not_of(' ') + 1);
  EXPECT_EQ(text_of(body.select_node("//dd[@class='average']").node()), average_text);
  EXPECT_EQ(text_of(body.select_node("//ul[@class='warnings']/li").node()), "abstraction.dat:3:5: warning: year 1800");

  // Three charts, inline, each a whole SVG with its title.
  const char* figures[] = {"chart-monthly", "chart-annual", "chart-heat-map"};
  for (const char* id : figures) {
    const pugi::xml_node svg = body.select_node((std::string("//figure[@id='") + id + "']/svg").c_str()).node();
    ASSERT_TRUE(svg) << id;
    EXPECT_TRUE(svg.attribute("viewBox")) << id;
    EXPECT_FALSE(text_of(svg.child("title")).empty()) << id;
  }

  // The table: each cell is the answer row's field (trimmed) and its flag.
  const pugi::xpath_node_set rows = body.select_nodes("//table[@class='answer']/tbody/tr");
  ASSERT_EQ(rows.size(), page.rows.size());
  for (size_t r = 0; r < page.rows.size(); ++r) {
    char line[files::render::ANSWER_ROW_BYTES];
    files::render::format_answer_row(page.rows[r], line);
    std::vector<std::string> expected = {std::string(line + 4, 4)};
    for (int m = 1; m <= 12; ++m) {
      std::string field(line + 8 * m + 1, 7);
      field.erase(0, field.find_first_not_of(' '));
      expected.push_back(field + line[8 * m + 8]);
    }
    std::string annual(line + 105, 9);
    expected.push_back(annual.erase(0, annual.find_first_not_of(' ')));
    std::vector<std::string> cells;
    for (const pugi::xml_node cell : rows[r].node().children()) cells.push_back(text_of(cell));
    EXPECT_EQ(cells, expected) << "row " << page.rows[r].year;
  }
}

TEST(ReportPage, StandsAloneWithoutScriptsOrOtherFiles) {
  const std::string html = html_page(sample_page());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(html.c_str()));
  EXPECT_FALSE(doc.select_node("//script"));
  EXPECT_FALSE(doc.select_node("//link"));
  EXPECT_FALSE(doc.select_node("//img"));
  // Every reference points inside the page.
  for (const pugi::xpath_node& a : doc.select_nodes("//@*")) {
    const std::string_view value = a.attribute().value();
    EXPECT_EQ(value.find("url(") != std::string_view::npos && value.find("url(#") == std::string_view::npos, false)
        << a.attribute().name() << "=" << value;
    if (std::string_view(a.attribute().name()) == "href" || std::string_view(a.attribute().name()) == "src") {
      EXPECT_TRUE(value.starts_with("#")) << value;
    }
  }
  EXPECT_EQ(html.find("@import"), std::string::npos);
  // Ids are unique across the page, the three charts' included.
  std::set<std::string> ids;
  for (const pugi::xpath_node& id : doc.select_nodes("//@id"))
    EXPECT_TRUE(ids.insert(id.attribute().value()).second) << id.attribute().value();
  // The same run gives the same bytes.
  EXPECT_EQ(html, html_page(sample_page()));
}

// The page says how it was made: the command line as a shell reads it back,
// the version, the time (SOURCE_DATE_EPOCH named when it gave it) and each
// input's size, time and checksum.
TEST(ReportPage, RecordsTheCommandTheTimeAndEveryInput) {
  Page page = sample_page();
  const std::vector<std::string> arguments = {"qarlent", "report",     "-z",       "it's here.dat",
                                              "a b=-1",  "$HOME;`x`",  "\\ \"q\"", "plain/path_1.dat=0.35",
                                              "-o",      "report.html"};
  page.provenance.command_line = arguments;
  page.provenance.made_at = 1700000000;
  page.provenance.from_source_date_epoch = true;
  page.provenance.inputs = {{"inflow.dat", 1234, 946684800, std::string(64, 'a')},
                            {"abstraction <&>.dat", 0, -1, std::string(64, '0')}};
  const std::string html = html_page(page);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(html.c_str()));
  const pugi::xml_node section = doc.select_node("//section[@id='provenance']").node();
  ASSERT_TRUE(section);
  EXPECT_EQ(text_of(section.select_node(".//dd[@class='version']").node()), "qarlent " QARLENT_VERSION);
  EXPECT_EQ(text_of(section.select_node(".//dd[@class='made']").node()), "2023-11-14 22:13:20 UTC (SOURCE_DATE_EPOCH)");
  std::vector<std::vector<std::string>> rows;
  for (const pugi::xpath_node& tr : section.select_nodes(".//table[@class='inputs']/tbody/tr")) {
    rows.emplace_back();
    for (const pugi::xml_node td : tr.node().children("td")) rows.back().push_back(text_of(td));
  }
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                      {"inflow.dat", "1234", "2000-01-01 00:00:00 UTC", std::string(64, 'a')},
                      {"abstraction <&>.dat", "0", "1969-12-31 23:59:59 UTC", std::string(64, '0')}}));

  // A POSIX shell splits the command back into the very arguments.
  const std::string command = text_of(section.select_node(".//dd[@class='command']/code").node());
  ASSERT_EQ(
      setenv("QARLENT_REPORT_COMMAND", ("set -- " + command + "\nfor a; do printf '[%s]\\n' \"$a\"; done").c_str(), 1),
      0);
  FILE* shell = popen("eval \"$QARLENT_REPORT_COMMAND\"", "r");
  ASSERT_NE(shell, nullptr);
  std::string words;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, shell) != nullptr) words += buffer;
  EXPECT_EQ(pclose(shell), 0);
  unsetenv("QARLENT_REPORT_COMMAND");
  std::string expected;
  for (const std::string& argument : arguments) expected += "[" + argument + "]\n";
  EXPECT_EQ(words, expected) << command;

  // Without a record the page says so, and the same page gives the same bytes.
  const std::string bare = html_page(sample_page());
  pugi::xml_document bare_doc;
  ASSERT_TRUE(bare_doc.load_string(bare.c_str()));
  EXPECT_EQ(text_of(bare_doc.select_node("//dd[@class='command']").node()), "not recorded");
  EXPECT_EQ(text_of(bare_doc.select_node("//dd[@class='made']").node()), "not recorded");
  EXPECT_EQ(html, html_page(page));
}

// The page's charts take its options, and a month that no data file wrote
// is blank in the combination's charts, not a value of 0.
TEST(ReportPage, ChartsTakeThePagesOptionsAndShowUnwrittenMonthsBlank) {
  Page page = sample_page();
  page.charts.value_label = "Flow (m\u00b3/s)";
  page.charts.first_year = 1972;
  page.charts.last_year = 1974;
  page.inputs[0].years[3].blank[6] = true;  // 1974 July: inflow.dat, the only file that holds 1974, left it blank
  page.inputs[0].years[1].blank[6] = true;  // 1972 July: abstraction.dat wrote a value
  const std::string html = html_page(page);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(html.c_str()));
  const std::pair<const char*, std::vector<std::string>> line_charts[] = {
      {"chart-monthly", {"1972", "1973", "1974", "1975"}},  // the starts of the period's years and the end
      {"chart-annual", {"1972", "1973", "1974"}}};          // the period's totals
  for (const auto& [id, ticks] : line_charts) {
    const pugi::xml_node svg = doc.select_node((std::string("//figure[@id='") + id + "']/svg").c_str()).node();
    EXPECT_EQ(text_of(svg.select_node("g[@class='y-axis']/text[@class='axis-label']").node()), "Flow (m\u00b3/s)");
    std::vector<std::string> years;
    for (const pugi::xpath_node& t : svg.select_nodes("g[@class='x-axis']/g[@class='tick']/text"))
      years.push_back(text_of(t.node()));
    EXPECT_EQ(years, ticks) << id;
  }
  const pugi::xml_node heat = doc.select_node("//figure[@id='chart-heat-map']/svg").node();
  std::vector<std::string> blank;
  for (const pugi::xpath_node& cell : heat.select_nodes(".//rect[@class='cell blank']"))
    blank.push_back(text_of(cell.node().child("title")));
  EXPECT_EQ(blank, (std::vector<std::string>{"1974 Jul: blank"}));
  EXPECT_EQ(heat.select_nodes(".//g[@class='cells']/rect").size(), 3u * 12u) << "the period's rows";
  // The combination's blank month is marked in the monthly chart too.
  EXPECT_TRUE(doc.select_node("//figure[@id='chart-monthly']//g[@class='series combined']/rect[@class='blank']"));
}

}  // namespace
}  // namespace report
