// The charts read back as a user's XML parser sees them: every plotted point
// maps back to its value within the drawing's resolution, the ticks cover the
// data, a missing year is a gap, and every mark sits on its month.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <tuple>

#include "chart/chart.h"
#include "chart/sample_series.h"
#include "chart/svg_writer.h"

namespace chart {
namespace {

// ------------------------------------------------------------ fixtures

Year make_year(int32_t year, float base) {
  Year y;
  y.year = year;
  // The total is summed from the months as they are generated, so a fixture that changes a month
  // afterwards has to correct the total itself: gappy_series sets it to NaN and blank_series
  // subtracts the month. With the formula below a whole year comes to 12 * base + 436.5.
  float annual = 0.0f;
  for (int m = 0; m < MONTHS; ++m) {
    // As 5 and 12 share no factor, (m * 5) % 12 takes each of 0 to 11 once: 0, 5, 10, 3, 8, 1, 6,
    // 11, 4, 9, 2, 7. Twelve distinct values in a jagged order mean that a point drawn on the
    // wrong month shows up as a wrong value. The year spans base - 3.5 (January) to base + 76.25
    // (August); base 11 gives 7.5 for January and 43.75 for February.
    y.value[m] = base + 7.25f * static_cast<float>((m * 5) % 12) - 3.5f;
    y.flag[m] = ' ';
    annual += y.value[m];
  }
  y.annual = annual;
  return y;
}

// Years 1971-1975 and 1978-1980 (1976 and 1977 missing), flags in 1972, a
// NaN in 1979 July.
Series gappy_series() {
  // The name holds an ampersand and angle brackets so that the charts must escape it; the tests
  // compare it with the text the XML parser hands back.
  Series s{"inflow & <gauged>.dat", {}, false};
  for (int32_t year : {1971, 1972, 1973, 1974, 1975, 1978, 1979, 1980})
    s.years.push_back(make_year(year, year - 1960.f));
  // The indices count the years present, not calendar years: 1 is 1972, and because 1976 and 1977
  // are left out, 6 is 1979. Adding a year to the list above shifts them.
  s.years[1].flag[0] = '+';
  s.years[1].flag[5] = '#';
  s.years[1].flag[11] = '*';
  s.years[6].value[6] = std::nanf("");
  // The total was summed before July became NaN, so it is made NaN by hand. The annual chart then
  // has to treat 1979 as a year without a total.
  s.years[6].annual = std::nanf("");
  return s;
}

// 1971-1980 whole, negative months, two of them zeroed.
Series combined_series() {
  Series s{"combined.dat", {}, true};
  // The remainder of the year by 3 is 0, 1 or 2, so the base runs from -12 to -10. With base -12,
  // January is -15.5, June -8.25 and November -1, which puts part of the line below zero. The
  // lowest value, -15.5, is the one the axis tests expect the ticks to reach.
  for (int32_t year = 1971; year <= 1980; ++year) s.years.push_back(make_year(year, -12.0f + (year % 3)));
  s.years[2].value[3] = 0.0f;
  s.years[2].zeroed[3] = true;
  // This month, April 1973, is both zeroed and flagged '+', as is January 1976 below. The marks
  // test expects one "zeroed" path on each of them and no "flag-plus", so the zeroed mark takes
  // the place of the flag's.
  s.years[2].flag[3] = '+';
  s.years[5].value[0] = 0.0f;
  s.years[5].zeroed[0] = true;
  s.years[5].flag[0] = '+';
  return s;
}

// ------------------------------------------------------------ reading the SVG

pugi::xml_document parse(const std::string& svg) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_string(svg.c_str());
  // A parse error is recorded as a failure but the document is still returned, so the caller
  // carries on with whatever was read. The description and byte offset show where in the markup it
  // went wrong.
  EXPECT_TRUE(result) << result.description() << " at " << result.offset;
  return doc;
}

// A tick label's value: a number, then an SI prefix from a million on ("200 M").
double label_value(const char* text) {
  char* end = nullptr;
  // strtod takes the longest number it can, exponent included, and leaves the rest. "200 M" gives
  // 200 with " M" left over, so 2e8; "2.0e+29" is consumed whole, leaves an empty rest and is
  // multiplied by 1.
  const double number = std::strtod(text, &end);
  const std::string rest(end);
  const std::map<std::string, double> prefixes = {{"", 1.0},    {" M", 1e6},  {" G", 1e9},
                                                  {" T", 1e12}, {" P", 1e15}, {" E", 1e18}};
  EXPECT_TRUE(prefixes.contains(rest)) << text;
  // An unknown suffix has already failed the expectation above. NaN is returned instead of calling
  // at(), which would throw, and the comparisons made with it afterwards fail too.
  return prefixes.contains(rest) ? number * prefixes.at(rest) : std::nan("");
}

// A linear map from drawing units to data units, read off two ticks.
struct Axis {
  // The mapping is position = offset + scale * value, and to_data inverts it. The scale is
  // negative on a value axis, because SVG's y grows downwards while values grow upwards; first and
  // last are the smallest and largest tick values whatever the direction. units_per_drawing_unit
  // turns a tolerance in drawing units into one in data units.
  double offset = 0.0, scale = 1.0, first = 0.0, last = 0.0, units_per_drawing_unit = 0.0;
  double to_data(double position) const { return (position - offset) / scale; }
};

// Builds the axis from the outermost two ticks and checks the ones between against it. The
// coordinate argument names the line attribute to read: "y1" for a value axis, "x1" for a time
// axis. The path starts with "//", which searches the whole document whichever node is passed, so
// this suits drawings with a single axis of the class; read_axis handles panels.
Axis axis_from_ticks(const pugi::xml_node& root, const char* axis_class, const char* coordinate) {
  std::vector<std::pair<double, double>> ticks;  // position, value
  const std::string path = std::string("//g[@class='") + axis_class + "']/g[@class='tick']";
  for (const pugi::xpath_node& tick : root.select_nodes(path.c_str())) {
    const pugi::xml_node line = tick.node().child("line");
    const double value = label_value(tick.node().child("text").text().get());
    ticks.emplace_back(line.attribute(coordinate).as_double(), value);
  }
  EXPECT_GE(ticks.size(), 2u) << axis_class;
  Axis axis;
  // The expectation above does not stop the function, so this return keeps front() and back() off
  // an empty list and avoids dividing by zero when one tick is both ends. The caller gets the
  // default axis, with scale 1 and offset 0.
  if (ticks.size() < 2) return axis;
  const auto& [p0, v0] = ticks.front();
  const auto& [p1, v1] = ticks.back();
  // With a tick for 0 at y = 500 and one for 200 at y = 100, the scale is (100 - 500) / 200 = -2
  // and the offset 500. Position 300 then reads back as (300 - 500) / -2 = 100, and one drawing
  // unit is worth 0.5.
  axis.scale = (p1 - p0) / (v1 - v0);
  axis.offset = p0 - v0 * axis.scale;
  axis.first = std::min(v0, v1);
  axis.last = std::max(v0, v1);
  axis.units_per_drawing_unit = std::fabs(1.0 / axis.scale);
  // The first and last ticks fit by construction; those between must lie within 0.01 drawing units
  // of the same straight line. This catches a label that does not belong to its tick's position.
  for (const auto& [p, v] : ticks)
    EXPECT_NEAR(axis.to_data(p), v, 0.01 * axis.units_per_drawing_unit) << "ticks evenly spaced";
  return axis;
}

// Splits the attribute at whitespace into "x,y" pairs. It serves polygons as well as polylines,
// since both keep their corners in "points". std::stod throws on text that is not a number, which
// ends the test as a failure.
std::vector<std::pair<double, double>> polyline_points(const pugi::xml_node& polyline) {
  std::vector<std::pair<double, double>> points;
  std::istringstream in(polyline.attribute("points").value());
  std::string pair;
  while (in >> pair) {
    const size_t comma = pair.find(',');
    points.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
  }
  return points;
}

// The centre of a marker path's bounding box: the point it marks.
std::pair<double, double> path_centre(const char* d) {
  std::vector<double> numbers;
  // The box starts inside out, so the first point sets all four sides. x and y hold the pen's
  // position between commands, because H, V, h and v change one coordinate and keep the other.
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300, x = 0, y = 0;
  char command = 'M';
  const char* p = d;
  while (*p) {
    if (std::isalpha(static_cast<unsigned char>(*p))) {
      command = *p++;
      // Z closes the shape without numbers and adds no corner. Other letters fall through to read
      // their first number, and the command stays in force for further numbers until the next
      // letter.
      if (command == 'Z') continue;
    }
    char* end = nullptr;
    const double a = std::strtod(p, &end);
    // When no number starts here, the character is a separator and is stepped over. Without this
    // step the loop would stay on the same character.
    if (end == p) {
      ++p;
      continue;
    }
    p = end;
    switch (command) {
      case 'M':
      case 'L':
        // M and L take two numbers, so the second is read at once, before the box is widened. The
        // two have to be parted by whitespace, which strtod skips. "M 10 20 h 4 v 4 h -4 Z" visits
        // (10, 20), (14, 20), (14, 24) and (10, 24), so its centre is (12, 22).
        x = a, y = std::strtod(p, &end), p = end;
        break;
      case 'H':
        x = a;
        break;
      case 'V':
        y = a;
        break;
      case 'h':
        x += a;
        break;
      case 'v':
        y += a;
        break;
      default:
        // A marker drawn with curves or other relative commands would give a wrong box, so the
        // test fails here until the switch learns the command.
        ADD_FAILURE() << "path command " << command;
    }
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  return {(x0 + x1) / 2, (y0 + y1) / 2};
}

struct MonthKey {
  // The default comparison goes by member order, year before month, which makes the keys
  // chronological in maps and sets. The month counts from 0, so messages print month + 1. The heat
  // map test uses month -1 for a row that stands for a whole year.
  int32_t year;
  int month;
  auto operator<=>(const MonthKey&) const = default;
};

// Year and month from a position on the time axis (months are drawn at their middle).
MonthKey month_at(const Axis& years, double x) {
  const double t = years.to_data(x);
  // Counts months from January 1900, taking off the half month by which a point sits inside its
  // month. The middle of March 1972 is t = 1972.2083, so 72.2083 * 12 - 0.5 = 866, which is year
  // 72 and month 2.
  const double months = std::round((t - 1900.0) * 12.0 - 0.5);
  EXPECT_NEAR((t - 1900.0) * 12.0 - 0.5, months, 0.01) << "a point between months";
  // Holds from 1900 on. Before that the index would be negative, and C++ division and remainder
  // truncate towards zero, giving the wrong year and a negative month.
  const int index = static_cast<int>(months);
  return {1900 + index / 12, index % 12};
}

// The months a chart is expected to plot by value. NaN and infinity are left out, but zeroed and
// blank months stay in as 0.0, so a test that involves blanks has to exclude them itself.
std::map<MonthKey, float> finite_months(const Series& s) {
  std::map<MonthKey, float> months;
  for (const Year& y : s.years)
    for (int m = 0; m < MONTHS; ++m)
      if (std::isfinite(y.value[m])) months[{y.year, m}] = y.value[m];
  return months;
}

// ------------------------------------------------------------ monthly series

TEST(MonthlySeries, EveryPointMapsBackToItsMonthAndGapsStayGaps) {
  const std::vector<Series> series = {gappy_series(), combined_series()};
  const pugi::xml_document doc = parse(monthly_series_svg(series, "Monthly flows"));
  const pugi::xml_node svg = doc.child("svg");
  EXPECT_STREQ(svg.child("title").text().get(), "Monthly flows");
  EXPECT_TRUE(svg.attribute("viewBox"));
  const Axis values = axis_from_ticks(doc, "y-axis", "y1");
  const Axis years = axis_from_ticks(doc, "x-axis", "x1");
  // Rounding to two decimals moves a point by at most 0.005 drawing units; 0.006 leaves a little
  // for the ticks, which are rounded as well. Multiplying by the axis' units turns that into data
  // units.
  const double tolerance = 0.006 * values.units_per_drawing_unit;  // coordinates have two decimals

  // The prefix match takes in both "series" and "series combined". The combination already stands
  // last in the input, so groups[i] belongs to series[i] throughout the loop.
  const pugi::xpath_node_set groups = doc.select_nodes("//g[starts-with(@class,'series')]");
  ASSERT_EQ(groups.size(), 2u);
  // The combination is drawn last, above its inputs.
  EXPECT_STREQ(groups[1].node().attribute("class").value(), "series combined");
  for (size_t i = 0; i < series.size(); ++i) {
    const pugi::xml_node group = groups[i].node();
    EXPECT_EQ(group.child("title").text().get(), series[i].name);
    std::map<MonthKey, float> expected = finite_months(series[i]);
    size_t plotted = 0;
    for (const pugi::xml_node polyline : group.children("polyline")) {
      std::optional<MonthKey> previous;
      for (const auto& [x, y] : polyline_points(polyline)) {
        const MonthKey key = month_at(years, x);
        // An assertion rather than an expectation, because expected[key] on the next line would
        // insert a missing month as 0 and spoil the count checked after the loops.
        ASSERT_TRUE(expected.contains(key)) << series[i].name << " plots " << key.year << "/" << key.month + 1;
        EXPECT_NEAR(values.to_data(y), expected[key], tolerance) << key.year << "/" << key.month + 1;
        EXPECT_GE(values.to_data(y), values.first - tolerance);
        EXPECT_LE(values.to_data(y), values.last + tolerance);
        // The comparison starts afresh for each polyline, so a gap is allowed between two lines
        // but not inside one. December 1978 to January 1979 gives 12 + 0 - 11 = 1.
        if (previous) {
          // A line joins neighbouring months only: it never bridges a gap.
          const int step = (key.year - previous->year) * 12 + key.month - previous->month;
          EXPECT_EQ(step, 1) << "line bridges " << previous->year << "/" << previous->month + 1 << " to " << key.year
                             << "/" << key.month + 1;
        }
        previous = key;
        ++plotted;
      }
    }
    // Circles are counted with the lines' points, so a month drawn as a dot counts as plotted. In
    // these fixtures no finite month stands alone: the gappy series runs 1971-1975, January 1978
    // to June 1979 and August 1979 to December 1980.
    for (const pugi::xml_node circle : group.children("circle")) {
      const MonthKey key = month_at(years, circle.attribute("cx").as_double());
      EXPECT_NEAR(values.to_data(circle.attribute("cy").as_double()), expected.at(key), tolerance);
      ++plotted;
    }
    // The gappy series has 8 * 12 - 1 = 95 finite months and the combination 120. Without this
    // count, a chart that left months out would pass the checks above.
    EXPECT_EQ(plotted, expected.size()) << "each finite month plotted once";
  }
  // Ticks cover the data and zero on the value axis, every year on the time axis.
  EXPECT_LE(values.first, -12.0 - 3.5);
  // 96.25, the August 1980 value of the gappy series: base 20 and the largest step, 11. The lowest
  // value tested above is the combination's -15.5.
  EXPECT_GE(values.last, 1980 - 1960 + 7.25 * 11 - 3.5);
  EXPECT_LE(years.first, 1971);
  // December 1980 is drawn before the tick of 1981, so the ticks have to reach 1981 for the last
  // year to lie between two of them.
  EXPECT_GE(years.last, 1981);
}

TEST(MonthlySeries, FlagsAndZeroedMonthsAreMarkedOnTheirMonths) {
  const std::vector<Series> series = {gappy_series(), combined_series()};
  const pugi::xml_document doc = parse(monthly_series_svg(series, "Flags"));
  const Axis values = axis_from_ticks(doc, "y-axis", "y1");
  const Axis years = axis_from_ticks(doc, "x-axis", "x1");
  struct Mark {
    const char* cls;
    size_t series;
    MonthKey month;
  };
  // The months count from 0, so {1972, 5} is June. The second field selects the series group: the
  // gappy series holds the flags and the combination the zeroed months.
  const Mark marks[] = {{"flag-plus", 0, {1972, 0}},
                        {"flag-hash", 0, {1972, 5}},
                        {"flag-star", 0, {1972, 11}},
                        {"zeroed", 1, {1973, 3}},
                        {"zeroed", 1, {1976, 0}}};
  const pugi::xpath_node_set groups = doc.select_nodes("//g[starts-with(@class,'series')]");
  size_t found = 0;
  for (const Mark& mark : marks) {
    const std::string path = std::string("path[@class='") + mark.cls + "']";
    bool here = false;
    for (const pugi::xpath_node& node : groups[mark.series].node().select_nodes(path.c_str())) {
      const auto [x, y] = path_centre(node.node().attribute("d").value());
      // Two marks may share a class, as the two zeroed months do, so marks on other months are
      // passed over here. A mark on a month not listed is caught by the count after the loop.
      if (month_at(years, x) != mark.month) continue;
      const float value = finite_months(series[mark.series]).at(mark.month);
      EXPECT_NEAR(values.to_data(y), value, 0.006 * values.units_per_drawing_unit) << mark.cls;
      here = true;
    }
    EXPECT_TRUE(here) << mark.cls << " at " << mark.month.year << "/" << mark.month.month + 1;
    found += here;
  }
  // Both sides are 5 when each listed mark is found. An extra path in a series group, such as a
  // flag drawn on top of a zeroed month, would make the left side larger.
  EXPECT_EQ(doc.select_nodes("//g[starts-with(@class,'series')]/path").size(), found) << "no mark elsewhere";
  // The legend explains each kind of mark that is drawn.
  std::string legend;
  // The names and marks are joined in document order, so the comparison covers which entries
  // exist, their order and the absence of others. The first name comes back unescaped from the
  // parser.
  for (const pugi::xpath_node& text : doc.select_nodes("//g[@class='legend']//text"))
    legend += std::string(text.node().text().get()) + "|";
  EXPECT_EQ(legend, "inflow & <gauged>.dat|combined.dat|flag +|flag #|flag *|set to zero|");
}

TEST(MonthlySeries, NothingToPlotSaysSoAndStaysWellFormed) {
  // Two kinds of nothing are tried: a series that holds no years here, and an empty list of series
  // for the annual chart below.
  const std::vector<Series> none = {Series{"empty.dat", {}, false}};
  for (const std::string& svg :
       {monthly_series_svg(none, "Empty"), annual_totals_svg({}, "Empty"), heat_map_svg(none[0], "Empty")}) {
    const pugi::xml_document doc = parse(svg);
    EXPECT_STREQ(doc.select_node("//text[@class='no-data']").node().text().get(), "No values to plot");
    EXPECT_TRUE(doc.select_nodes("//g[@class='x-axis']/g[@class='tick']").empty()) << "years of no data labelled";
  }
  // In the empty heat map the message keeps clear of the month names above it and the axis label below.
  const pugi::xml_document heat = parse(heat_map_svg(none[0], "Empty"));
  const double message = heat.select_node("//text[@class='no-data']").node().attribute("y").as_double();
  // Month names carry no class while the axis label does, so not(@class) picks the names alone.
  // The first is enough, for their height.
  const double names = heat.select_node("//g[@class='x-axis']/text[not(@class)]").node().attribute("y").as_double();
  const double label =
      heat.select_node("//g[@class='x-axis']/text[@class='axis-label']").node().attribute("y").as_double();
  // y grows downwards, so both differences are positive when the order is names, message, label.
  // They are distances between text positions; 16 units keep the lines of text from touching.
  EXPECT_GE(message - names, 16.0);
  EXPECT_GE(label - message, 16.0);
}

// ------------------------------------------------------------ annual totals

TEST(AnnualTotals, EveryYearMapsBackAndAMissingYearBreaksTheLine) {
  const std::vector<Series> series = {gappy_series(), combined_series()};
  const pugi::xml_document doc = parse(annual_totals_svg(series, "Annual totals"));
  const Axis values = axis_from_ticks(doc, "y-axis", "y1");
  const Axis years = axis_from_ticks(doc, "x-axis", "x1");
  const double tolerance = 0.006 * values.units_per_drawing_unit;
  const pugi::xpath_node_set groups = doc.select_nodes("//g[starts-with(@class,'series')]");
  ASSERT_EQ(groups.size(), 2u);
  for (size_t i = 0; i < series.size(); ++i) {
    std::map<int32_t, float> expected;
    for (const Year& y : series[i].years)
      if (std::isfinite(y.annual)) expected[y.year] = y.annual;
    // Also checks that the position falls on a whole year, within a hundredth. Unlike month_at it
    // takes off no half step, so a total drawn at mid-year would fail.
    const auto year_at = [&](double x) {  // a total is drawn at its year's tick
      const double t = years.to_data(x);
      EXPECT_NEAR(t, std::round(t), 0.01);
      return static_cast<int32_t>(std::lround(t));
    };
    size_t points = 0;
    // Here each total has its own circle, whether or not a line passes through it, so the circles
    // alone must add up: 7 for the gappy series, without 1979, and 10 for the combination.
    for (const pugi::xml_node circle : groups[i].node().children("circle")) {
      const int32_t year = year_at(circle.attribute("cx").as_double());
      ASSERT_TRUE(expected.contains(year)) << year;
      EXPECT_NEAR(values.to_data(circle.attribute("cy").as_double()), expected[year], tolerance) << year;
      ++points;
    }
    EXPECT_EQ(points, expected.size());
    for (const pugi::xml_node polyline : groups[i].node().children("polyline")) {
      const auto points_of_line = polyline_points(polyline);
      for (size_t p = 1; p < points_of_line.size(); ++p)
        EXPECT_EQ(year_at(points_of_line[p].first) - year_at(points_of_line[p - 1].first), 1) << "line bridges a gap";
    }
  }
  // The gappy series: 1971-75, 1978, 1980 (1979's total is not a number).
  EXPECT_EQ(groups[0].node().select_nodes("polyline").size(), 1u);  // 1971-1975; 1978 and 1980 stand alone
  // The totals are all positive, the smallest being 12 * -12 + 436.5 = 292.5, so the data alone
  // would not bring zero onto the axis. The check therefore shows that the value axis is extended
  // to zero.
  EXPECT_LE(values.first, 0.0);
}

// ------------------------------------------------------------ heat map

struct Rgb {
  double r, g, b;
};

// Takes a six-digit "#rrggbb" colour apart by shifts: "#336699" gives 51, 102 and 153. The callers
// pass gradient stops, cell fills and fills already checked to begin with '#'.
Rgb rgb_of(const char* hex) {
  EXPECT_EQ(hex[0], '#') << hex;
  const unsigned v = static_cast<unsigned>(std::strtoul(hex + 1, nullptr, 16));
  return {static_cast<double>(v >> 16), static_cast<double>((v >> 8) & 0xFF), static_cast<double>(v & 0xFF)};
}

// Position 0..1 on the legend's gradient nearest to `colour`.
double gradient_position(const std::vector<std::pair<double, Rgb>>& stops, Rgb colour, double& distance) {
  // Projects the colour onto each segment between neighbouring stops, treated as a line in RGB
  // space, and keeps the closest. With stops (0, 0, 0) at 0 and (200, 0, 0) at 0.5, the colour
  // (50, 0, 0) lies at f = 0.25, so position 0.125 and distance 0. Neighbouring stops must differ,
  // since the squared length of the segment is the divisor.
  double best = 0.0;
  distance = 1e300;
  for (size_t i = 0; i + 1 < stops.size(); ++i) {
    const auto& [o0, c0] = stops[i];
    const auto& [o1, c1] = stops[i + 1];
    const double dr = c1.r - c0.r, dg = c1.g - c0.g, db = c1.b - c0.b;
    double f =
        ((colour.r - c0.r) * dr + (colour.g - c0.g) * dg + (colour.b - c0.b) * db) / (dr * dr + dg * dg + db * db);
    // The projection may fall beyond the segment's ends. Clamping makes the distance that to the
    // nearest end, so a colour off the gradient cannot be given a position outside it.
    f = std::clamp(f, 0.0, 1.0);
    const double er = c0.r + f * dr - colour.r, eg = c0.g + f * dg - colour.g, eb = c0.b + f * db - colour.b;
    const double d = std::sqrt(er * er + eg * eg + eb * eb);
    if (d < distance) distance = d, best = o0 + f * (o1 - o0);
  }
  return best;
}

Series heat_series() {
  Series s = combined_series();
  s.combined = false;
  // Erasing index 6 leaves the earlier indices as they were, so 1 is still 1972 and 3 is 1974. The
  // zeroed months of 1973 and 1976 also stay in place from combined_series. The totals are not
  // adjusted, since the heat map test reads months alone.
  s.years.erase(s.years.begin() + 6);  // 1977 missing
  s.years[1].blank[2] = true;          // 1972 March left blank: 0.0
  s.years[1].value[2] = 0.0f;
  s.years[3].value[9] = std::numeric_limits<float>::infinity();  // 1974 October
  return s;
}

TEST(HeatMap, EveryCellMapsBackThroughTheColourScaleToItsYearAndMonth) {
  const Series series = heat_series();
  const pugi::xml_document doc = parse(heat_map_svg(series, "Heat map"));
  // The colour scale as the legend draws it: gradient stops, bar, tick labels.
  std::vector<std::pair<double, Rgb>> stops;
  for (const pugi::xml_node stop : doc.select_node("//linearGradient[@id='heat-scale']").node().children("stop"))
    stops.emplace_back(stop.attribute("offset").as_double(), rgb_of(stop.attribute("stop-color").value()));
  ASSERT_GE(stops.size(), 2u);
  const pugi::xml_node bar = doc.select_node("//rect[@class='scale-bar']").node();
  // The foot of the bar, because a rectangle's y is its top edge. The scale runs upwards, so the
  // foot stands for the lowest value.
  const double bar_bottom = bar.attribute("y").as_double() + bar.attribute("height").as_double();
  const Axis scale = axis_from_ticks(doc, "scale-ticks", "y1");
  // The ends of the bar need not carry ticks, so their values are worked out from the line through
  // the ticks. low and high then turn a gradient position t into the value low + t * (high - low).
  const double low = scale.to_data(bar_bottom);
  const double high = scale.to_data(bar.attribute("y").as_double());

  // Month columns from their labels, year rows from theirs.
  std::vector<double> month_centres;
  for (const pugi::xpath_node& t : doc.select_nodes("//g[@class='x-axis']/text[not(@class)]"))
    month_centres.push_back(t.node().attribute("x").as_double());
  ASSERT_EQ(month_centres.size(), 12u);
  std::vector<std::pair<double, int>> year_labels;
  for (const pugi::xpath_node& t : doc.select_nodes("//g[@class='y-axis']/text[not(@class)]"))
    year_labels.emplace_back(t.node().attribute("y").as_double(), std::atoi(t.node().text().get()));
  ASSERT_GE(year_labels.size(), 2u);
  // The height of one year's row. It divides by the difference in years rather than the number of
  // labels, so it holds when some rows go without a label.
  const double row =
      (year_labels.back().first - year_labels.front().first) / (year_labels.back().second - year_labels.front().second);
  // Finds a cell's month as the nearest column label to its centre and its year by counting rows
  // from the first label. A cell that does not sit on a row gives a fractional year and fails the
  // check inside.
  const auto place = [&](const pugi::xml_node& rect) {
    const double cx = rect.attribute("x").as_double() + rect.attribute("width").as_double() / 2;
    const double cy = rect.attribute("y").as_double() + rect.attribute("height").as_double() / 2;
    int month = 0;
    for (int m = 1; m < 12; ++m)
      if (std::fabs(month_centres[m] - cx) < std::fabs(month_centres[month] - cx)) month = m;
    // Labels sit on the row's middle, 4 units below for the baseline.
    const double year = year_labels.front().second + (cy + 4 - year_labels.front().first) / row;
    EXPECT_NEAR(year, std::round(year), 0.05);
    return MonthKey{static_cast<int32_t>(std::lround(year)), month};
  };

  std::map<MonthKey, std::string> kinds;
  std::map<std::string, std::string> fill_of_kind;
  for (const pugi::xpath_node& node : doc.select_nodes("//g[@class='cells']/rect")) {
    const pugi::xml_node rect = node.node();
    const std::string cls = rect.attribute("class").value();
    const MonthKey key = place(rect);
    if (cls == "absent") {
      // A missing year is one rectangle rather than twelve, so the month found from its centre
      // means nothing. Month -1 cannot clash with the key of a real cell.
      kinds[{key.year, -1}] = cls;
      fill_of_kind[cls] = rect.attribute("fill").value();
      continue;
    }
    kinds[key] = cls;
    // Cells for blank, zeroed and nonfinite months carry a second word in their class. Their fill
    // is noted for the comparison further down; just the plain "cell" is read back through the
    // colour scale.
    if (cls != "cell") {
      fill_of_kind[cls] = rect.attribute("fill").value();
      continue;
    }
    double distance = 0.0;
    const double t = gradient_position(stops, rgb_of(rect.attribute("fill").value()), distance);
    EXPECT_LE(distance, 1.0) << "a colour off the scale";
    // at() throws for a month without a finite value, so a plain cell drawn for the infinite
    // October 1974 would fail here.
    const float expected = finite_months(series).at(key);
    // Colours have 8 bits a channel, and each of the scale's 8 segments spans at
    // least 30 steps of its strongest channel: about 1/250 of the scale.
    EXPECT_NEAR(low + t * (high - low), expected, (high - low) / 250) << key.year << "/" << key.month + 1;
    EXPECT_LE(low, expected);
    EXPECT_GE(high, expected);
  }
  // Nine years of twelve cells and one rectangle for 1977, 109 keys in all. Two cells placed on
  // the same month would share a key and make the count too small.
  EXPECT_EQ(kinds.size(), 9u * 12u + 1u);
  EXPECT_EQ(kinds[(MonthKey{1977, -1})], "absent");
  EXPECT_EQ(kinds[(MonthKey{1972, 2})], "cell blank");
  EXPECT_EQ(kinds[(MonthKey{1973, 3})], "cell zeroed");
  EXPECT_EQ(kinds[(MonthKey{1976, 0})], "cell zeroed");
  EXPECT_EQ(kinds[(MonthKey{1974, 9})], "cell nonfinite");
  // Each kind of cell that is not a value looks different from the others and from every value.
  ASSERT_EQ(fill_of_kind.size(), 4u);
  std::set<std::string> fills;
  for (const auto& [kind, fill] : fill_of_kind) fills.insert(fill);
  EXPECT_EQ(fills.size(), 4u);
  for (const auto& [kind, fill] : fill_of_kind) {
    // A fill that is not a hexadecimal colour has no single point in RGB space to measure. Those
    // that are must lie more than 60 units from the gradient, against at most 1 allowed for a real
    // value.
    if (fill[0] != '#') continue;
    double distance = 0.0;
    gradient_position(stops, rgb_of(fill.c_str()), distance);
    EXPECT_GT(distance, 60.0) << kind << " looks like a value";
  }
  // The legend shows a swatch of each.
  for (const char* swatch : {"swatch blank", "swatch zeroed", "swatch nonfinite", "swatch absent"})
    EXPECT_TRUE(doc.select_node((std::string("//g[@class='") + swatch + "']").c_str())) << swatch;
}

// ------------------------------------------------------------ 150 years, many files

TEST(LongSeries, LabelsKeepApartOverOneHundredAndFiftyYears) {
  std::vector<Series> series;
  for (int f = 0; f < 9; ++f) {
    Series s{"/data/catchments/upper/station_" + std::to_string(f) + "_monthly_flows.dat", {}, f == 0};
    for (int32_t year = 1901; year <= 2050; ++year) s.years.push_back(make_year(year, 100.0f * f + (year % 7)));
    series.push_back(std::move(s));
  }
  const auto centres = [](const pugi::xml_document& doc, const char* path, const char* coordinate) {
    std::vector<double> out;
    for (const pugi::xpath_node& t : doc.select_nodes(path)) out.push_back(t.node().attribute(coordinate).as_double());
    // min_gap compares neighbours and needs ascending order, while the labels of a value axis may
    // be written from the bottom up, with y falling.
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto min_gap = [](const std::vector<double>& v) {
    // A list of fewer than two positions returns this start value and would pass a minimum, so the
    // year labels are counted first.
    double gap = 1e300;
    for (size_t i = 1; i < v.size(); ++i) gap = std::min(gap, v[i] - v[i - 1]);
    return gap;
  };
  for (const std::string& svg : {monthly_series_svg(series, "Monthly"), annual_totals_svg(series, "Annual")}) {
    const pugi::xml_document doc = parse(svg);
    const std::vector<double> years = centres(doc, "//g[@class='x-axis']/g[@class='tick']/text", "x");
    EXPECT_GE(years.size(), 6u);
    EXPECT_GE(min_gap(years), 40.0) << "four-digit year labels at 11 units";
    EXPECT_GE(min_gap(centres(doc, "//g[@class='y-axis']/g[@class='tick']/text", "y")), 14.0);
    // Legend rows: entries in one row do not overlap, rows stay above the plot.
    std::map<double, std::vector<double>> rows;
    // Legend entries are grouped by their y, which is the same number for entries in one row.
    // Being a map, it is sorted, so its last key is the lowest row on the page, the one nearest
    // the plot.
    for (const pugi::xpath_node& t : doc.select_nodes("//g[@class='legend-entry']/text"))
      rows[t.node().attribute("y").as_double()].push_back(t.node().attribute("x").as_double());
    EXPECT_GE(rows.size(), 2u) << "nine long names take more than one row";
    const double plot_top = doc.select_node("//rect[@class='plot-area']").node().attribute("y").as_double();
    EXPECT_LT(rows.rbegin()->first, plot_top);
  }
  const pugi::xml_document heat = parse(heat_map_svg(series[1], "Heat"));
  EXPECT_GE(min_gap(centres(heat, "//g[@class='y-axis']/text[not(@class)]", "y")), 12.0);
  EXPECT_EQ(heat.select_nodes("//g[@class='cells']/rect").size(), 150u * 12u);
}

// A long path as a title (the heat map's default title starts with one)
// stays inside the drawing, its end shown; the document's title keeps it all.
TEST(Titles, ALongTitleIsCutToTheDrawingAndKeptWholeInTheDocumentTitle) {
  const std::string path(std::string(240, 'd') + "/station_42.dat");
  const Series series = gappy_series();
  const std::string long_title = path + " by year and month";
  // The two series charts take a span, built here from the address of the one series and a count
  // of 1; the heat map takes the series itself. The last drawing has a title that fits and must
  // come through unchanged.
  for (const std::string& svg :
       {monthly_series_svg({&series, 1}, long_title), annual_totals_svg({&series, 1}, long_title),
        heat_map_svg(series, long_title), heat_map_svg(series, "Short & plain")}) {
    const pugi::xml_document doc = parse(svg);
    const std::string whole = doc.child("svg").child("title").text().get();
    const std::string drawn = doc.select_node("//text[@class='chart-title']").node().text().get();
    if (whole == "Short & plain") {
      EXPECT_EQ(drawn, whole);
      continue;
    }
    EXPECT_EQ(whole, long_title);
    // The drawing is 960 units wide with 20 left free on each side, so the title has 920. The next
    // check asks for more than 902, leaving less room than an 18-unit character.
    EXPECT_LE(detail::text_width(drawn, 18.0, detail::Weight::bold), 960.0 - 2 * 20.0) << drawn;
    // Cut to fit, not shorter: another character would not fit.
    EXPECT_GT(detail::text_width(drawn, 18.0, detail::Weight::bold), 960.0 - 2 * 20.0 - 18.0) << drawn;
    // rfind with position 0 can match at the beginning alone, so this checks that the ellipsis
    // leads: the title is cut at its front and its end survives.
    EXPECT_EQ(drawn.rfind("\u2026", 0), 0u) << drawn;
    EXPECT_NE(drawn.find("station_42.dat by year and month"), std::string::npos) << drawn;
  }
  // An axis name too long for its axis keeps its end (the units) and fits the plot's height.
  ChartOptions options;
  options.title = "Flows";
  options.value_label = std::string(200, 'v') + " (m\u00b3/s)";
  for (const std::string& svg : {monthly_series_svg({&series, 1}, options), annual_totals_svg({&series, 1}, options)}) {
    const pugi::xml_document doc = parse(svg);
    const std::string drawn = doc.select_node("//g[@class='y-axis']/text[@class='axis-label']").node().text().get();
    const double height = doc.select_node("//rect[@class='plot-area']").node().attribute("height").as_double();
    EXPECT_LE(detail::text_width(drawn, 12.0), height) << drawn;
    EXPECT_GT(detail::text_width(drawn, 12.0), height - 12.0) << drawn;
    EXPECT_TRUE(drawn.starts_with("\u2026") && drawn.ends_with("v (m\u00b3/s)")) << drawn;
  }
}

// ------------------------------------------------------------ round ticks

TEST(RoundTicks, CoverTheDomainWithRoundLabelsOfOnePrecision) {
  // The 6 passed to round_ticks is a target rather than an exact count: 0 to 117.48 gives seven
  // ticks. The steps in these cases are 1, 2 or 5 times a power of ten, and the ticks begin at or
  // below lo and end at or above hi.
  struct Case {
    double lo, hi;
    std::vector<std::string> labels;
  } cases[] = {
      {0.0, 117.48, {"0", "20", "40", "60", "80", "100", "120"}},
      {-15.5, 4.0, {"-20", "-15", "-10", "-5", "0", "5"}},
      {0.0, 0.023, {"0", "0.005", "0.010", "0.015", "0.020", "0.025"}},
      {0.0, 1.0e30, {"0", "2.0e+29", "4.0e+29", "6.0e+29", "8.0e+29", "1.0e+30"}},
      {0.0, 0.0, {"0", "0.2", "0.4", "0.6", "0.8", "1.0"}},  // nothing but zeros: the unit interval
      {5.0, 5.0, {"5", "6", "7", "8", "9", "10"}},           // one value: the interval above it
  };
  for (const Case& c : cases) {
    const detail::Ticks ticks = detail::round_ticks(c.lo, c.hi, 6);
    std::vector<std::string> labels;
    for (int i = 0; i < ticks.count(); ++i) labels.push_back(ticks.label(i));
    EXPECT_EQ(labels, c.labels) << c.lo << ".." << c.hi;
    EXPECT_LE(ticks.first, c.lo);
    EXPECT_GE(ticks.last, c.hi);
  }
}

// Volumes in the millions and beyond carry an SI prefix; every label keeps
// to 8 characters and reads back to its tick's value.
TEST(RoundTicks, LabelsKeepToEightCharactersAndReadBackFromTinyToHuge) {
  struct Case {
    double lo, hi;
    std::vector<std::string> labels;
  } cases[] = {
      {0.0, 2.0e8, {"0", "50 M", "100 M", "150 M", "200 M"}},
      {-1.2e8, 3.0e8, {"-200 M", "-100 M", "0", "100 M", "200 M", "300 M"}},
      {0.0, 1.5e6, {"0", "0.5 M", "1.0 M", "1.5 M"}},
      {0.0, 999999.0, {"0", "0.2 M", "0.4 M", "0.6 M", "0.8 M", "1.0 M"}},  // the largest tick's prefix for all
      {0.0, 4.2e12, {"0", "1 T", "2 T", "3 T", "4 T", "5 T"}},
  };
  for (const Case& c : cases) {
    const detail::Ticks ticks = detail::round_ticks(c.lo, c.hi, 6);
    std::vector<std::string> labels;
    for (int i = 0; i < ticks.count(); ++i) labels.push_back(ticks.label(i));
    EXPECT_EQ(labels, c.labels) << c.lo << ".." << c.hi;
  }
  // A sweep over every magnitude, positive and negative: short labels that read back.
  for (int e = -5; e <= 24; ++e) {
    for (const double mantissa : {1.0, 1.7, 4.4, 9.9}) {
      const double hi = mantissa * std::pow(10.0, e);
      // Three lower ends for each upper one: zero, symmetric about zero, and lopsided. With 30
      // exponents and 4 mantissas this makes 360 ranges, with minus signs using up one of the
      // eight characters.
      for (const double lo : {0.0, -hi, -0.37 * hi}) {
        const detail::Ticks ticks = detail::round_ticks(lo, hi, 8);
        for (int i = 0; i < ticks.count(); ++i) {
          const std::string label = ticks.label(i);
          EXPECT_LE(label.size(), 8u) << label << " for " << lo << ".." << hi;
          // The tolerance is relative, a millionth of the tick, so it is as strict at 1e-5 as at
          // 1e24. The added 1e-300 matters at zero alone: a tick labelled "0" has to be zero and
          // not a small remainder of arithmetic.
          EXPECT_NEAR(label_value(label.c_str()), ticks.at(i), 1e-6 * std::fabs(ticks.at(i)) + 1e-300) << label;
        }
      }
    }
  }
}

// ------------------------------------------------------------ the time axis fits the data

// Months are drawn at their middle, so the monthly chart spans the first
// year's start to the last year's end; a total is drawn at its year's tick,
// so the annual chart spans half a year either side.
TEST(TimeAxis, SpansTheYearsDrawnWithRoundYearsInside) {
  // Two lists of expected year ticks, since the charts end differently. For 1990 alone the monthly
  // chart ticks both 1990 and 1991, the start and end of the year, while the annual chart ticks
  // 1990 once.
  struct Case {
    int32_t first, last;
    std::vector<int> monthly, annual;
  } cases[] = {
      {1990, 1990, {1990, 1991}, {1990}},
      {1951,
       2020,
       {1955, 1960, 1965, 1970, 1975, 1980, 1985, 1990, 1995, 2000, 2005, 2010, 2015, 2020},
       {1955, 1960, 1965, 1970, 1975, 1980, 1985, 1990, 1995, 2000, 2005, 2010, 2015, 2020}},
      {1949,
       2030,
       {1950, 1960, 1970, 1980, 1990, 2000, 2010, 2020, 2030},
       {1950, 1960, 1970, 1980, 1990, 2000, 2010, 2020, 2030}},
      {1971,
       1990,
       {1972, 1974, 1976, 1978, 1980, 1982, 1984, 1986, 1988, 1990},
       {1972, 1974, 1976, 1978, 1980, 1982, 1984, 1986, 1988, 1990}},
      {1901, 2050, {1920, 1940, 1960, 1980, 2000, 2020, 2040}, {1920, 1940, 1960, 1980, 2000, 2020, 2040}},
      {1999, 2001, {1999, 2000, 2001, 2002}, {1999, 2000, 2001}},
  };
  const auto ticks_of = [](const pugi::xml_document& doc) {
    std::vector<int> ticks;
    for (const pugi::xpath_node& t : doc.select_nodes("//g[@class='x-axis']/g[@class='tick']/text"))
      ticks.push_back(std::atoi(t.node().text().get()));
    return ticks;
  };
  for (const Case& c : cases) {
    const std::vector<Series> series = sample_series(c.first, c.last, 2, false);
    for (const bool annual : {false, true}) {
      const pugi::xml_document doc =
          parse(annual ? annual_totals_svg(series, "Annual") : monthly_series_svg(series, "Monthly"));
      EXPECT_EQ(ticks_of(doc), annual ? c.annual : c.monthly) << c.first << "-" << c.last;
      const pugi::xml_node area = doc.select_node("//rect[@class='plot-area']").node();
      const double left = area.attribute("x").as_double();
      const double right = left + area.attribute("width").as_double();
      // One year leaves the annual chart a single tick, and axis_from_ticks needs two, so this
      // case is checked in drawing units and skips the rest.
      if (c.first == c.last && annual) {
        // One year: its tick and its total in the middle.
        const double middle = (left + right) / 2;
        EXPECT_NEAR(doc.select_node("//g[@class='x-axis']/g[@class='tick']/line").node().attribute("x1").as_double(),
                    middle, 0.01);
        EXPECT_NEAR(doc.select_node("//g[@class='series']/circle").node().attribute("cx").as_double(), middle, 0.01);
        continue;
      }
      const Axis years = axis_from_ticks(doc, "x-axis", "x1");
      // The left edge is read by carrying the line through the ticks beyond them. For 1951 the
      // first tick is 1955, yet the edge must read 1951.0 on the monthly chart and 1950.5 on the
      // annual one.
      EXPECT_NEAR(years.to_data(left), c.first - (annual ? 0.5 : 0.0), 0.01) << c.first << "-" << c.last;
      // Over two years or less each month is named under its middle.
      std::vector<MonthKey> named;
      for (const pugi::xpath_node& t : doc.select_nodes("//g[@class='x-axis']/g[@class='minor-tick']/text")) {
        const MonthKey key = month_at(years, t.node().attribute("x").as_double());
        EXPECT_STREQ(t.node().text().get(), std::vector<const char*>({"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                                                      "Aug", "Sep", "Oct", "Nov", "Dec"})[key.month]);
        named.push_back(key);
      }
      // The loop above checks nothing when there are no minor ticks, so their number is checked
      // here: 12 for 1990 on the monthly chart, and none for 1999-2001, for longer periods or for
      // annual charts.
      EXPECT_EQ(named.size(), !annual && c.last - c.first < 2 ? (c.last - c.first + 1) * 12u : 0u);
      EXPECT_NEAR(years.to_data(right), c.last + (annual ? 0.5 : 1.0), 0.01) << c.first << "-" << c.last;
    }
  }
}

// ------------------------------------------------------------ blank months

// 1971-1974; 1972 March-May and 1972 December-1973 January left blank (read
// as 0.0), 1974 wholly blank.
Series blank_series() {
  Series s{"blanks.dat", {}, false};
  for (int32_t year = 1971; year <= 1974; ++year) s.years.push_back(make_year(year, 40.0f));
  // The total is reduced before the value is overwritten; in the other order it would subtract 0
  // and still count the month.
  const auto blank = [&](size_t y, int m) {
    s.years[y].blank[m] = true;
    s.years[y].annual -= s.years[y].value[m];
    s.years[y].value[m] = 0.0f;
  };
  // Year 1 is 1972 and month 11 December, which runs on into January 1973, blanked next, so one
  // run of blanks crosses a year's end. Year 3, 1974, is blanked whole, which makes 4 + 1 + 12 =
  // 17 blank months.
  for (const int m : {2, 3, 4, 11}) blank(1, m);
  blank(2, 0);
  for (int m = 0; m < MONTHS; ++m) blank(3, m);
  // Sets the total of the wholly blank year to exactly 0, whatever rounding the twelve
  // subtractions may leave.
  s.years[3].annual = 0.0f;
  return s;
}

TEST(BlankMonths, AreGapsMarkedAlongTheFootNeverADropToZero) {
  const Series series = blank_series();
  const pugi::xml_document doc = parse(monthly_series_svg({&series, 1}, "Blanks"));
  const Axis years = axis_from_ticks(doc, "x-axis", "x1");
  const Axis values = axis_from_ticks(doc, "y-axis", "y1");
  std::set<MonthKey> blank, plotted;
  for (const Year& y : series.years)
    for (int m = 0; m < MONTHS; ++m)
      if (y.blank[m]) blank.insert({y.year, m});
  for (const pugi::xpath_node& line : doc.select_nodes("//g[@class='series']/polyline")) {
    for (const auto& [x, y] : polyline_points(line.node())) {
      plotted.insert(month_at(years, x));
      // With base 40 the values that were written start at 36.5, so a point near zero can come
      // from a blank month alone.
      EXPECT_GT(values.to_data(y), 1.0) << "a point at zero";
    }
  }
  for (const pugi::xpath_node& point : doc.select_nodes("//g[@class='series']/circle"))
    plotted.insert(month_at(years, point.node().attribute("cx").as_double()));
  // 48 months less 17 blanks leaves 31. Taken with the next check, which finds no blank among
  // them, this shows that the written months are all plotted.
  EXPECT_EQ(plotted.size(), 4u * 12u - blank.size());
  for (const MonthKey& key : blank) EXPECT_FALSE(plotted.contains(key)) << key.year << "/" << key.month + 1;
  // The marks cover exactly the blank months, a run of them in one mark with its tooltip.
  std::set<MonthKey> marked;
  std::vector<std::string> tooltips;
  const double plot_bottom = doc.select_node("//rect[@class='plot-area']").node().attribute("y").as_double() +
                             doc.select_node("//rect[@class='plot-area']").node().attribute("height").as_double();
  for (const pugi::xpath_node& node : doc.select_nodes("//g[@class='series']/rect[@class='blank']")) {
    const pugi::xml_node rect = node.node();
    const double x = rect.attribute("x").as_double(), width = rect.attribute("width").as_double();
    // Walks across the mark in steps of a month, starting half a month in, so that rounding cannot
    // push floor() over a month's edge. For March to May 1972 it starts at 1972.2083, finds months
    // 2, 3 and 4, and stops before the right edge at 1972.4167.
    for (double t = years.to_data(x) + 1.0 / 24; t < years.to_data(x + width); t += 1.0 / 12) {
      const int index = static_cast<int>(std::floor((t - 1900.0) * 12.0));
      marked.insert({1900 + index / 12, index % 12});
    }
    EXPECT_LE(rect.attribute("y").as_double() + rect.attribute("height").as_double(), plot_bottom);
    tooltips.push_back(rect.child("title").text().get());
  }
  EXPECT_EQ(marked, blank);
  // Three marks for 17 months: a run is joined across the end of 1972, and 1974 becomes a single
  // mark.
  EXPECT_EQ(tooltips, (std::vector<std::string>{"Mar 1972 \u2013 May 1972: blank", "Dec 1972 \u2013 Jan 1973: blank",
                                                "Jan 1974 \u2013 Dec 1974: blank"}));
  // The legend says what the marks are.
  EXPECT_TRUE(doc.select_node("//g[@class='legend-entry'][rect[@class='blank']]"));
}

TEST(BlankMonths, AnAnnualTotalCountingBlanksIsHollowAndSaysSo) {
  const Series series = blank_series();
  const pugi::xml_document doc = parse(annual_totals_svg({&series, 1}, "Blanks"));
  const Axis years = axis_from_ticks(doc, "x-axis", "x1");
  const Axis values = axis_from_ticks(doc, "y-axis", "y1");
  std::map<int32_t, std::string> partial;
  for (const pugi::xpath_node& node : doc.select_nodes("//g[@class='series']/circle[@class='point partial']")) {
    const int32_t year = static_cast<int32_t>(std::lround(years.to_data(node.node().attribute("cx").as_double())));
    partial[year] = node.node().child("title").text().get();
    // The subtraction works as an index because the fixture's years follow one another without a
    // gap from 1971.
    const float expected = series.years[static_cast<size_t>(year - 1971)].annual;
    EXPECT_NEAR(values.to_data(node.node().attribute("cy").as_double()), expected,
                0.006 * values.units_per_drawing_unit);
  }
  EXPECT_EQ(partial, (std::map<int32_t, std::string>{{1972, "1972: 4 blank months counted as 0"},
                                                     {1973, "1973: 1 blank month counted as 0"},
                                                     {1974, "1974: 12 blank months counted as 0"}}));
  // The comparison is with the whole class attribute, so "point partial" does not match "point".
  // One plain point remains, the year without blanks.
  EXPECT_EQ(doc.select_nodes("//g[@class='series']/circle[@class='point']").size(), 1u);  // 1971
  EXPECT_TRUE(doc.select_node("//g[@class='legend-entry'][circle[@class='partial']]"));
}

// A month of the combination is to be blank when none of the inputs that hold its year wrote a
// value for it. An input lacking the year has no say, as with 1972 here, where the first input
// alone decides.
TEST(BlankMonths, TheCombinationIsBlankWhereNoInputWroteAValue) {
  Series a{"a.dat", {make_year(1971, 1.0f), make_year(1972, 1.0f)}, false};
  Series b{"b.dat", {make_year(1971, 2.0f)}, false};
  a.years[0].blank[0] = b.years[0].blank[0] = true;  // 1971 Jan: blank in both
  a.years[0].blank[1] = true;                        // 1971 Feb: written in b
  a.years[1].blank[5] = true;                        // 1972 Jun: b lacks the year
  Series combination{"combination", {make_year(1971, 3.0f), make_year(1972, 1.0f), make_year(1975, 0.0f)}, true};
  combination.years[2].blank[3] = true;  // a year no input holds is left as it is
  // The array copies both inputs, so their blank flags have to be set before this line to count.
  const Series inputs[] = {a, b};
  mark_blank_months(combination, inputs);
  std::set<MonthKey> blank;
  for (const Year& y : combination.years)
    for (int m = 0; m < MONTHS; ++m)
      if (y.blank[m]) blank.insert({y.year, m});
  EXPECT_EQ(blank, (std::set<MonthKey>{{1971, 0}, {1972, 5}, {1975, 3}}));
}

// ------------------------------------------------------------ options

TEST(ChartOptions, PeriodMinimumAndValueLabelShapeTheAxes) {
  std::vector<Series> series = sample_series(1951, 2020, 2, false);
  ChartOptions options;
  options.title = "Window";
  options.value_label = "Flow (m\u00b3/s)";
  options.first_year = 1961;
  options.last_year = 1990;
  // A minimum that cuts the axis off above zero. Without it the value axis reaches down to zero,
  // as the annual totals test shows.
  options.value_min = 30.0;
  for (const bool annual : {false, true}) {
    const pugi::xml_document doc =
        parse(annual ? annual_totals_svg(series, options) : monthly_series_svg(series, options));
    const Axis years = axis_from_ticks(doc, "x-axis", "x1");
    const Axis values = axis_from_ticks(doc, "y-axis", "y1");
    const pugi::xml_node area = doc.select_node("//rect[@class='plot-area']").node();
    const double left = area.attribute("x").as_double(), width = area.attribute("width").as_double();
    const double top = area.attribute("y").as_double(), bottom = top + area.attribute("height").as_double();
    // Carries on from the ticks to the plot's edges: the monthly chart runs from the start of 1961
    // to the end of 1990, and the annual chart has half a year to spare on both sides.
    EXPECT_NEAR(years.to_data(left), annual ? 1960.5 : 1961.0, 0.01);
    EXPECT_NEAR(years.to_data(left + width), annual ? 1990.5 : 1991.0, 0.01);
    EXPECT_NEAR(values.to_data(bottom), 30.0, 0.01 * values.units_per_drawing_unit) << "the axis starts at the minimum";
    EXPECT_GE(values.first, 30.0) << "no tick below the minimum";
    EXPECT_STREQ(doc.select_node("//g[@class='y-axis']/text[@class='axis-label']").node().text().get(),
                 "Flow (m\u00b3/s)");
    // Only the period's years are drawn, and lines below the minimum are cut at the plot's edge.
    for (const pugi::xpath_node& line : doc.select_nodes("//g[starts-with(@class,'series')]/polyline")) {
      for (const auto& [x, y] : polyline_points(line.node())) {
        EXPECT_GE(years.to_data(x), 1961.0);
        EXPECT_LT(years.to_data(x), annual ? 1990.5 : 1991.0);
      }
    }
    const std::string clip = doc.select_node("//g[@clip-path]").node().attribute("clip-path").value();
    ASSERT_EQ(clip.rfind("url(#", 0), 0u);
    // Strips the five characters "url(#" and the closing bracket, six in all: "url(#ab)" has 8
    // characters, so substr(5, 2) leaves "ab". The rectangle of that clip path must match the plot
    // area from top to foot, which is what cuts off lines running below the minimum.
    const pugi::xml_node clip_rect =
        doc.select_node(("//clipPath[@id='" + clip.substr(5, clip.size() - 6) + "']/rect").c_str()).node();
    EXPECT_EQ(clip_rect.attribute("y").as_double(), top);
    EXPECT_EQ(clip_rect.attribute("height").as_double(), bottom - top);
    EXPECT_EQ(doc.select_nodes("//g[@clip-path]/g[starts-with(@class,'series')]").size(), 2u);
  }
  // The heat map: a row for each year of the period, the scale from the minimum.
  options.first_year = 1985;
  options.last_year = 2025;  // past the data: rows without a record
  const pugi::xml_document heat = parse(heat_map_svg(series[0], options));
  // The period 1985-2025 has 41 rows. The data end in 2020, so 36 years have cells and 2021-2025
  // are five absent rows, one rectangle each.
  EXPECT_EQ(heat.select_nodes("//g[@class='cells']/rect[@class='absent']").size(), 5u);
  EXPECT_EQ(heat.select_nodes("//g[@class='cells']/rect[starts-with(@class,'cell')]").size(), 36u * 12u);
  const Axis scale = axis_from_ticks(heat, "scale-ticks", "y1");
  const pugi::xml_node bar = heat.select_node("//rect[@class='scale-bar']").node();
  EXPECT_NEAR(scale.to_data(bar.attribute("y").as_double() + bar.attribute("height").as_double()), 30.0,
              0.01 * scale.units_per_drawing_unit);
  EXPECT_GE(scale.first, 30.0);
}

// Over 30 years the monthly chart draws faint monthly lines under a
// 12-month centred mean; each point of the mean is the mean of its window.
TEST(ChartOptions, ManyYearsOfMonthsGetACentredMeanOverFaintLines) {
  // 30 and 31 years lie on either side of the automatic switch. The other two cases show that an
  // explicit form overrides it, with plain lines at 70 years and a mean at 3.
  for (const auto& [years_drawn, form, smoothed] :
       {std::tuple{30, MonthlyForm::automatic, false}, std::tuple{31, MonthlyForm::automatic, true},
        std::tuple{70, MonthlyForm::lines, false}, std::tuple{3, MonthlyForm::smoothed, true}}) {
    std::vector<Series> series = sample_series(1951, 1951 + years_drawn - 1, 2, false);
    series[0].years[1].blank[4] = true;  // 1952 May: the windows that hold it have no mean
    series[0].years[1].value[4] = 0.0f;
    ChartOptions options;
    options.monthly = form;
    const pugi::xml_document doc = parse(monthly_series_svg(series, options));
    // The exact class "series" leaves out a group classed "series combined", so the means read
    // here can be compared with series[0].
    const pugi::xpath_node_set means = doc.select_nodes("//g[@class='series']/polyline[@class='smoothed']");
    EXPECT_EQ(!means.empty(), smoothed) << years_drawn;
    if (!smoothed) continue;
    EXPECT_EQ(doc.select_node("//g[@class='series']/polyline[@class='values']")
                  .node()
                  .attribute("stroke-opacity")
                  .as_double(),
              0.35);
    const Axis years = axis_from_ticks(doc, "x-axis", "x1");
    const Axis values = axis_from_ticks(doc, "y-axis", "y1");
    std::map<MonthKey, double> monthly;
    for (const Year& y : series[0].years)
      for (int m = 0; m < MONTHS; ++m)
        if (!y.blank[m]) monthly[{y.year, m}] = y.value[m];
    size_t points = 0;
    for (const pugi::xpath_node& line : means) {
      for (const auto& [x, y] : polyline_points(line.node())) {
        const MonthKey key = month_at(years, x);
        double sum = 0.0;
        // Thirteen months enter, with the outer two at half weight, so the weights add up to 12
        // and the mean is centred on its month. For July 1960 these are January 1960 and January
        // 1961, so each calendar month counts once in total.
        for (int k = -6; k <= 6; ++k) {
          // Months are counted from year 0 so that stepping back or forward crosses a year's end
          // by plain arithmetic; the division and remainder give the year and month back.
          const int index = key.year * 12 + key.month + k;
          const MonthKey at{index / 12, index % 12};
          ASSERT_TRUE(monthly.contains(at)) << "a mean over a blank or past the ends";
          sum += monthly[at] * (std::abs(k) == 6 ? 0.5 : 1.0);
        }
        EXPECT_NEAR(values.to_data(y), sum / 12, 0.006 * values.units_per_drawing_unit);
        ++points;
      }
    }
    // Every month with a whole window: all but the six at each end and the 13 around the blank.
    EXPECT_EQ(points, static_cast<size_t>(years_drawn * 12 - 12 - 13)) << years_drawn;
  }
}

// ------------------------------------------------------------ text

TEST(MarkupText, AnyBytesBecomeWellFormedText) {
  struct Case {
    // Bytes that do not form valid UTF-8 become U+FFFD one by one, so the two-byte overlong form
    // gives two and the three-byte surrogate three. The tab and the control byte are replaced as
    // well. Some literals are split because a hexadecimal escape would swallow a following letter
    // such as b.
    std::string bytes, text;
  } cases[] = {
      {"plain.dat", "plain.dat"},
      {"a<b>&\"'c", "a&lt;b&gt;&amp;&quot;&#39;c"},
      {"d\xC3\xA9"
       "bit \xE2\x82\xAC",
       "d\xC3\xA9"
       "bit \xE2\x82\xAC"},                        // UTF-8 kept
      {"\xFFx\xC3", "\xEF\xBF\xBDx\xEF\xBF\xBD"},  // stray and cut-short bytes
      {"\xC0\xAF \xED\xA0\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong, surrogate
      {"tab\there\x01",
       "tab\xEF\xBF\xBD"
       "here\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markup_text(c.bytes), c.text) << c.bytes;
    const std::vector<Series> series = {Series{c.bytes, {make_year(1990, 1.0f)}, false}};
    // The same bytes go through a whole chart as series name and title, so the parser confirms
    // that markup_text's result is accepted in place.
    const pugi::xml_document doc = parse(monthly_series_svg(series, c.bytes));
    EXPECT_TRUE(doc.child("svg")) << c.bytes;
  }
}

// ------------------------------------------------------------ statistics charts

// An axis read off the ticks inside `root`: linear, or logarithmic (a log
// axis maps the ticks' logarithms linearly). Values back from positions.
struct ReadAxis {
  bool log = false;
  double offset = 0.0, scale = 1.0;
  std::vector<std::pair<double, std::string>> ticks;  // position, label
  double to_data(double position) const {
    // Positions are linear in t, which is the value itself or its base-10 logarithm. With ticks
    // "1" at 300 and "100" at 100, the scale is -100 per decade and the offset 300, so position
    // 200 gives t = 1 and the value 10.
    const double t = (position - offset) / scale;
    return log ? std::pow(10.0, t) : t;
  }
};

ReadAxis read_axis(const pugi::xml_node& root, const char* axis_class, const char* coordinate, bool log) {
  ReadAxis axis;
  axis.log = log;
  // The leading dot keeps the search below the given node, so one panel's axis can be read where
  // several panels carry axes of the same class.
  const std::string path = std::string(".//g[@class='") + axis_class + "']/g[@class='tick']";
  for (const pugi::xpath_node& tick : root.select_nodes(path.c_str()))
    axis.ticks.emplace_back(tick.node().child("line").attribute(coordinate).as_double(),
                            tick.node().child("text").text().get());
  EXPECT_GE(axis.ticks.size(), 2u) << axis_class;
  if (axis.ticks.size() < 2) return axis;
  // Works from the label's text rather than a known value, so the labels themselves are tested. On
  // a logarithmic axis the labels must be positive for the logarithm to exist.
  const auto data = [&](const std::string& label) {
    const double v = label_value(label.c_str());
    return log ? std::log10(v) : v;
  };
  const double v0 = data(axis.ticks.front().second), v1 = data(axis.ticks.back().second);
  axis.scale = (axis.ticks.back().first - axis.ticks.front().first) / (v1 - v0);
  axis.offset = axis.ticks.front().first - v0 * axis.scale;
  for (const auto& [position, label] : axis.ticks)
    EXPECT_NEAR((position - axis.offset) / axis.scale, data(label), 0.01 / std::fabs(axis.scale)) << label;
  return axis;
}

// Coordinates have two decimals: a point and the ticks the axis is read
// from are each within half a hundredth of a drawing unit, which a point
// beyond the ticks (the ends of a logarithmic axis) carries about three
// times over; as data units at `value`.
double resolution(const ReadAxis& axis, double value) {
  // Three times 0.005 with a little to spare, divided by the scale to give data units, or decades
  // on a logarithmic axis. At 100 drawing units a decade that is 0.00016 decades, which at the
  // value 100 is 100 * (10^0.00016 - 1), about 0.037.
  const double units = 0.016 / std::fabs(axis.scale);
  return axis.log ? value * (std::pow(10.0, units) - 1.0) : units;
}

TEST(DurationCurves, EveryPointMapsBackOnLinearAndLogarithmicAxes) {
  const std::vector<Curve> curves = {
      {"gauged.dat", {{100.0 / 6, 420.5}, {200.0 / 6, 88.25}, {50.0, 3.5}, {400.0 / 6, 0.75}, {500.0 / 6, 0.125}}},
      // A value at zero and a negative one: on the log axis left out, counted, and the line broken there.
      {"abstraction.dat", {{25.0, 12.0}, {50.0, 0.0}, {75.0, -2.0}, {80.0, 0.5}, {90.0, 0.25}}},
  };
  for (const bool log : {false, true}) {
    ChartOptions options;
    options.title = "Duration";
    options.log_values = log;
    const pugi::xml_document doc = parse(duration_curves_svg(curves, options));
    const ReadAxis values = read_axis(doc, "y-axis", "y1", log);
    const ReadAxis across = read_axis(doc, "x-axis", "x1", false);
    EXPECT_EQ(across.ticks.front().second, "0");
    EXPECT_EQ(across.ticks.back().second, "100");
    if (log) {
      // Whole decades inside the round values around the values (0.1 to 500).
      EXPECT_EQ(values.ticks.front().second, "0.1");
      EXPECT_EQ(values.ticks.back().second, "100");
    }
    const pugi::xpath_node_set groups = doc.select_nodes("//g[@class='series curve']");
    ASSERT_EQ(groups.size(), 2u);
    for (size_t i = 0; i < curves.size(); ++i) {
      EXPECT_EQ(groups[i].node().child("title").text().get(), curves[i].name);
      // One list of points for each polyline, in drawing order, so that where a line breaks is
      // compared as well as where its points lie.
      std::vector<std::vector<CurvePoint>> runs;
      for (const pugi::xml_node polyline : groups[i].node().children("polyline")) {
        runs.emplace_back();
        for (const auto& [x, y] : polyline_points(polyline))
          runs.back().push_back({across.to_data(x), values.to_data(y)});
      }
      std::vector<std::vector<CurvePoint>> expected;
      if (i == 0 || !log) {
        // Nothing is left out on the linear axis, nor from the first curve, whose values are
        // positive throughout; both are a single unbroken line.
        expected = {curves[i].points};
      } else {
        // The second curve keeps 12.0, loses 0.0 and -2.0, and resumes with 0.5 and 0.25. A line
        // needs two points, so the remaining 12.0 has to appear as a circle or it would vanish
        // from the drawing.
        expected = {{curves[i].points[3], curves[i].points[4]}};  // 12.0 alone is a point, not a line
        const pugi::xml_node lone = groups[i].node().child("circle");
        ASSERT_TRUE(lone);
        EXPECT_NEAR(across.to_data(lone.attribute("cx").as_double()), 25.0, resolution(across, 25.0));
        EXPECT_NEAR(values.to_data(lone.attribute("cy").as_double()), 12.0, resolution(values, 12.0));
      }
      ASSERT_EQ(runs.size(), expected.size()) << curves[i].name << (log ? " log" : " linear");
      for (size_t r = 0; r < runs.size(); ++r) {
        ASSERT_EQ(runs[r].size(), expected[r].size());
        for (size_t k = 0; k < runs[r].size(); ++k) {
          EXPECT_NEAR(runs[r][k].x, expected[r][k].x, resolution(across, expected[r][k].x));
          EXPECT_NEAR(runs[r][k].y, expected[r][k].y, resolution(values, expected[r][k].y))
              << curves[i].name << " point " << k << (log ? " log" : " linear");
        }
      }
    }
    std::string legend;
    for (const pugi::xpath_node& text : doc.select_nodes("//g[@class='legend']//text"))
      legend += std::string(text.node().text().get()) + "|";
    EXPECT_EQ(legend, log ? "gauged.dat|abstraction.dat|2 values at or below zero, not drawn on the logarithmic axis|"
                          : "gauged.dat|abstraction.dat|");
  }
}

TEST(DurationCurves, LogarithmicTicksFollowTheSpanAndTheMinimum) {
  // Returns the value axis' tick labels in one string, so each case below checks values, format,
  // order and number together.
  const auto labels = [](std::vector<CurvePoint> points, std::optional<double> minimum) {
    ChartOptions options;
    options.log_values = true;
    options.value_min = minimum;
    const pugi::xml_document doc = parse(duration_curves_svg(std::vector<Curve>{{"a", std::move(points)}}, options));
    std::string all;
    for (const pugi::xpath_node& text : doc.select_nodes("//g[@class='y-axis']/g[@class='tick']/text"))
      all += std::string(text.node().text().get()) + " ";
    return all;
  };
  // From the round value below the values to the one above: over three
  // decades or less ticked at 1, 2 and 5; over many at every few decades.
  EXPECT_EQ(labels({{10, 3.0}, {90, 40.0}}, std::nullopt), "2 5 10 20 50 ");
  // 3 goes down to 2 and 1800 up to 2000, exactly three decades, the widest span that still gets
  // the 1, 2, 5 ticks.
  EXPECT_EQ(labels({{10, 3.0}, {90, 1800.0}}, std::nullopt), "2 5 10 20 50 100 200 500 1000 2000 ");
  // About eleven decades, ticked at every second one: the exponents -4, -2, 0, 2, 4 and 6.
  EXPECT_EQ(labels({{10, 2e-5}, {90, 3e6}}, std::nullopt), "0.0001 0.01 1 100 10000 1e+06 ");
  // A single value still yields an axis with two ends, as 7 lies between 5 and 10.
  EXPECT_EQ(labels({{10, 7.0}, {90, 7.0}}, std::nullopt), "5 10 ");
  // A positive minimum starts the axis; one at or below zero counts as none.
  EXPECT_EQ(labels({{10, 3.0}, {90, 40.0}}, 2.5), "5 10 20 50 ");
  EXPECT_EQ(labels({{10, 3.0}, {90, 40.0}}, -1.0), "2 5 10 20 50 ");
  // Nothing positive to draw: one decade, and the chart says so.
  EXPECT_EQ(labels({{10, 0.0}, {90, -4.0}}, std::nullopt), "1 2 5 10 ");
}

// n is the number of values behind the figures. The tests treat a position with n of 0, as in a
// default Bands{}, as a gap, so n has to be above zero for a band to be expected.
Bands make_bands(uint64_t n, double p5, double p25, double p50, double p75, double p95) {
  Bands b;
  b.n = n;
  b.p5 = p5, b.p25 = p25, b.p50 = p50, b.p75 = p75, b.p95 = p95;
  return b;
}

// The positions (x in data units) and figures of the band polygons and
// median lines in `root`, each run as drawn.
struct DrawnBands {
  std::vector<std::vector<std::pair<double, double>>> outer, inner, median;  // (x, value)
};

DrawnBands drawn_bands(const pugi::xml_node& root, const std::function<double(double)>& x_of, const ReadAxis& values) {
  DrawnBands drawn;
  // Each matching element starts a new list, so a band broken by a gap arrives as several runs.
  // x_of lets the caller choose the units: months within a panel, or years along a time axis.
  const auto read = [&](const char* path, auto& into) {
    for (const pugi::xpath_node& node : root.select_nodes(path)) {
      into.emplace_back();
      for (const auto& [x, y] : polyline_points(node.node())) into.back().emplace_back(x_of(x), values.to_data(y));
    }
  };
  read(".//polygon[@class='band-5-95']", drawn.outer);
  read(".//polygon[@class='band-25-75']", drawn.inner);
  read(".//polyline[@class='median']", drawn.median);
  return drawn;
}

// A band polygon runs forward along its lower figure and back along its upper.
void expect_band(const std::vector<std::pair<double, double>>& polygon,
                 const std::vector<std::pair<double, Bands>>& run, double Bands::*lower, double Bands::*upper,
                 const ReadAxis& values, double x_tolerance) {
  // The point at k on the way out and the one at size - 1 - k on the way back share an x: in a run
  // of 5, point 0 pairs with point 9. The size is asserted first so that neither index can leave
  // the polygon. The member pointers let one check serve both bands.
  ASSERT_EQ(polygon.size(), 2 * run.size());
  for (size_t k = 0; k < run.size(); ++k) {
    const auto& [x, b] = run[k];
    const auto& low = polygon[k];
    const auto& high = polygon[polygon.size() - 1 - k];
    EXPECT_NEAR(low.first, x, x_tolerance);
    EXPECT_NEAR(high.first, x, x_tolerance);
    EXPECT_NEAR(low.second, b.*lower, resolution(values, b.*lower)) << "at " << x;
    EXPECT_NEAR(high.second, b.*upper, resolution(values, b.*upper)) << "at " << x;
  }
}

TEST(Regime, EachMonthsMedianAndBandsMapBackAndAMonthWithoutValuesIsAGap) {
  Regime first{"inflow.dat", {}};
  Regime second{"tributary & <b>.dat", {}};
  for (int m = 0; m < MONTHS; ++m) {
    // A curve in m that rises from 10 in January to 28 in July and falls to 15.5 in December, so
    // most neighbouring months differ and a shifted month shows.
    const double base = 10.0 + 6.0 * m - 0.5 * m * m;
    first.month[m] = make_bands(30, base - 4, base - 1.5, base, base + 2.25, base + 7);
    second.month[m] = make_bands(12, base / 4 - 1, base / 4, base / 4 + 0.5, base / 4 + 1, base / 4 + 3);
  }
  first.month[6] = Bands{};  // no value in July: a gap
  const std::vector<Regime> regimes = {first, second};
  ChartOptions options;
  options.title = "Regimes";
  const pugi::xml_document doc = parse(regime_svg(regimes, options));
  const pugi::xpath_node_set panels = doc.select_nodes("//g[@class='panel']");
  ASSERT_EQ(panels.size(), 2u);
  std::vector<std::string> tick_labels;
  for (size_t k = 0; k < regimes.size(); ++k) {
    const pugi::xml_node panel = panels[k].node();
    EXPECT_EQ(panel.child("text").text().get(), regimes[k].name);
    const ReadAxis values = read_axis(panel, "y-axis", "y1", false);
    std::vector<std::string> labels;
    for (const auto& tick : values.ticks) labels.push_back(tick.second);
    if (k == 0) tick_labels = labels;
    // The second regime's figures are about a quarter of the first's, so an axis fitted to its own
    // panel would have other labels.
    EXPECT_EQ(labels, tick_labels) << "the panels share one value axis";
    // The month ticks, January to December, at the months' middles.
    std::vector<double> months;
    for (const pugi::xpath_node& tick : panel.select_nodes(".//g[@class='x-axis']/g[@class='tick']"))
      months.push_back(tick.node().child("line").attribute("x1").as_double());
    ASSERT_EQ(months.size(), 12u);
    EXPECT_STREQ(panel.select_node(".//g[@class='x-axis']/g[@class='tick']/text").node().text().get(), "Jan");
    const double width = months[1] - months[0];
    const auto month_of = [&](double x) { return (x - months[0]) / width; };  // 0 for January
    // Starts with one empty run, and each gap opens another. This gives the right number because
    // the gap in July lies between months that have values; at either end of the year it would
    // leave an empty run.
    std::vector<std::vector<std::pair<double, Bands>>> runs(1);
    for (int m = 0; m < MONTHS; ++m) {
      if (regimes[k].month[m].n == 0) {
        runs.emplace_back();
        continue;
      }
      runs.back().emplace_back(m, regimes[k].month[m]);
    }
    const DrawnBands drawn = drawn_bands(panel, month_of, values);
    ASSERT_EQ(drawn.outer.size(), runs.size()) << regimes[k].name;
    ASSERT_EQ(drawn.inner.size(), runs.size());
    ASSERT_EQ(drawn.median.size(), runs.size());
    for (size_t r = 0; r < runs.size(); ++r) {
      expect_band(drawn.outer[r], runs[r], &Bands::p5, &Bands::p95, values, 0.01);
      expect_band(drawn.inner[r], runs[r], &Bands::p25, &Bands::p75, values, 0.01);
      ASSERT_EQ(drawn.median[r].size(), runs[r].size());
      for (size_t i = 0; i < runs[r].size(); ++i)
        EXPECT_NEAR(drawn.median[r][i].second, runs[r][i].second.p50, resolution(values, runs[r][i].second.p50));
    }
  }
  // One regime with nothing in it says so.
  const pugi::xml_document empty = parse(regime_svg(std::vector<Regime>{Regime{"empty.dat", {}}}, options));
  EXPECT_STREQ(empty.select_node("//text[@class='no-data']").node().text().get(), "No values to plot");
  EXPECT_TRUE(empty.select_nodes("//polygon").empty());
}

TEST(Regime, OnALogarithmicAxisABandBelowZeroRunsToTheFootAndAMedianBelowZeroIsAGap) {
  Regime regime{"abstraction.dat", {}};
  for (int m = 0; m < MONTHS; ++m) regime.month[m] = make_bands(20, 2.0, 5.0, 10.0 + m, 40.0, 300.0);
  regime.month[3] = make_bands(20, -4.0, 0.0, 3.0, 8.0, 30.0);  // the lower figures at and below zero
  // The upper figures are positive, yet with the median at zero the whole month is left out and
  // the bands break here too. Its 1.5 still counts when the axis is chosen, as the first tick
  // below shows.
  regime.month[8] = make_bands(20, -9.0, -2.0, 0.0, 1.5, 6.0);  // the median at zero: a gap
  ChartOptions options;
  options.log_values = true;
  const pugi::xml_document doc = parse(regime_svg(std::span(&regime, 1), options));
  const ReadAxis values = read_axis(doc, "y-axis", "y1", true);
  EXPECT_EQ(values.ticks.front().second, "1");  // September's 1.5, the lowest figure above zero
  EXPECT_EQ(values.ticks.back().second, "500");
  const pugi::xml_node area = doc.select_node("//rect[@class='plot-area']").node();
  const double foot = area.attribute("y").as_double() + area.attribute("height").as_double();
  const pugi::xpath_node_set outer = doc.select_nodes("//polygon[@class='band-5-95']");
  const pugi::xpath_node_set inner = doc.select_nodes("//polygon[@class='band-25-75']");
  // January to August form one run of 8 months and October to December the other.
  ASSERT_EQ(outer.size(), 2u) << "September breaks the band";
  ASSERT_EQ(inner.size(), 2u);
  // April (the fourth point of the first run) reaches the foot in both bands; March does not.
  for (const pugi::xpath_node_set* band : {&outer, &inner}) {
    const auto points = polyline_points((*band)[0].node());
    // Eight months out and eight back. The lower edge comes first, so index 3 is April's lower
    // figure and index 2 March's.
    ASSERT_EQ(points.size(), 16u);
    // Zero and negative figures have no place on a logarithmic axis, so the band's lower edge is
    // put exactly on the plot's foot; the comparison therefore allows no more than floating-point
    // rounding.
    EXPECT_DOUBLE_EQ(points[3].second, foot);
    EXPECT_LT(points[2].second, foot);
  }
  const auto median = polyline_points(doc.select_node("//polyline[@class='median']").node());
  ASSERT_EQ(median.size(), 8u);
  EXPECT_NEAR(values.to_data(median[3].second), 3.0, resolution(values, 3.0));
}

TEST(Envelope, BandsMapBackToTheirMonthOrYearAndAPositionWithoutFilesIsAGap) {
  for (const bool yearly : {false, true}) {
    Envelope envelope;
    envelope.yearly = yearly;
    envelope.first_year = 1961;
    envelope.series = 1000;
    const size_t positions = yearly ? 40 : 40 * MONTHS;
    for (size_t i = 0; i < positions; ++i) {
      const double v = 50.0 + 30.0 * std::sin(static_cast<double>(i) / 5.0);
      // Where the index leaves 3 when divided by 7, two of the 1000 files hold no value. Some of
      // these positions fall inside the period, such as 1971 in the yearly case, and they call for
      // the last legend entry checked below.
      envelope.bands.push_back(make_bands(i % 7 == 3 ? 998 : 1000, v - 20, v - 6, v, v + 5.5, v + 25));
    }
    envelope.bands[17] = Bands{};  // no file holds it
    ChartOptions options;
    options.title = "Envelope";
    options.first_year = 1965;  // the period: its years alone, the axis spanning them
    options.last_year = 1990;
    const pugi::xml_document doc = parse(envelope_svg(envelope, options));
    const ReadAxis values = read_axis(doc, "y-axis", "y1", false);
    const ReadAxis years = read_axis(doc, "x-axis", "x1", false);
    std::vector<std::vector<std::pair<double, Bands>>> runs(1);
    for (size_t i = 0; i < positions; ++i) {
      // A year's figure sits on its tick and a month's in the middle of the month, as in the other
      // charts. Position 17 is 1978 in the yearly case and 1961 + 17.5 / 12 = 1962.46 in the
      // monthly one.
      const double year = yearly ? 1961.0 + i : 1961.0 + (i + 0.5) / MONTHS;
      // The upper limit is the end of 1990, so December 1990, drawn at about 1990.96, belongs to
      // the period.
      if (year < 1965 || year >= 1991) continue;
      if (envelope.bands[i].n == 0) {
        runs.emplace_back();
        continue;
      }
      runs.back().emplace_back(year, envelope.bands[i]);
    }
    // Position 17 is 1978 per year, a gap; per month it is in 1962, before the period.
    ASSERT_EQ(runs.size(), yearly ? 2u : 1u);
    const DrawnBands drawn = drawn_bands(
        doc, [&](double x) { return years.to_data(x); }, values);
    ASSERT_EQ(drawn.outer.size(), runs.size()) << (yearly ? "yearly" : "monthly");
    for (size_t r = 0; r < runs.size(); ++r) {
      // The time axis is linear, so the second argument of resolution does not affect the result
      // and 0 will do.
      expect_band(drawn.outer[r], runs[r], &Bands::p5, &Bands::p95, values, resolution(years, 0));
      expect_band(drawn.inner[r], runs[r], &Bands::p25, &Bands::p75, values, resolution(years, 0));
      ASSERT_EQ(drawn.median[r].size(), runs[r].size());
    }
    // The time axis spans the period: months from its start to its end, years half a year beyond.
    const pugi::xml_node area = doc.select_node("//rect[@class='plot-area']").node();
    const double left = area.attribute("x").as_double();
    const double right = left + area.attribute("width").as_double();
    EXPECT_NEAR(years.to_data(left), yearly ? 1964.5 : 1965.0, resolution(years, 0));
    EXPECT_NEAR(years.to_data(right), yearly ? 1990.5 : 1991.0, resolution(years, 0));
    // The legend counts the files, and says where fewer hold a value.
    std::string legend;
    for (const pugi::xpath_node& text : doc.select_nodes("//g[@class='legend']//text"))
      legend += std::string(text.node().text().get()) + "|";
    EXPECT_EQ(legend,
              "median of the 1000 files|25\u201375 per cent of the 1000 files|5\u201395 per cent of the 1000 files|"
              "where some files hold no value, the figures of those that do|");
  }
}

}  // namespace
}  // namespace chart
