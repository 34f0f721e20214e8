// Each chart kind rendered by a real SVG renderer (rsvg-convert) into a PNG
// that shows a picture: for the bundled example's span and for 150 years.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "chart/chart.h"
#include "chart/png_test_support.h"
#include "chart/sample_series.h"
#include "test_support/test_support.h"

namespace chart {
namespace {

using test_support::TempDir;

TEST(RenderedCharts, EachKindRendersToAPicture) {
  const TempDir dir("chart_render");
  for (const auto& [first, last] : {std::pair{1971, 1990}, std::pair{1901, 2050}}) {
    const std::vector<Series> series = sample_series(first, last, 4, true);
    const std::pair<std::string, std::string> charts[] = {
        {"monthly", monthly_series_svg(series, "Monthly values")},
        {"annual", annual_totals_svg(series, "Annual totals")},
        {"heat", heat_map_svg(series[1], "Heat map")},
    };
    for (const auto& [kind, svg] : charts) {
      const std::string name = kind + "_" + std::to_string(last - first + 1);
      const std::string base = dir.path() + "/" + name;
      std::ofstream(base + ".svg") << svg;
      const std::string command = "rsvg-convert -w 1200 -o '" + base + ".png' '" + base + ".svg' 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      const PngSummary png = summarise_png(base + ".png");
      ASSERT_TRUE(png.read) << name;
      EXPECT_EQ(png.width, 1200u) << name;
      EXPECT_GT(png.height, 400u) << name;
      // A drawing, not a blank page: ink on at least 3% of it, in many colours.
      EXPECT_GT(png.inked * 100, uint64_t{png.width} * png.height * 3) << name;
      EXPECT_GT(png.colours, 50u) << name;
    }
  }
}

}  // namespace
}  // namespace chart
