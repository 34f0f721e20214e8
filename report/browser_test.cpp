// The report page in a real browser (headless Chromium): it loads without a
// console message, every chart is in the page's DOM, and a screenshot shows
// a picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "chart/png_test_support.h"
#include "chart/sample_series.h"
#include "report/page_test_support.h"
#include "report/report.h"
#include "test_support/test_support.h"

namespace report {
namespace {

using test_support::TempDir;

std::string at(const TempDir& dir, const std::string& name) { return dir.path() + "/" + name; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs headless Chromium on `page` with `action` (--dump-dom, --screenshot=...);
// its standard output and standard error go to the two files.
int run_chromium(const TempDir& dir, const std::string& page, const std::string& action, const std::string& out,
                 const std::string& err) {
  std::string command =
      "timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --hide-scrollbars --window-size=1280,2000 --enable-logging=stderr --v=0"
      " --user-data-dir='" +
      at(dir, "profile-" + out.substr(out.rfind('/') + 1)) + "'";
  if (geteuid() == 0) command += " --no-sandbox";  // Chromium refuses to run as root inside its sandbox
  command += " " + action + " 'file://" + page + "' >'" + out + "' 2>'" + err + "'";
  return std::system(command.c_str());
}

TEST(ReportInBrowser, LoadsCleanlyWithEveryChartAndDrawsAPicture) {
  const TempDir dir("report_browser");
  const std::string page = at(dir, "report.html");
  std::ofstream(page, std::ios::binary) << html_page(sample_page());

  ASSERT_EQ(run_chromium(dir, page, "--dump-dom", at(dir, "dom.html"), at(dir, "dom.log")), 0)
      << slurp(at(dir, "dom.log"));
  const std::string log = slurp(at(dir, "dom.log"));
  // The page has no script: any console message (a refused resource, a
  // parse error reported by the browser) is a fault of the page.
  EXPECT_EQ(log.find(":CONSOLE"), std::string::npos) << log;
  const std::string dom = slurp(at(dir, "dom.html"));
  for (const char* id : {"chart-monthly", "chart-annual", "chart-heat-map"}) {
    const size_t figure = dom.find(std::string("<figure id=\"") + id + "\">");
    ASSERT_NE(figure, std::string::npos) << id;
    EXPECT_EQ(dom.find("<svg", figure), dom.find('<', figure + 1)) << id << ": the chart is the figure's first child";
  }
  EXPECT_NE(dom.find("<table class=\"answer\">"), std::string::npos);

  const std::string shot = at(dir, "page.png");
  ASSERT_EQ(run_chromium(dir, page, "--screenshot='" + shot + "'", at(dir, "shot.out"), at(dir, "shot.log")), 0)
      << slurp(at(dir, "shot.log"));
  const PngSummary png = summarise_png(shot);
  ASSERT_TRUE(png.read);
  EXPECT_EQ(png.width, 1280u);
  EXPECT_GT(png.inked * 100, uint64_t{png.width} * png.height * 3) << "a blank screenshot";
  EXPECT_GT(png.colours, 50u);
}

// A file name far longer than a line wraps inside the summary table and the
// warnings: nothing is drawn in the page's right margin, where the summary's
// columns would go if the name pushed them out.
TEST(ReportInBrowser, ALongFileNameWrapsInsideThePage) {
  const TempDir dir("report_browser");
  Page sample = sample_page();
  const std::string name = std::string(12, 'd') + std::string(300, 'n') + ".dat";
  sample.run.sources[0].name = name;
  sample.run.warnings.push_back("'" + name + "' lacks 2 of the answer's 5 years 1971-1975");
  const std::string page = at(dir, "report.html");
  std::ofstream(page, std::ios::binary) << html_page(sample);
  const std::string shot = at(dir, "top.png");
  ASSERT_EQ(run_chromium(dir, page, "--screenshot='" + shot + "'", at(dir, "shot.out"), at(dir, "shot.log")), 0)
      << slurp(at(dir, "shot.log"));
  const PngSummary png = summarise_png(shot);
  ASSERT_TRUE(png.read);
  // The body is at most 62em (992 px) and centred: its right edge is at 1152 px of 1280.
  EXPECT_GT(png.ink_right, 900u);
  EXPECT_LE(png.ink_right, 1160u);
}

// Pages of a PDF as Chromium writes it: one page object each.
size_t pdf_pages(const std::string& pdf) {
  size_t pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
    pages += pdf.compare(at, 12, "/Type /Pages") != 0;
  return pages;
}

// Printed on A4 landscape, the page packs the summary, two charts a page
// and the table's rows: 20 years take four pages, 150 years seven.
TEST(ReportInBrowser, PrintsOnAsFewPagesAsTheTableAllows) {
  const TempDir dir("report_browser");
  for (const auto& [first, last, most] : {std::tuple{1971, 1990, 4u}, std::tuple{1901, 2050, 7u}}) {
    Page sample = sample_page();
    std::vector<chart::Series> series = chart::sample_series(first, last, 3, true);
    sample.inputs = {series[0], series[1]};
    sample.combined = series[2];
    sample.rows.clear();
    for (const chart::Year& y : series[2].years) {
      flowtable::YearRow row{};
      row.year = y.year;
      for (int m = 0; m < chart::MONTHS; ++m) row.value[m] = y.value[m], row.flag[m] = y.flag[m];
      row.annual = y.annual;
      sample.rows.push_back(row);
    }
    const std::string page = at(dir, "report.html");
    std::ofstream(page, std::ios::binary) << html_page(sample);
    const std::string pdf = at(dir, "report.pdf");
    ASSERT_EQ(run_chromium(dir, page, "--no-pdf-header-footer --print-to-pdf='" + pdf + "'", at(dir, "pdf.out"),
                           at(dir, "pdf.log")),
              0)
        << slurp(at(dir, "pdf.log"));
    const size_t pages = pdf_pages(slurp(pdf));
    EXPECT_GE(pages, 2u) << "no page objects found";
    EXPECT_LE(pages, most) << last - first + 1 << " years";
  }
}

}  // namespace
}  // namespace report
