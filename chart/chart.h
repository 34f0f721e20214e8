// Charts of monthly flow series as self-contained SVG documents: the monthly
// series of several files, their annual totals, and a year-by-month heat map
// of one series. A chart sees only series of numbers, never a file layout;
// the front ends fill the series from the core library.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chart {

inline constexpr int MONTHS = 12;

// One year of a series. Month m (1..12) is element m-1.
struct Year {
  int32_t year = 0;
  float value[MONTHS] = {};
  char flag[MONTHS] = {};    // the flag carried for the month: ' ', '+', '#' or '*'
  bool blank[MONTHS] = {};   // no value was written for the month (it counts as 0.0)
  bool zeroed[MONTHS] = {};  // a negative result that was set to 0.0
  float annual = 0.0f;       // the annual total as the combination computes it
};

// One series: a data file, a file's contribution, or the combination.
struct Series {
  std::string name;         // shown in the legend; any bytes
  std::vector<Year> years;  // ascending, each year once; a year not listed is a gap
  bool combined = false;    // drawn dark and heavier, above the other series
};

// Each function returns a whole SVG document (UTF-8, one root <svg> with a
// viewBox, no script, no external reference) with `title` as its title and
// axis labels. Values that are not finite are not plotted (a gap in a line,
// a cell of their own in the heat map). The round ticks of a line chart's
// value axis cover every plotted value and zero; those of the heat map's
// colour scale cover every value drawn on it. With no value to plot the
// chart says so.

// One line per series over the months, broken where a year is missing;
// flagged and zeroed months are marked, one marker per flag.
std::string monthly_series_svg(std::span<const Series> series, std::string_view title);

// One line of annual totals per series, a marker at each year, broken where
// a year is missing.
std::string annual_totals_svg(std::span<const Series> series, std::string_view title);

// Rows are years, columns months; a colour scale with its legend. Blank
// fields, zeroed months, values that are not finite and years without a
// record each look different from every value.
std::string heat_map_svg(const Series& series, std::string_view title);

// `bytes` as text for XML or HTML content and attribute values: markup
// characters escaped, bytes that are not well-formed UTF-8 and control
// characters shown as U+FFFD.
std::string markup_text(std::string_view bytes);

}  // namespace chart
