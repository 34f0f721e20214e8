// The report page in a real browser (headless Chromium): it loads without a
// console message, every chart is in the page's DOM, and a screenshot shows
// a picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "chart/png_test_support.h"
#include "report/page_test_support.h"
#include "report/report.h"

namespace report {
namespace {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "report_browser_XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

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
      dir.file("profile-" + out.substr(out.rfind('/') + 1)) + "'";
  if (geteuid() == 0) command += " --no-sandbox";  // Chromium refuses to run as root inside its sandbox
  command += " " + action + " 'file://" + page + "' >'" + out + "' 2>'" + err + "'";
  return std::system(command.c_str());
}

TEST(ReportInBrowser, LoadsCleanlyWithEveryChartAndDrawsAPicture) {
  const TempDir dir;
  const std::string page = dir.file("report.html");
  std::ofstream(page, std::ios::binary) << html_page(sample_page());

  ASSERT_EQ(run_chromium(dir, page, "--dump-dom", dir.file("dom.html"), dir.file("dom.log")), 0)
      << slurp(dir.file("dom.log"));
  const std::string log = slurp(dir.file("dom.log"));
  // The page has no script: any console message (a refused resource, a
  // parse error reported by the browser) is a fault of the page.
  EXPECT_EQ(log.find(":CONSOLE"), std::string::npos) << log;
  const std::string dom = slurp(dir.file("dom.html"));
  for (const char* id : {"chart-monthly", "chart-annual", "chart-heat-map"}) {
    const size_t figure = dom.find(std::string("<figure id=\"") + id + "\">");
    ASSERT_NE(figure, std::string::npos) << id;
    EXPECT_EQ(dom.find("<svg", figure), dom.find('<', figure + 1)) << id << ": the chart is the figure's first child";
  }
  EXPECT_NE(dom.find("<table class=\"answer\">"), std::string::npos);

  const std::string shot = dir.file("page.png");
  ASSERT_EQ(run_chromium(dir, page, "--screenshot='" + shot + "'", dir.file("shot.out"), dir.file("shot.log")), 0)
      << slurp(dir.file("shot.log"));
  const PngSummary png = summarise_png(shot);
  ASSERT_TRUE(png.read);
  EXPECT_EQ(png.width, 1280u);
  EXPECT_GT(png.inked * 100, uint64_t{png.width} * png.height * 3) << "a blank screenshot";
  EXPECT_GT(png.colours, 50u);
}

}  // namespace
}  // namespace report
