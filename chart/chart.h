// Charts of monthly flow series as self-contained SVG documents: the monthly
// series of several files, their annual totals, and a year-by-month heat map
// of one series. A chart sees only series of numbers, never a file layout;
// the front ends fill the series from the core library.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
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

// The form of a monthly chart. Seventy years of months as plain lines read
// as a barcode; a 12-month centred mean (weights 1/24, 1/12 x 11, 1/24 over
// 13 months) drawn over faint monthly lines removes the seasonal cycle and
// shows what changes from year to year, while the faint lines keep the
// extremes in view. One panel per file was the other way, but with several
// files it leaves each panel too short to read, and it parts the combination
// from its inputs.
enum class MonthlyForm {
  automatic,  // smoothed when more than SMOOTHED_FROM years are drawn, else lines
  lines,      // one line of monthly values per series
  smoothed,   // faint monthly lines under a 12-month centred mean per series
};
inline constexpr int SMOOTHED_FROM = 30;

// How a chart is drawn. The defaults draw every year the series hold.
struct ChartOptions {
  std::string title;        // any bytes: drawn shortened to fit, kept whole as the document's <title>
  std::string value_label;  // the value axis's name, units included; empty: after the kind
  // The period drawn, both years included: the time axis spans it (the heat
  // map has a row for each of its years) and years outside are left out. 0:
  // from the first, or to the last, year a series holds.
  int32_t first_year = 0;
  int32_t last_year = 0;
  // The lowest value of the value axis (of the colour scale in the heat map),
  // in place of the lowest value drawn or zero. Lines below it are cut off at
  // the plot's edge; heat map cells below it take the scale's lowest colour.
  // A minimum that is not finite counts as none.
  std::optional<double> value_min;
  MonthlyForm monthly = MonthlyForm::automatic;
  // A logarithmic value axis (the charts of statistics): from the round
  // value (1, 2 or 5 times a power of ten) below the values to the one
  // above; values at or below zero are not plotted, and a minimum at or
  // below zero counts as none.
  bool log_values = false;
};

// Each function returns a whole SVG document (UTF-8, one root <svg> with a
// viewBox, no script, no external reference, its text in DejaVu Sans) with
// the options' title as its title. Values that are not finite are not
// plotted (a gap in a line, a cell of their own in the heat map); a blank
// month (no value written, though a run reads it as 0.0) is a gap in a line,
// marked along the plot's foot, and a cell of its own in the heat map. The
// time axis spans the years drawn, its ticks at round years inside; the
// round ticks of a line chart's value axis cover every plotted value and
// zero (or start at the options' minimum); those of the heat map's colour
// scale cover every value drawn on it. Tick labels are at most 8
// characters (SI prefixes from a million on) unless a narrow span far from
// zero, set by the minimum, needs more. With no value to plot the chart says so.

// One line per series over the months, broken where a year is missing or a
// month is blank; flagged and zeroed months are marked, one marker per flag.
std::string monthly_series_svg(std::span<const Series> series, const ChartOptions& options);

// One line of annual totals per series, a marker at each year, broken where
// a year is missing; the total of a year with a blank month (which counts it
// as 0.0) has a hollow marker saying so.
std::string annual_totals_svg(std::span<const Series> series, const ChartOptions& options);

// Rows are years, columns months; a colour scale with its legend. Blank
// fields, zeroed months, values that are not finite and years without a
// record each look different from every value.
std::string heat_map_svg(const Series& series, const ChartOptions& options);

// The same charts with a title alone.
std::string monthly_series_svg(std::span<const Series> series, std::string_view title);
std::string annual_totals_svg(std::span<const Series> series, std::string_view title);
std::string heat_map_svg(const Series& series, std::string_view title);

// ---------------------------------------------------------------- statistics

// One point of a curve in data units.
struct CurvePoint {
  double x = 0.0;
  double y = 0.0;
};

// One curve: points in the order they are joined; a point whose y is not
// finite (or, on a logarithmic axis, not above zero) breaks the line.
struct Curve {
  std::string name;  // shown in the legend; any bytes
  std::vector<CurvePoint> points;
};

// Duration curves: exceedance in per cent of the time across (0 to 100, the
// x of each point), one line per curve, the value axis linear from zero or
// logarithmic (options.log_values).
std::string duration_curves_svg(std::span<const Curve> curves, const ChartOptions& options);

// The median and the bands of one set of values (a month's values over the
// years; the files' values at one month or year). NaN where there is none.
struct Bands {
  uint64_t n = 0;  // the values they are figures of
  double p5 = std::numeric_limits<double>::quiet_NaN();
  double p25 = std::numeric_limits<double>::quiet_NaN();
  double p50 = std::numeric_limits<double>::quiet_NaN();
  double p75 = std::numeric_limits<double>::quiet_NaN();
  double p95 = std::numeric_limits<double>::quiet_NaN();
};

// One file's monthly regime: January to December.
struct Regime {
  std::string name;  // the panel's heading; any bytes
  Bands month[MONTHS];
};

// Per month the median as a line over the 25-75 and the 5-95 per cent
// bands; a month with no value is a gap. One panel per regime, stacked, all
// on one value axis domain so that panels compare at a glance.
std::string regime_svg(std::span<const Regime> regimes, const ChartOptions& options);

// Many series drawn as one band over time: the median and the 25-75 and
// 5-95 per cent bands of the series' values at each month (or year).
struct Envelope {
  bool yearly = false;  // bands[i] is year first_year + i; else month i % 12 of year first_year + i / 12
  int32_t first_year = 0;
  std::vector<Bands> bands;  // a position whose n is 0 is a gap
  uint64_t series = 0;       // how many series the bands are figures of
};

// The envelope over the years it spans (the options' period, when given,
// spans the time axis). Its drawing does not grow with the number of series.
std::string envelope_svg(const Envelope& envelope, const ChartOptions& options);

// Marks the months of `combination` that no input wrote: a month is blank
// when every input that holds its year left it blank (the combination's
// value is then a sum of blanks read as 0.0). Years no input holds are kept
// as they are.
void mark_blank_months(Series& combination, std::span<const Series> inputs);

// `bytes` as text for XML or HTML content and attribute values: markup
// characters escaped, bytes that are not well-formed UTF-8 and control
// characters shown as U+FFFD.
std::string markup_text(std::string_view bytes);

}  // namespace chart
