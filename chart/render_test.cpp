// Each chart kind rendered by a real SVG renderer (rsvg-convert) into a PNG
// that shows a picture: for the bundled example's span and for 150 years.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "chart/chart.h"
#include "chart/png.h"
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

std::string render(const TempDir& dir, const std::string& name, const std::string& svg, int width) {
  const std::string base = dir.path() + "/" + name;
  std::ofstream(base + ".svg") << svg;
  const std::string command =
      "rsvg-convert -w " + std::to_string(width) + " -o '" + base + ".png' '" + base + ".svg' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return base + ".png";
}

// The width table is the renderer's font: a title cut to fit the drawing
// (20 units each side of 960) fills it, as the renderer draws it, and stays
// inside, in every kind, for wide and narrow letters and other scripts.
TEST(RenderedCharts, ATitleCutToFitFillsTheDrawingAsTheRendererDrawsIt) {
  const TempDir dir("chart_render");
  const std::vector<Series> series = sample_series(1951, 2020, 3, true);
  const std::string titles[] = {
      std::string(5000, 'x') + " The end of a title of 5000 characters",
      "/data/" + std::string(200, 'W') + "/station.dat by year and month",
      std::string(60, 'i') + " D\u00e9bit mensuel \u2013 \u0420\u0435\u043a\u0430 " + std::string(80, 'M'),
  };
  int n = 0;
  for (const std::string& title : titles) {
    ChartOptions options;
    options.title = title;
    for (const std::string& svg :
         {monthly_series_svg(series, options), annual_totals_svg(series, options), heat_map_svg(series[0], options)}) {
      const std::string png = render(dir, "title_" + std::to_string(n++), svg, 960);
      const InkColumns ink = ink_columns(png, 8, 38);  // the title's line
      EXPECT_GE(ink.left, 19u) << title.substr(0, 40);
      EXPECT_LE(ink.right, 941u) << title.substr(0, 40);
      EXPECT_GE(ink.right - ink.left, 880u) << "cut more than it needs, or the widths are not the renderer's";
    }
  }
}

// Volumes in the hundreds of millions, negatives and blanks at 1, 20, 70
// and 150 years: the tick labels keep to the left margin, none runs off.
TEST(RenderedCharts, ValueLabelsKeepToTheMargin) {
  const TempDir dir("chart_render");
  for (const int years : {1, 20, 70, 150}) {
    std::vector<Series> series = sample_series(2050 - years + 1, 2050, 2, true);
    for (Year& y : series[0].years)
      for (float& v : y.value) v = v * -3.3e6f + 1.0e8f;
    series[0].years[0].blank[3] = true;
    ChartOptions options;
    options.title = "Volumes";
    options.value_label = "Volume (m\u00b3)";
    const std::string png = render(dir, "volumes_" + std::to_string(years), monthly_series_svg(series, options), 960);
    const PngSummary summary = summarise_png(png);
    // The rotated axis name ends at about column 19 and the plot starts at
    // 84: the labels keep a clear column from the name.
    const uint32_t top = 70, bottom = summary.height - 60;
    EXPECT_EQ(ink_columns(png, top, bottom, 20, 23).right, 0u) << years << " years: a label runs into the name";
    EXPECT_GT(ink_columns(png, top, bottom, 23, 84).right, 0u) << years << " years: no label";
    EXPECT_GT(ink_columns(png, top, bottom, 0, 20).right, 0u) << years << " years: no axis name";
  }
}

// The PNG is rsvg-convert's drawing of the very SVG: the same bytes as the
// program gives for the SVG file, at the zoom asked for.
TEST(ChartPng, IsTheRenderersDrawingOfTheSvg) {
  const TempDir dir("chart_render");
  std::vector<Series> series = sample_series(1951, 2020, 3, true);
  series[0].years[4].blank[2] = true;
  const std::string svg = monthly_series_svg(series, "PNG and SVG");
  for (const double zoom : {1.0, 2.0}) {
    std::string png, problem;
    ASSERT_TRUE(png_from_svg(svg, zoom, png, problem)) << problem;
    ASSERT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "a PNG signature";
    const std::string name = "zoom_" + std::to_string(static_cast<int>(zoom));
    std::ofstream(dir.path() + "/" + name + ".png", std::ios::binary) << png;
    const PngSummary summary = summarise_png(dir.path() + "/" + name + ".png");
    ASSERT_TRUE(summary.read);
    EXPECT_EQ(summary.width, static_cast<uint32_t>(960 * zoom));
    EXPECT_GT(summary.inked * 100, uint64_t{summary.width} * summary.height * 3);
    std::ofstream(dir.path() + "/" + name + ".svg") << svg;
    const std::string command = std::string("rsvg-convert --format=png --zoom=") + (zoom == 1.0 ? "1" : "2") + " '" +
                                dir.path() + "/" + name + ".svg' > '" + dir.path() + "/" + name + "_cli.png'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream cli(dir.path() + "/" + name + "_cli.png", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(cli)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(png == expected) << "the PNG differs from the program's drawing of the SVG";
  }
}

TEST(ChartPng, SaysWhatIsMissingOrWhatTheRendererSaid) {
  const TempDir dir("chart_render");
  std::string png, problem;
  EXPECT_FALSE(png_from_svg("<svg xmlns=\"http://www.w3.org/2000/svg\"", 1.0, png, problem));
  EXPECT_EQ(problem.rfind("rsvg-convert failed", 0), 0u) << problem;
  EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";

  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ASSERT_EQ(setenv("PATH", dir.path().c_str(), 1), 0);  // a directory without the program
  const bool drawn = png_from_svg(monthly_series_svg({}, "None"), 1.0, png, problem);
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(drawn);
  EXPECT_EQ(problem, "PNG needs rsvg-convert (Debian package librsvg2-bin), which is not installed");
}

}  // namespace
}  // namespace chart
