// The three chart kinds: monthly series, annual totals and the year-by-month
// heat map, drawn with the XML writer on a fixed drawing of 960 units wide.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "chart/chart.h"
#include "chart/svg_writer.h"
#include "files/render/render.h"

namespace chart {
namespace {

using detail::number_text;
using detail::Ticks;
using detail::Weight;
using detail::XmlWriter;

// Draws line charts and a heat map as SVG text. For the line charts, the public functions turn
// each series into a Trace of unbroken runs and markers, and line_chart then lays out the legend,
// scales a Frame to the points and draws axes and traces. The heat map has its own layout: one
// pass over the values finds the range and the kinds of cell present, and later steps draw cells
// and legend from that. Traces and styles are matched to series by index, so their order must stay
// the same. Elements nest by open and close calls on one XmlWriter, which must stay balanced.
constexpr double WIDTH = 960.0;
constexpr double PLOT_LEFT = 84.0;
constexpr double PLOT_RIGHT = 936.0;
constexpr double PLOT_HEIGHT = 360.0;
constexpr double TITLE_SIZE = 18.0;
constexpr double LABEL_SIZE = 12.0;
constexpr double TICK_SIZE = 11.0;
constexpr const char* INK = "#222222";
constexpr const char* GRID = "#dddddd";
constexpr const char* MONTH_NAMES[MONTHS] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Colours that stay apart for the common forms of colour blindness; after
// them the colours repeat with a dashed line.
constexpr const char* PALETTE[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9"};
// Six colours with four dash patterns give 24 different styles before a plain series repeats an
// earlier one.
constexpr size_t PALETTE_SIZE = sizeof PALETTE / sizeof PALETTE[0];
constexpr const char* DASHES[] = {"", "7 3", "2 2", "9 3 2 3"};

// An empty dash means a solid line, for which the dash attribute is left out. The width is the
// full one; Frame::line_scale may thin it in the plot.
struct LineStyle {
  std::string colour;
  std::string dash;
  double width = 1.3;
};

// Returns one style per series at the same index. A combined series takes no palette entry, so
// adding one does not shift the colours of the others. The eighth plain series has plain = 7,
// which gives colour 7 % 6 = 1 and dash 7 / 6 = 1, the second of each.
std::vector<LineStyle> line_styles(std::span<const Series> series) {
  std::vector<LineStyle> styles;
  size_t plain = 0;
  for (const Series& s : series) {
    if (s.combined) {
      styles.push_back({"#000000", "", 2.2});
    } else {
      styles.push_back({PALETTE[plain % PALETTE_SIZE], DASHES[(plain / PALETTE_SIZE) % 4], 1.3});
      ++plain;
    }
  }
  return styles;
}

// The order of drawing: the combination last, above its inputs.
std::vector<size_t> drawing_order(std::span<const Series> series) {
  // The result holds indices rather than series, so the caller can look up the matching trace and
  // style. Within both groups the given order is kept. SVG paints later elements over earlier
  // ones, which is why the combination goes last.
  std::vector<size_t> order;
  for (size_t i = 0; i < series.size(); ++i)
    if (!series[i].combined) order.push_back(i);
  for (size_t i = 0; i < series.size(); ++i)
    if (series[i].combined) order.push_back(i);
  return order;
}

bool blank_month(const Year& year, int m) { return year.blank[m] && !year.zeroed[m]; }

// The years of each series inside the options' period.
std::vector<Series> in_period(std::span<const Series> series, const ChartOptions& options) {
  std::vector<Series> kept;
  for (const Series& s : series) {
    Series one{s.name, {}, s.combined};
    for (const Year& year : s.years) {
      if (options.first_year != 0 && year.year < options.first_year) continue;
      if (options.last_year != 0 && year.year > options.last_year) continue;
      one.years.push_back(year);
    }
    kept.push_back(std::move(one));
  }
  return kept;
}

// The title as drawn: one that would run past the drawing's edges is cut
// from the left like a legend's name (a default title starts with the file's
// path); the document's <title> keeps it whole.
std::string drawn_title(std::string_view title) {
  constexpr double margin = 20.0;
  return detail::fitted(title, TITLE_SIZE, WIDTH - 2 * margin, Weight::bold);
}

void start_document(XmlWriter& svg, double height, std::string_view title) {
  svg.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  svg.open("svg")
      .attr("xmlns", "http://www.w3.org/2000/svg")
      .attr("viewBox", "0 0 " + number_text(WIDTH) + " " + number_text(height))
      .attr("font-family", detail::FONT_FAMILY)
      .attr("role", "img");
  svg.raw("\n");
  svg.open("title").text(title).close();
  svg.open("rect").attr("width", WIDTH).attr("height", height).attr("fill", "#ffffff").close();
  svg.open("text")
      .attr("class", "chart-title")
      .attr("x", WIDTH / 2)
      .attr("y", 30)
      .attr("text-anchor", "middle")
      .attr("font-size", TITLE_SIZE)
      .attr("font-weight", "bold")
      .attr("fill", INK)
      .text(drawn_title(title))
      .close();
}

void draw_no_data(XmlWriter& svg, double x, double y) {
  svg.open("text")
      .attr("class", "no-data")
      .attr("x", x)
      .attr("y", y)
      .attr("text-anchor", "middle")
      .attr("font-size", 16)
      .attr("fill", INK)
      .text("No values to plot")
      .close();
}

// ---------------------------------------------------------------- markers

enum class Marker { plus, hash, star, zeroed, blank, partial };
constexpr Marker MARKERS[] = {Marker::plus, Marker::hash, Marker::star, Marker::zeroed, Marker::blank, Marker::partial};

// Here `month` counts from 0. A zeroed month gets the zeroed marker even if it also carries a
// flag, so a month has at most one marker. A blank or unknown flag gives none.
std::optional<Marker> marker_of(const Year& year, int month) {
  if (year.zeroed[month]) return Marker::zeroed;
  switch (year.flag[month]) {
    case '+':
      return Marker::plus;
    case '#':
      return Marker::hash;
    case '*':
      return Marker::star;
    default:
      return std::nullopt;
  }
}

const char* marker_class(Marker marker) {
  switch (marker) {
    case Marker::plus:
      return "flag-plus";
    case Marker::hash:
      return "flag-hash";
    case Marker::star:
      return "flag-star";
    case Marker::zeroed:
      return "zeroed";
    case Marker::blank:
      return "blank";
    case Marker::partial:
      return "partial";
  }
  return "";
}

const char* marker_label(Marker marker) {
  switch (marker) {
    case Marker::plus:
      return "flag +";
    case Marker::hash:
      return "flag #";
    case Marker::star:
      return "flag *";
    case Marker::zeroed:
      return "set to zero";
    case Marker::blank:
      return "blank month: no value written (a run reads 0), not drawn";
    case Marker::partial:
      return "total of a year with a blank month";
  }
  return "";
}

constexpr double BLANK_LANE = 5.0;  // the height of a series' row of blank marks

void draw_marker(XmlWriter& svg, Marker marker, double x, double y, const std::string& colour) {
  if (marker == Marker::blank) {
    svg.open("rect")
        .attr("class", marker_class(marker))
        .attr("x", x - 8)
        .attr("y", y - 2)
        .attr("width", 16)
        .attr("height", BLANK_LANE - 1)
        .attr("fill", colour)
        .attr("fill-opacity", 0.55)
        .close();
    return;
  }
  if (marker == Marker::partial) {
    svg.open("circle")
        .attr("class", marker_class(marker))
        .attr("cx", x)
        .attr("cy", y)
        .attr("r", 3.4)
        .attr("fill", "#ffffff")
        .attr("stroke", colour)
        .attr("stroke-width", 1.5)
        .close();
    return;
  }
  const auto n = [](double v) { return number_text(v); };
  std::string d;
  constexpr double s = 4.0;
  switch (marker) {
    case Marker::plus:
      d = "M" + n(x - s) + " " + n(y) + "H" + n(x + s) + "M" + n(x) + " " + n(y - s) + "V" + n(y + s);
      break;
    case Marker::hash:
      d = "M" + n(x - 3) + " " + n(y - 3) + "h6v6h-6Z";
      break;
    case Marker::star:
      d = "M" + n(x - s) + " " + n(y) + "H" + n(x + s) + "M" + n(x - 2) + " " + n(y - 3.46) + "L" + n(x + 2) + " " +
          n(y + 3.46) + "M" + n(x + 2) + " " + n(y - 3.46) + "L" + n(x - 2) + " " + n(y + 3.46);
      break;
    default:  // zeroed
      d = "M" + n(x - 3.5) + " " + n(y + 3) + "L" + n(x + 3.5) + " " + n(y + 3) + "L" + n(x) + " " + n(y - 3) + "Z";
      break;
  }
  svg.open("path")
      .attr("class", marker_class(marker))
      .attr("d", d)
      .attr("fill", marker == Marker::zeroed ? "#ffffff" : "none")
      .attr("stroke", colour)
      .attr("stroke-width", 1.2)
      .close();
}

// ---------------------------------------------------------------- legend

struct LegendEntry {
  std::string label;
  std::optional<LineStyle> line;  // a line swatch,
  std::optional<Marker> marker;   // else a marker,
  const char* band = nullptr;     // else a band's fill, else the label alone
};

constexpr double LEGEND_ROW = 18.0;
constexpr double LEGEND_NAME_WIDTH = 400.0;  // a longer name is cut from the left

// Entries flow left to right in rows between the plot's edges; returns the
// y below the last row.
double draw_legend(XmlWriter& svg, const std::vector<LegendEntry>& entries, double top) {
  if (entries.empty()) return top;
  svg.open("g").attr("class", "legend").attr("font-size", LABEL_SIZE).attr("fill", INK);
  double x = PLOT_LEFT;
  double y = top + LEGEND_ROW / 2;
  for (const LegendEntry& entry : entries) {
    const std::string label = detail::fitted(entry.label, LABEL_SIZE, LEGEND_NAME_WIDTH);
    const bool swatch = entry.line || entry.marker || entry.band != nullptr;
    const double indent = swatch ? 30.0 : 0.0;
    const double width = indent + detail::text_width(label, LABEL_SIZE) + 18.0;
    if (x > PLOT_LEFT && x + width > PLOT_RIGHT) {
      x = PLOT_LEFT;
      y += LEGEND_ROW;
    }
    svg.open("g").attr("class", "legend-entry");
    if (entry.line) {
      svg.open("line")
          .attr("x1", x)
          .attr("y1", y)
          .attr("x2", x + 24)
          .attr("y2", y)
          .attr("stroke", entry.line->colour)
          .attr("stroke-width", std::max(2.0, entry.line->width));
      if (!entry.line->dash.empty()) svg.attr("stroke-dasharray", entry.line->dash);
      svg.close();
    } else if (entry.marker) {
      draw_marker(svg, *entry.marker, x + 12, y, INK);
    } else if (entry.band != nullptr) {
      svg.open("rect").attr("x", x).attr("y", y - 5).attr("width", 24).attr("height", 10).attr("fill", entry.band);
      svg.close();
    }
    svg.open("text").attr("x", x + indent).attr("y", y + 4).text(label).close();
    svg.close();
    x += width;
  }
  svg.close();
  return y + LEGEND_ROW / 2;
}

// ---------------------------------------------------------------- line charts

struct Point {
  double x;  // in years
  double value;
  int blank_months = 0;  // an annual total's months left blank
};

// A run of blank months of one series: the first and the last, each as
// year * 12 + month - 1.
struct BlankSpan {
  int32_t first = 0, last = 0;
  double from() const { return static_cast<double>(first) / MONTHS; }  // in years
  double to() const { return static_cast<double>(last + 1) / MONTHS; }
};

// The plotted form of one series: runs of points without a gap, markers,
// and the spans of blank months.
struct Trace {
  std::vector<std::vector<Point>> runs;
  std::vector<std::vector<Point>> smoothed;  // a monthly chart's 12-month centred mean
  std::vector<std::pair<Point, Marker>> markers;
  std::vector<BlankSpan> blanks;
};

// One axis of a plot: a domain of data values drawn from one drawing
// coordinate to another, its round ticks and its name. The time axis
// (years), a later axis of exceedance in per cent and the value axis are
// all of this kind; the mapping is the one place a scale would change.
struct Axis {
  double lo = 0.0;  // the domain drawn, mapped to [from, to]
  double hi = 1.0;
  double from = 0.0;
  double to = 1.0;
  Ticks ticks;           // inside [lo, hi]
  std::string name;      // written along the axis
  bool labelled = true;  // ticks are labelled (none when no value is plotted)
  // Finer ticks between the round ones with labels of their own (the months
  // of a short span), drawn in a row above the round ticks' labels.
  std::vector<std::pair<double, std::string>> minor;
  // Ticks with labels of their own in place of the round ones (a logarithmic
  // axis's decades, the months of a year), when `listed_ticks` is set.
  std::vector<std::pair<double, std::string>> listed;
  bool listed_ticks = false;
  bool log = false;  // positioned by the value's logarithm (lo > 0)
  double position(double value) const {
    if (log) return from + std::log10(value / lo) / std::log10(hi / lo) * (to - from);
    return from + (value - lo) / (hi - lo) * (to - from);
  }
  // The ticks drawn: each value with its label.
  std::vector<std::pair<double, std::string>> marks() const {
    if (!labelled) return {};
    if (listed_ticks) return listed;
    std::vector<std::pair<double, std::string>> all;
    for (int i = 0; i < ticks.count(); ++i) all.emplace_back(ticks.at(i), ticks.label(i));
    return all;
  }
};

struct Frame {
  double top = 0.0;
  double bottom = 0.0;
  Axis across;              // x: years, or any other linear domain
  Axis values;              // y
  double line_scale = 1.0;  // thinner lines where points crowd (150 years of months)
  bool clipped = false;     // lines below the value axis's minimum are cut off
  double x(double along) const { return across.position(along); }
  double y(double value) const { return values.position(value); }
};

void draw_value_axis(XmlWriter& svg, const Frame& frame) {
  const Axis& axis = frame.values;
  svg.open("g").attr("class", "y-axis").attr("font-size", TICK_SIZE).attr("fill", INK);
  for (const auto& [at, label] : axis.marks()) {
    const double y = frame.y(at);
    svg.open("g").attr("class", "tick");
    svg.open("line")
        .attr("x1", PLOT_LEFT)
        .attr("y1", y)
        .attr("x2", PLOT_RIGHT)
        .attr("y2", y)
        .attr("stroke", at == 0.0 ? "#999999" : GRID)
        .close();
    svg.open("text").attr("x", PLOT_LEFT - 8).attr("y", y + 4).attr("text-anchor", "end").text(label).close();
    svg.close();
  }
  // Left of the tick labels, 8 characters of 11 units at most.
  const double middle = (frame.top + frame.bottom) / 2;
  svg.open("text")
      .attr("class", "axis-label")
      .attr("x", 16)
      .attr("y", middle)
      .attr("font-size", LABEL_SIZE)
      .attr("text-anchor", "middle")
      .attr("transform", "rotate(-90 16 " + number_text(middle) + ")")
      .text(detail::fitted(axis.name, LABEL_SIZE, frame.bottom - frame.top))
      .close();
  svg.close();
}

void draw_across_axis(XmlWriter& svg, const Frame& frame) {
  const Axis& axis = frame.across;
  const bool minor = axis.labelled && !axis.minor.empty();
  const double label_y = frame.bottom + (minor ? 29 : 18);
  svg.open("g").attr("class", "x-axis").attr("font-size", TICK_SIZE).attr("fill", INK);
  for (const auto& [at, label] : axis.marks()) {
    const double x = frame.x(at);
    svg.open("g").attr("class", "tick");
    svg.open("line")
        .attr("x1", x)
        .attr("y1", frame.bottom)
        .attr("x2", x)
        .attr("y2", frame.bottom + (minor ? 19 : 5))
        .attr("stroke", INK)
        .close();
    svg.open("text").attr("x", x).attr("y", label_y).attr("text-anchor", "middle").text(label);
    svg.close();
    svg.close();
  }
  for (size_t i = 0; minor && i < axis.minor.size(); ++i) {
    const auto& [at, label] = axis.minor[i];
    svg.open("g").attr("class", "minor-tick");
    const double x = frame.x(at);
    svg.open("line").attr("x1", x).attr("y1", frame.bottom).attr("x2", x).attr("y2", frame.bottom + 3);
    svg.attr("stroke", INK).close();
    // The label in the middle of the span to the next tick (a month's name under the month).
    const double next = i + 1 < axis.minor.size() ? axis.minor[i + 1].first : axis.hi;
    svg.open("text")
        .attr("x", frame.x((at + next) / 2))
        .attr("y", frame.bottom + 14)
        .attr("font-size", 9)
        .attr("text-anchor", "middle")
        .text(label)
        .close();
    svg.close();
  }
  if (!axis.name.empty()) {  // a stacked panel's months leave the name to the last panel
    svg.open("text")
        .attr("class", "axis-label")
        .attr("x", (PLOT_LEFT + PLOT_RIGHT) / 2)
        .attr("y", frame.bottom + (minor ? 46 : 40))
        .attr("font-size", LABEL_SIZE)
        .attr("text-anchor", "middle")
        .text(detail::fitted(axis.name, LABEL_SIZE, PLOT_RIGHT - PLOT_LEFT))
        .close();
  }
  svg.close();
}

void draw_axes(XmlWriter& svg, const Frame& frame) {
  draw_value_axis(svg, frame);
  draw_across_axis(svg, frame);
  svg.open("rect")
      .attr("class", "plot-area")
      .attr("x", PLOT_LEFT)
      .attr("y", frame.top)
      .attr("width", PLOT_RIGHT - PLOT_LEFT)
      .attr("height", frame.bottom - frame.top)
      .attr("fill", "none")
      .attr("stroke", "#888888")
      .close();
}

void draw_polyline(XmlWriter& svg, const Frame& frame, const std::vector<Point>& run, const LineStyle& style,
                   const char* cls, double width, double opacity) {
  std::string points;
  for (const Point& p : run) {
    if (!points.empty()) points += ' ';
    points += number_text(frame.x(p.x)) + "," + number_text(frame.y(p.value));
  }
  svg.open("polyline")
      .attr("class", cls)
      .attr("points", points)
      .attr("fill", "none")
      .attr("stroke", style.colour)
      .attr("stroke-width", width * frame.line_scale)
      .attr("stroke-linejoin", "round");
  if (opacity < 1.0) svg.attr("stroke-opacity", opacity);
  if (!style.dash.empty()) svg.attr("stroke-dasharray", style.dash);
  svg.close();
}

void draw_point(XmlWriter& svg, const Frame& frame, const Point& p, double radius, const std::string& colour) {
  svg.open("circle").attr("class", "point").attr("cx", frame.x(p.x)).attr("cy", frame.y(p.value));
  svg.attr("r", radius).attr("fill", colour).close();
}

// An annual total counting blank months as 0.0: hollow, its tooltip saying so.
void draw_partial_total(XmlWriter& svg, const Frame& frame, const Point& p, const std::string& colour) {
  svg.open("circle")
      .attr("class", "point partial")
      .attr("cx", frame.x(p.x))
      .attr("cy", frame.y(p.value))
      .attr("r", 3.4)
      .attr("fill", "#ffffff")
      .attr("stroke", colour)
      .attr("stroke-width", 1.5);
  svg.open("title")
      .text(std::to_string(std::lround(p.x)) + ": " + std::to_string(p.blank_months) +
            (p.blank_months == 1 ? " blank month" : " blank months") + " counted as 0")
      .close();
  svg.close();
}

// Blank months as a row of marks along the plot's foot, one row per series
// (`lane`), so that a blank is never read as a value.
void draw_blanks(XmlWriter& svg, const Frame& frame, const Trace& trace, int lane, const std::string& colour) {
  const double y = frame.bottom - 2.0 - (lane + 1) * BLANK_LANE;
  const auto month_text = [](int32_t index) {
    return std::string(MONTH_NAMES[index % MONTHS]) + " " + std::to_string(index / MONTHS);
  };
  for (const BlankSpan& span : trace.blanks) {
    std::string what = month_text(span.first);
    if (span.last != span.first) what += " \u2013 " + month_text(span.last);
    svg.open("rect")
        .attr("class", "blank")
        .attr("x", frame.x(span.from()))
        .attr("y", y)
        .attr("width", frame.x(span.to()) - frame.x(span.from()))
        .attr("height", BLANK_LANE - 1)
        .attr("fill", colour)
        .attr("fill-opacity", 0.55);
    svg.open("title").text(what + ": blank").close();
    svg.close();
  }
}

struct TraceForm {
  bool point_markers = false;  // annual totals: a point at each year
  bool smoothed = false;       // monthly: faint lines under the mean
};

void draw_trace(XmlWriter& svg, const Frame& frame, const Series& series, const Trace& trace, const LineStyle& style,
                TraceForm form, int blank_lane) {
  svg.open("g").attr("class", series.combined ? "series combined" : "series");
  svg.open("title").text(series.name).close();
  for (const std::vector<Point>& run : trace.runs) {
    if (run.size() == 1 && !form.point_markers) {
      // A lone point between gaps still shows.
      draw_point(svg, frame, run[0], 1.8, style.colour);
      continue;
    }
    if (run.size() > 1) draw_polyline(svg, frame, run, style, "values", style.width, form.smoothed ? 0.35 : 1.0);
    for (const Point& p : run) {
      if (!form.point_markers) break;
      if (p.blank_months > 0)
        draw_partial_total(svg, frame, p, style.colour);
      else
        draw_point(svg, frame, p, series.combined ? 2.6 : 2.2, style.colour);
    }
  }
  for (const std::vector<Point>& run : trace.smoothed) {
    if (run.size() > 1) draw_polyline(svg, frame, run, style, "smoothed", style.width * 1.4 + 0.4, 1.0);
  }
  for (const auto& [point, marker] : trace.markers) {
    draw_marker(svg, marker, frame.x(point.x), frame.y(point.value), style.colour);
  }
  if (!trace.blanks.empty()) draw_blanks(svg, frame, trace, blank_lane, style.colour);
  svg.close();
}

// The legend of a line chart: a line swatch per series, one entry per kind
// of marker drawn, and what the faint and the heavy lines are.
std::vector<LegendEntry> line_legend(std::span<const Series> series, const std::vector<LineStyle>& styles,
                                     const std::vector<Trace>& traces, TraceForm form) {
  std::vector<LegendEntry> legend;
  for (size_t i = 0; i < series.size(); ++i) legend.push_back({series[i].name, styles[i], std::nullopt});
  bool seen[std::size(MARKERS)] = {};
  for (const Trace& trace : traces) {
    for (const auto& marker : trace.markers) seen[static_cast<int>(marker.second)] = true;
    if (!trace.blanks.empty()) seen[static_cast<int>(Marker::blank)] = true;
    for (const auto& run : trace.runs)
      for (const Point& p : run) seen[static_cast<int>(Marker::partial)] |= p.blank_months > 0;
  }
  for (const Marker marker : MARKERS)
    if (seen[static_cast<int>(marker)]) legend.push_back({marker_label(marker), std::nullopt, marker});
  if (form.smoothed)
    legend.push_back({"faint: monthly values; heavy: 12-month centred mean", std::nullopt, std::nullopt});
  return legend;
}

// What the traces plot: the value domain (every plotted value, and zero)
// and whether any value is plotted.
struct Extent {
  double lo = 0.0, hi = 0.0;
  bool any = false;
};

Extent plotted_extent(const std::vector<Trace>& traces) {
  Extent e;
  for (const Trace& trace : traces) {
    for (const auto& run : trace.runs) {
      for (const Point& p : run) {
        e.lo = std::min(e.lo, p.value);
        e.hi = std::max(e.hi, p.value);
        e.any = true;
      }
    }
  }
  return e;
}

// The years the time axis spans: the options' period, else the first and
// last year any series holds; false when there is neither.
bool year_span(std::span<const Series> series, const ChartOptions& options, int32_t& first, int32_t& last) {
  first = 0, last = 0;
  for (const Series& s : series) {
    if (s.years.empty()) continue;
    first = first == 0 ? s.years.front().year : std::min(first, s.years.front().year);
    last = std::max(last, s.years.back().year);
  }
  if (options.first_year != 0) first = options.first_year;
  if (options.last_year != 0) last = options.last_year;
  if (first == 0 && last != 0) first = last;
  if (last == 0 && first != 0) last = first;
  return first != 0 && last >= first;
}

// The value axis: round ticks over the values and zero, or from the options' minimum.
Axis value_axis(const Extent& e, const ChartOptions& options, double bottom, double top, std::string name) {
  Axis axis;
  axis.from = bottom;
  axis.to = top;
  axis.name = std::move(name);
  if (!options.value_min || !std::isfinite(*options.value_min)) {
    axis.ticks = detail::round_ticks(e.lo, e.hi, 8);
    axis.lo = axis.ticks.first;
    axis.hi = axis.ticks.last;
    return axis;
  }
  const double lo = *options.value_min;
  axis.ticks = detail::round_ticks(lo, std::max(lo, e.hi), 8);
  axis.lo = lo;
  axis.hi = axis.ticks.last;
  // The ticks start at the first round value at or above the minimum.
  axis.ticks.first = std::ceil(lo / axis.ticks.step - 1e-9) * axis.ticks.step;
  return axis;
}

Axis time_axis(int32_t first, int32_t last, bool spanned, bool yearly);

// The plot's frame below a legend ending at `legend_bottom`: years across,
// values up; lines thin out where points crowd.
Frame line_frame(const Extent& e, std::span<const Series> series, const ChartOptions& options, double legend_bottom,
                 std::string_view value_label, bool point_markers) {
  Frame frame;
  frame.top = legend_bottom + 14.0;
  frame.bottom = frame.top + PLOT_HEIGHT;
  frame.values = value_axis(e, options, frame.bottom, frame.top,
                            options.value_label.empty() ? std::string(value_label) : options.value_label);
  frame.clipped = options.value_min && std::isfinite(*options.value_min);
  int32_t first = 0, last = 0;
  const bool spanned = year_span(series, options, first, last);
  frame.across = time_axis(first, last, spanned, point_markers);
  const Axis& across = frame.across;
  const double units_per_point = (PLOT_RIGHT - PLOT_LEFT) / ((across.hi - across.lo) * (point_markers ? 1 : MONTHS));
  frame.line_scale = std::clamp(units_per_point / 2.5, 0.5, 1.0);
  return frame;
}

// The time axis over the years first to last: a point a year at each year's
// tick (`yearly`), else a month at its middle.
Axis time_axis(int32_t first, int32_t last, bool spanned, bool yearly) {
  const bool point_markers = yearly;
  Axis across;
  across.from = PLOT_LEFT;
  across.to = PLOT_RIGHT;
  across.name = "Year";
  if (!spanned) first = 0, last = 0;
  if (point_markers) {
    // A total is drawn at its year's tick, half a year from each edge.
    across.lo = first - 0.5;
    across.hi = last + 0.5;
    across.ticks = detail::year_ticks(first, last, 14);
  } else {
    // A month is drawn at its middle: the axis spans the first year's start to the last year's end.
    across.lo = first;
    across.hi = last + 1;
    across.ticks = detail::year_ticks(first, last + 1, 14);
    // Two years or less: each month named under it.
    for (int32_t year = first; spanned && year <= last && last - first < 2; ++year)
      for (int m = 0; m < MONTHS; ++m)
        across.minor.emplace_back(year + static_cast<double>(m) / MONTHS, MONTH_NAMES[m]);
  }
  across.labelled = spanned;
  return across;
}

// The series' groups inside the plot area, when lines below the minimum are cut off.
void open_plot_clip(XmlWriter& svg, const Frame& frame, const std::string& id) {
  svg.open("defs").open("clipPath").attr("id", id);
  svg.open("rect")
      .attr("x", PLOT_LEFT)
      .attr("y", frame.top)
      .attr("width", PLOT_RIGHT - PLOT_LEFT)
      .attr("height", frame.bottom - frame.top)
      .close();
  svg.close().close();
  svg.open("g").attr("clip-path", "url(#" + id + ")");
}

// One line chart: traces, legend, axes; the x axis in years. `id` names the
// chart's own definitions, unique among the charts of one page.
std::string line_chart(std::span<const Series> series, const std::vector<Trace>& traces, const ChartOptions& options,
                       std::string_view value_label, TraceForm form, const std::string& id) {
  const std::vector<LineStyle> styles = line_styles(series);
  const std::vector<LegendEntry> legend = line_legend(series, styles, traces, form);
  const Extent extent = plotted_extent(traces);
  // Measure the legend first: the height of the drawing follows from it.
  XmlWriter measure;
  const Frame frame =
      line_frame(extent, series, options, draw_legend(measure, legend, 44.0), value_label, form.point_markers);
  const double height = frame.bottom + (frame.across.minor.empty() ? 56.0 : 62.0);

  XmlWriter svg;
  start_document(svg, height, options.title);
  draw_legend(svg, legend, 44.0);
  draw_axes(svg, frame);
  if (!extent.any) draw_no_data(svg, (PLOT_LEFT + PLOT_RIGHT) / 2, (frame.top + frame.bottom) / 2);
  if (frame.clipped) open_plot_clip(svg, frame, id + "-plot");
  int blank_lane = 0;
  for (const size_t i : drawing_order(series)) {
    if (series[i].years.empty() && !extent.any) continue;
    draw_trace(svg, frame, series[i], traces[i], styles[i], form, blank_lane);
    blank_lane += !traces[i].blanks.empty();
  }
  if (frame.clipped) svg.close();
  return svg.finish();
}

// Points are cut into runs wherever a year is missing or a value is not finite.
void add_point(std::vector<std::vector<Point>>& runs, std::optional<Point> point, bool& joined) {
  if (!point) {
    joined = false;
    return;
  }
  if (!joined || runs.empty()) runs.emplace_back();
  runs.back().push_back(*point);
  joined = true;
}

// Runs of consecutive blank months, one span each.
void add_blank(Trace& trace, int32_t year, int month) {
  const int32_t index = year * MONTHS + month;
  if (!trace.blanks.empty() && trace.blanks.back().last == index - 1)
    trace.blanks.back().last = index;
  else
    trace.blanks.push_back({index, index});
}

// The 12-month centred mean of monthly values (NaN where there is none),
// at each month whose 13-month window is whole.
std::vector<std::vector<Point>> centred_mean(const std::vector<double>& values, int32_t first_year) {
  std::vector<std::vector<Point>> runs;
  bool joined = false;
  for (size_t i = 0; i < values.size(); ++i) {
    std::optional<Point> point;
    if (i >= 6 && i + 6 < values.size()) {
      double sum = (values[i - 6] + values[i + 6]) / 2;
      for (size_t k = i - 5; k <= i + 5; ++k) sum += values[k];
      if (std::isfinite(sum)) point = Point{first_year + (static_cast<double>(i) + 0.5) / MONTHS, sum / MONTHS};
    }
    add_point(runs, point, joined);
  }
  return runs;
}

Trace monthly_trace(const Series& s, bool smoothed) {
  Trace trace;
  bool joined = false;
  int32_t previous = 0;
  // Every month from the first year to the last, for the mean: NaN where
  // there is no value (a missing year, a blank, a value not finite).
  std::vector<double> months;
  const int32_t first = s.years.empty() ? 0 : s.years.front().year;
  for (const Year& year : s.years) {
    if (joined && year.year != previous + 1) joined = false;
    previous = year.year;
    months.resize(static_cast<size_t>(year.year - first) * MONTHS, std::nan(""));
    for (int m = 0; m < MONTHS; ++m) {
      const double value = year.value[m];
      const Point point{year.year + (m + 0.5) / MONTHS, value};
      const bool blank = blank_month(year, m);
      months.push_back(blank ? std::nan("") : value);
      if (blank) add_blank(trace, year.year, m);
      if (blank || !std::isfinite(value)) {
        add_point(trace.runs, std::nullopt, joined);
        continue;
      }
      add_point(trace.runs, point, joined);
      if (const auto marker = marker_of(year, m)) trace.markers.emplace_back(point, *marker);
    }
  }
  if (smoothed) trace.smoothed = centred_mean(months, first);
  return trace;
}

}  // namespace

std::string monthly_series_svg(std::span<const Series> all, const ChartOptions& options) {
  const std::vector<Series> series = in_period(all, options);
  int32_t first = 0, last = 0;
  const bool spanned = year_span(series, options, first, last);
  const bool smoothed = options.monthly == MonthlyForm::smoothed ||
                        (options.monthly == MonthlyForm::automatic && spanned && last - first + 1 > SMOOTHED_FROM);
  std::vector<Trace> traces;
  for (const Series& s : series) traces.push_back(monthly_trace(s, smoothed));
  return line_chart(series, traces, options, "Monthly value", {false, smoothed}, "monthly");
}

std::string annual_totals_svg(std::span<const Series> all, const ChartOptions& options) {
  const std::vector<Series> series = in_period(all, options);
  std::vector<Trace> traces;
  for (const Series& s : series) {
    Trace trace;
    bool joined = false;
    int32_t previous = 0;
    for (const Year& year : s.years) {
      if (joined && year.year != previous + 1) joined = false;
      previous = year.year;
      const double value = year.annual;
      Point point{static_cast<double>(year.year), value};
      for (int m = 0; m < MONTHS; ++m) point.blank_months += blank_month(year, m);
      add_point(trace.runs, std::isfinite(value) ? std::optional<Point>(point) : std::nullopt, joined);
    }
    traces.push_back(std::move(trace));
  }
  return line_chart(series, traces, options, "Annual total", {true, false}, "annual");
}

std::string monthly_series_svg(std::span<const Series> series, std::string_view title) {
  ChartOptions options;
  options.title = title;
  return monthly_series_svg(series, options);
}

std::string annual_totals_svg(std::span<const Series> series, std::string_view title) {
  ChartOptions options;
  options.title = title;
  return annual_totals_svg(series, options);
}

void mark_blank_months(Series& combination, std::span<const Series> inputs) {
  for (Year& year : combination.years) {
    bool held = false;
    bool written[MONTHS] = {};
    for (const Series& input : inputs) {
      const auto at = std::lower_bound(input.years.begin(), input.years.end(), year.year,
                                       [](const Year& y, int32_t wanted) { return y.year < wanted; });
      if (at == input.years.end() || at->year != year.year) continue;
      held = true;
      for (int m = 0; m < MONTHS; ++m) written[m] |= !at->blank[m];
    }
    if (!held) continue;
    for (int m = 0; m < MONTHS; ++m) year.blank[m] = !written[m];
  }
}

// ---------------------------------------------------------------- heat map

namespace {

// The colour scale, from low to high; cells are interpolated between these
// stops exactly as the legend's gradient is.
constexpr unsigned SCALE[] = {0x440154, 0x472D7B, 0x3B528B, 0x2C728E, 0x21908C, 0x27AD81, 0x5DC863, 0xAADC32, 0xFDE725};
constexpr int SCALE_STOPS = sizeof SCALE / sizeof SCALE[0];

std::string hex_colour(unsigned rgb) {
  // Room for "#", six digits and the terminating zero; the mask guarantees that there are no more
  // than six digits.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%06X", rgb & 0xFFFFFFu);
  return buffer;
}

std::string scale_colour(double t) {
  // t becomes a position among the stops, 0 to 8. Values outside 0 to 1 take the end colours.
  t = std::clamp(t, 0.0, 1.0) * (SCALE_STOPS - 1);
  // Capped at the last but one stop so that i + 1 exists: t = 1 gives i = 7 and f = 1, which is
  // exactly the last colour.
  const int i = std::min(static_cast<int>(t), SCALE_STOPS - 2);
  const double f = t - i;
  unsigned rgb = 0;
  // Red, green and blue are blended separately. For t = 0.3 the position is 2.4, so red goes 0.4
  // of the way from 59 to 44 and becomes 53.
  for (const int shift : {16, 8, 0}) {
    const double a = (SCALE[i] >> shift) & 0xFF;
    const double b = (SCALE[i + 1] >> shift) & 0xFF;
    rgb |= static_cast<unsigned>(std::lround(a + (b - a) * f)) << shift;
  }
  return hex_colour(rgb);
}

constexpr const char* BLANK_FILL = "#ffffff";
constexpr const char* NONFINITE_FILL = "#E4002B";
constexpr double GRID_LEFT = 64.0;
constexpr double CELL_WIDTH = 52.0;
constexpr double GRID_TOP = 60.0;
constexpr double LEGEND_LEFT = GRID_LEFT + MONTHS * CELL_WIDTH + 36.0;

// `month` counts from 0, as it indexes MONTH_NAMES directly.
std::string cell_title(int32_t year, int month, std::string_view what) {
  return std::to_string(year) + " " + MONTH_NAMES[month] + ": " + std::string(what);
}

// A value as the answer file writes it (two decimals by its digit rules).
std::string value_text(float value) {
  char field[16];
  // The number is written into a field of fixed width, and the view is built with an explicit
  // length instead of relying on a terminating zero.
  files::render::render_fixed(value, sizeof field, 2, field);
  std::string_view text(field, sizeof field);
  // The minimum covers a field of nothing but spaces, where the search finds no position; the
  // result is then an empty string.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
}

// What the heat map has to show: the span of rows, the domain of the values
// and which kinds of cells that are not values occur.
struct HeatContent {
  int32_t first = 0;
  int32_t last = -1;
  double lo = 0.0, hi = 0.0;
  bool any = false;           // a finite value to colour
  bool from_minimum = false;  // lo is the minimum the options ask for
  bool zeroed = false, blank = false, nonfinite = false, absent = false;
  int rows() const { return last - first + 1; }
};

HeatContent heat_content(const Series& series, const ChartOptions& options) {
  HeatContent content;
  for (const Year& year : series.years) {
    for (int m = 0; m < MONTHS; ++m) {
      const double v = year.value[m];
      if (year.zeroed[m]) {
        content.zeroed = true;
      } else if (year.blank[m]) {
        content.blank = true;
      } else if (!std::isfinite(v)) {
        content.nonfinite = true;
      } else {
        content.lo = content.any ? std::min(content.lo, v) : v;
        content.hi = content.any ? std::max(content.hi, v) : v;
        content.any = true;
      }
    }
  }
  if (!series.years.empty()) {
    content.first = series.years.front().year;
    content.last = series.years.back().year;
  }
  if (options.first_year != 0) content.first = options.first_year;
  if (options.last_year != 0) content.last = options.last_year;
  if (series.years.empty() && (options.first_year == 0) != (options.last_year == 0))
    content.first = content.last = options.first_year + options.last_year;
  if (options.value_min && std::isfinite(*options.value_min)) {
    content.lo = *options.value_min;
    content.hi = std::max(content.hi, content.lo);
    content.from_minimum = true;
  }
  content.absent = static_cast<int>(series.years.size()) < content.rows();
  return content;
}

// The heat map's geometry, all of it following from the content.
struct HeatLayout {
  double row_height = 20.0;
  double grid_bottom = 0.0;
  double bar_height = 0.0;
  double height = 0.0;
  Ticks scale;                // inside [lo, hi]
  double lo = 0.0, hi = 1.0;  // the values from the bottom of the colour bar to its top
  double colour_t(double v) const { return (v - lo) / (hi - lo); }
};

HeatLayout heat_layout(const HeatContent& content) {
  HeatLayout layout;
  const int rows = content.rows();
  layout.row_height = rows > 0 ? std::clamp(560.0 / rows, 5.0, 20.0) : 20.0;
  layout.grid_bottom = GRID_TOP + std::max(rows, 1) * layout.row_height;
  layout.scale = detail::round_ticks(content.lo, content.hi, 6);
  layout.lo = layout.scale.first;
  layout.hi = layout.scale.last;
  if (content.from_minimum) {
    // The bar starts at the minimum asked for, its ticks at the round values above it.
    layout.lo = content.lo;
    layout.scale.first = std::ceil(content.lo / layout.scale.step - 1e-9) * layout.scale.step;
  }
  layout.bar_height = std::min(260.0, std::max(160.0, layout.grid_bottom - GRID_TOP - 120.0));
  const int swatches = content.blank + content.zeroed + content.nonfinite + content.absent;
  const double legend_bottom = GRID_TOP + 26.0 + layout.bar_height + 12.0 + swatches * 22.0;
  layout.height = std::max(layout.grid_bottom, legend_bottom) + 44.0;
  return layout;
}

// A pattern of one stripe over a ground, for cells that are not values.
void stripe_pattern(XmlWriter& svg, const char* id, int size, const char* angle, const std::string& ground,
                    const char* stripe, double stripe_width) {
  svg.open("pattern")
      .attr("id", id)
      .attr("width", size)
      .attr("height", size)
      .attr("patternUnits", "userSpaceOnUse")
      .attr("patternTransform", angle);
  svg.open("rect").attr("width", size).attr("height", size).attr("fill", ground).close();
  svg.open("line")
      .attr("x1", 0)
      .attr("y1", 0)
      .attr("x2", 0)
      .attr("y2", size)
      .attr("stroke", stripe)
      .attr("stroke-width", stripe_width);
  svg.close().close();
}

void heat_defs(XmlWriter& svg, const HeatLayout& layout) {
  svg.open("defs");
  stripe_pattern(svg, "heat-zeroed", 6, "rotate(45)", scale_colour(layout.colour_t(0.0)), "#ffffff", 2.5);
  stripe_pattern(svg, "heat-absent", 8, "rotate(-45)", "#f2f2f2", "#c8c8c8", 1.5);
  svg.open("linearGradient").attr("id", "heat-scale").attr("x1", 0).attr("y1", 1).attr("x2", 0).attr("y2", 0);
  for (int i = 0; i < SCALE_STOPS; ++i) {
    char offset[16];  // exact eighths, as the cells are interpolated
    std::snprintf(offset, sizeof offset, "%.4g", static_cast<double>(i) / (SCALE_STOPS - 1));
    svg.open("stop").attr("offset", offset).attr("stop-color", hex_colour(SCALE[i])).close();
  }
  svg.close();
  svg.close();
}

// Month names above the columns, years left of the rows (every few years
// when rows are too thin for a label each).
void heat_axes(XmlWriter& svg, const HeatContent& content, const HeatLayout& layout) {
  svg.open("g").attr("class", "x-axis").attr("font-size", TICK_SIZE).attr("fill", INK);
  for (int m = 0; m < MONTHS; ++m) {
    svg.open("text")
        .attr("x", GRID_LEFT + (m + 0.5) * CELL_WIDTH)
        .attr("y", GRID_TOP - 8)
        .attr("text-anchor", "middle")
        .text(MONTH_NAMES[m])
        .close();
  }
  svg.open("text")
      .attr("class", "axis-label")
      .attr("x", GRID_LEFT + MONTHS * CELL_WIDTH / 2)
      .attr("y", layout.grid_bottom + 24)
      .attr("font-size", LABEL_SIZE)
      .attr("text-anchor", "middle")
      .text("Month")
      .close();
  svg.close();
  int label_every = 1;
  for (const int k : {1, 2, 5, 10, 20, 25, 50}) {
    label_every = k;
    if (k * layout.row_height >= 13.0) break;
  }
  svg.open("g").attr("class", "y-axis").attr("font-size", TICK_SIZE).attr("fill", INK);
  for (int32_t year = content.first; year <= content.last; ++year) {
    if (year % label_every != 0 && !(content.rows() <= 1)) continue;
    svg.open("text")
        .attr("x", GRID_LEFT - 8)
        .attr("y", GRID_TOP + (year - content.first + 0.5) * layout.row_height + 4)
        .attr("text-anchor", "end")
        .text(std::to_string(year))
        .close();
  }
  const double middle = (GRID_TOP + layout.grid_bottom) / 2;
  svg.open("text")
      .attr("class", "axis-label")
      .attr("x", 16)
      .attr("y", middle)
      .attr("font-size", LABEL_SIZE)
      .attr("text-anchor", "middle")
      .attr("transform", "rotate(-90 16 " + number_text(middle) + ")")
      .text("Year")
      .close();
  svg.close();
}

// One cell: its class, fill and the text of its tooltip.
struct HeatCell {
  std::string cls = "cell", fill, what;
};

HeatCell heat_cell(const Year& row, int m, const HeatLayout& layout) {
  const double v = row.value[m];
  HeatCell cell;
  if (row.zeroed[m]) {
    cell = {"cell zeroed", "url(#heat-zeroed)", "set to zero"};
  } else if (row.blank[m]) {
    cell = {"cell blank", BLANK_FILL, "blank"};
  } else if (!std::isfinite(v)) {
    cell = {"cell nonfinite", NONFINITE_FILL, std::isnan(v) ? "not a number" : "infinite"};
  } else {
    cell.fill = scale_colour(layout.colour_t(v));
    cell.what = value_text(row.value[m]);
  }
  if (row.flag[m] != ' ' && row.flag[m] != '\0' && !row.zeroed[m]) cell.what += std::string(" flag ") + row.flag[m];
  return cell;
}

void heat_cells(XmlWriter& svg, const Series& series, const HeatContent& content, const HeatLayout& layout) {
  // A small gap between cells keeps neighbours apart when rows are tall enough.
  const double gap_y = layout.row_height >= 8.0 ? 1.0 : 0.0;
  svg.open("g").attr("class", "cells");
  size_t next = 0;
  for (int32_t year = content.first; year <= content.last; ++year) {
    const double y = GRID_TOP + (year - content.first) * layout.row_height;
    if (next >= series.years.size() || series.years[next].year != year) {
      svg.open("rect")
          .attr("class", "absent")
          .attr("x", GRID_LEFT)
          .attr("y", y)
          .attr("width", MONTHS * CELL_WIDTH - 1.0)
          .attr("height", layout.row_height - gap_y)
          .attr("fill", "url(#heat-absent)");
      svg.open("title").text(std::to_string(year) + ": no record").close();
      svg.close();
      continue;
    }
    const Year& row = series.years[next++];
    for (int m = 0; m < MONTHS; ++m) {
      const HeatCell cell = heat_cell(row, m, layout);
      svg.open("rect")
          .attr("class", cell.cls)
          .attr("x", GRID_LEFT + m * CELL_WIDTH)
          .attr("y", y)
          .attr("width", CELL_WIDTH - 1.0)
          .attr("height", layout.row_height - gap_y)
          .attr("fill", cell.fill);
      if (row.blank[m] && !row.zeroed[m]) svg.attr("stroke", "#8a8a8a").attr("stroke-width", 0.6);
      svg.open("title").text(cell_title(year, m, cell.what)).close();
      svg.close();
    }
  }
  if (content.rows() <= 0 || !(content.any || content.zeroed || content.blank || content.nonfinite)) {
    // In the empty grid, between the month names and the axis label.
    draw_no_data(svg, GRID_LEFT + MONTHS * CELL_WIDTH / 2, (GRID_TOP + layout.grid_bottom) / 2 + 5);
  }
  svg.close();
}

// The colour bar with round ticks, then one swatch per kind of cell that is not a value.
void heat_legend(XmlWriter& svg, const HeatContent& content, const HeatLayout& layout, std::string_view label) {
  const double bar_top = GRID_TOP + 26.0;
  const double bar_bottom = bar_top + layout.bar_height;
  svg.open("g").attr("class", "legend").attr("font-size", TICK_SIZE).attr("fill", INK);
  svg.open("text").attr("x", LEGEND_LEFT).attr("y", GRID_TOP + 8).attr("font-size", LABEL_SIZE);
  svg.text(detail::fitted(label, LABEL_SIZE, WIDTH - LEGEND_LEFT - 8));
  svg.close();
  svg.open("rect")
      .attr("class", "scale-bar")
      .attr("x", LEGEND_LEFT)
      .attr("y", bar_top)
      .attr("width", 18)
      .attr("height", layout.bar_height)
      .attr("fill", "url(#heat-scale)")
      .attr("stroke", "#888888")
      .attr("stroke-width", 0.6)
      .close();
  svg.open("g").attr("class", "scale-ticks");
  for (int i = 0; i < layout.scale.count(); ++i) {
    const double y = bar_bottom - layout.colour_t(layout.scale.at(i)) * layout.bar_height;
    svg.open("g").attr("class", "tick");
    svg.open("line")
        .attr("x1", LEGEND_LEFT + 18)
        .attr("y1", y)
        .attr("x2", LEGEND_LEFT + 23)
        .attr("y2", y)
        .attr("stroke", INK)
        .close();
    svg.open("text").attr("x", LEGEND_LEFT + 27).attr("y", y + 4).text(layout.scale.label(i)).close();
    svg.close();
  }
  svg.close();
  double y = bar_bottom + 24.0;
  const auto swatch = [&](const char* cls, const std::string& fill, const char* label, bool outline) {
    svg.open("g").attr("class", std::string("swatch ") + cls);
    svg.open("rect").attr("x", LEGEND_LEFT).attr("y", y).attr("width", 18).attr("height", 12).attr("fill", fill);
    if (outline) svg.attr("stroke", "#8a8a8a").attr("stroke-width", 0.6);
    svg.close();
    svg.open("text").attr("x", LEGEND_LEFT + 26).attr("y", y + 10).text(label).close();
    svg.close();
    y += 22.0;
  };
  if (content.blank) swatch("blank", BLANK_FILL, "blank field", true);
  if (content.zeroed) swatch("zeroed", "url(#heat-zeroed)", "set to zero", false);
  if (content.nonfinite) swatch("nonfinite", NONFINITE_FILL, "not a number or infinite", false);
  if (content.absent) swatch("absent", "url(#heat-absent)", "no record for the year", true);
  svg.close();
}

}  // namespace

std::string heat_map_svg(const Series& all, const ChartOptions& options) {
  const Series series = std::move(in_period({&all, 1}, options).front());
  const HeatContent content = heat_content(series, options);
  const HeatLayout layout = heat_layout(content);
  XmlWriter svg;
  start_document(svg, layout.height, options.title);
  heat_defs(svg, layout);
  heat_axes(svg, content, layout);
  heat_cells(svg, series, content, layout);
  heat_legend(svg, content, layout, options.value_label.empty() ? "Monthly value" : options.value_label);
  return svg.finish();
}

std::string heat_map_svg(const Series& series, std::string_view title) {
  ChartOptions options;
  options.title = title;
  return heat_map_svg(series, options);
}

// ---------------------------------------------------------------- statistics charts

namespace {

constexpr const char* BAND_OUTER = "#C6DBEF";  // 5-95 per cent
constexpr const char* BAND_INNER = "#6BAED6";  // 25-75 per cent
constexpr const char* MEDIAN_INK = "#08306B";

// The styles of plain series by their position, as line_styles gives them.
LineStyle plain_style(size_t k) { return {PALETTE[k % PALETTE_SIZE], DASHES[(k / PALETTE_SIZE) % 4], 1.3}; }

std::string log_label(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The round value (1, 2 or 5 times a power of ten) at or below `value` (> 0), or at or above it.
double round_below(double value) {
  const double decade = std::pow(10.0, std::floor(std::log10(value)));
  for (const double m : {10.0, 5.0, 2.0, 1.0})
    if (m * decade <= value * (1 + 1e-12)) return m * decade;
  return decade / 2;  // log10 rounded up past the value
}

double round_above(double value) {
  const double decade = std::pow(10.0, std::floor(std::log10(value)));
  for (const double m : {0.5, 1.0, 2.0, 5.0, 10.0})
    if (m * decade >= value * (1 - 1e-12)) return m * decade;
  return decade * 20;
}

// A logarithmic value axis over the positive values lo..hi: from the round
// value (1, 2 or 5 times a power of ten) at or below them to the one at or
// above, ticked at those round values over three decades or less and at
// whole decades (every few over many) beyond; from the options' minimum when
// it is above zero.
Axis log_axis(double lo, double hi, const ChartOptions& options, double bottom, double top, std::string name) {
  Axis axis;
  axis.from = bottom;
  axis.to = top;
  axis.name = std::move(name);
  axis.log = true;
  axis.listed_ticks = true;
  const bool from_minimum = options.value_min && std::isfinite(*options.value_min) && *options.value_min > 0.0;
  if (from_minimum) {
    lo = *options.value_min;
    hi = std::max(hi, lo);
  }
  if (!(lo > 0.0 && hi > 0.0) || !std::isfinite(lo) || !std::isfinite(hi)) lo = 1.0, hi = 10.0;  // nothing: one decade
  axis.lo = from_minimum ? lo : round_below(lo);
  axis.hi = round_above(hi);
  if (axis.hi <= axis.lo * (1 + 1e-12)) axis.hi = round_above(axis.lo * 1.5);  // one value: the step above it
  const bool fine = std::log10(axis.hi / axis.lo) <= 3.0 + 1e-9;
  const int first = static_cast<int>(std::floor(std::log10(axis.lo) + 1e-12));
  const int last = static_cast<int>(std::ceil(std::log10(axis.hi) - 1e-12));
  const int inside = static_cast<int>(std::ceil(std::log10(axis.lo) - 1e-12));  // the first whole decade drawn
  const int every = last - inside > 8 ? (last - inside + 7) / 8 : 1;
  for (int k = first; k <= last; ++k) {
    for (const int mantissa : {1, 2, 5}) {
      if (!fine && (mantissa != 1 || k < inside || (k - inside) % every != 0)) continue;
      const double value = mantissa * std::pow(10.0, k);
      if (value < axis.lo * (1 - 1e-12) || value > axis.hi * (1 + 1e-12)) continue;
      axis.listed.emplace_back(value, log_label(value));
    }
  }
  return axis;
}

// Where a value is drawn on the frame's value axis: finite, and above zero on a logarithmic axis.
bool plottable(const Axis& axis, double value) { return std::isfinite(value) && (!axis.log || value > 0.0); }

}  // namespace

std::string duration_curves_svg(std::span<const Curve> curves, const ChartOptions& options) {
  const bool log = options.log_values;
  std::vector<std::vector<std::vector<Point>>> runs(curves.size());
  Extent extent;
  double positive_lo = std::numeric_limits<double>::infinity();
  uint64_t not_positive = 0;
  for (size_t i = 0; i < curves.size(); ++i) {
    bool joined = false;
    for (const CurvePoint& p : curves[i].points) {
      const bool finite = std::isfinite(p.x) && std::isfinite(p.y);
      const bool drawn = finite && (!log || p.y > 0.0);
      not_positive += finite && !drawn;
      add_point(runs[i], drawn ? std::optional<Point>(Point{p.x, p.y}) : std::nullopt, joined);
      if (!drawn) continue;
      extent.lo = std::min(extent.lo, p.y);
      extent.hi = std::max(extent.hi, p.y);
      extent.any = true;
      if (p.y > 0.0) positive_lo = std::min(positive_lo, p.y);
    }
  }
  std::vector<LegendEntry> legend;
  for (size_t i = 0; i < curves.size(); ++i) legend.push_back({curves[i].name, plain_style(i), std::nullopt});
  if (not_positive > 0)
    legend.push_back({std::to_string(not_positive) + (not_positive == 1 ? " value" : " values") +
                          " at or below zero, not drawn on the logarithmic axis",
                      std::nullopt, std::nullopt});
  XmlWriter measure;
  Frame frame;
  frame.top = draw_legend(measure, legend, 44.0) + 14.0;
  frame.bottom = frame.top + PLOT_HEIGHT;
  const std::string name = options.value_label.empty() ? "Monthly value" : options.value_label;
  frame.values = log ? log_axis(positive_lo, extent.hi, options, frame.bottom, frame.top, name)
                     : value_axis(extent, options, frame.bottom, frame.top, name);
  frame.values.labelled = extent.any || log;
  frame.clipped = options.value_min && std::isfinite(*options.value_min);
  Axis& across = frame.across;
  across.from = PLOT_LEFT;
  across.to = PLOT_RIGHT;
  across.lo = 0.0;
  across.hi = 100.0;
  across.ticks = detail::round_ticks(0.0, 100.0, 10);
  across.name = "Exceeded (per cent of the time)";
  const double height = frame.bottom + 56.0;

  XmlWriter svg;
  start_document(svg, height, options.title);
  draw_legend(svg, legend, 44.0);
  draw_axes(svg, frame);
  if (!extent.any) draw_no_data(svg, (PLOT_LEFT + PLOT_RIGHT) / 2, (frame.top + frame.bottom) / 2);
  if (frame.clipped) open_plot_clip(svg, frame, "fdc-plot");
  for (size_t i = 0; i < curves.size(); ++i) {
    const LineStyle style = plain_style(i);
    svg.open("g").attr("class", "series curve");
    svg.open("title").text(curves[i].name).close();
    for (const std::vector<Point>& run : runs[i]) {
      if (run.size() == 1) draw_point(svg, frame, run[0], 1.8, style.colour);
      if (run.size() > 1) draw_polyline(svg, frame, run, style, "values", 1.6, 1.0);
    }
    svg.close();
  }
  if (frame.clipped) svg.close();
  return svg.finish();
}

namespace {

// A position of a band chart: where it is drawn and its figures.
struct BandPoint {
  double x = 0.0;
  Bands bands;
};

// A position is drawn when its figures are finite and, on a logarithmic
// axis, its median is above zero; a band reaching zero or below there runs
// to the foot of the axis.
bool band_drawn(const Axis& axis, const Bands& b) {
  return b.n > 0 && std::isfinite(b.p5) && std::isfinite(b.p25) && plottable(axis, b.p50) && std::isfinite(b.p75) &&
         std::isfinite(b.p95);
}

double band_value(const Axis& axis, double value) { return axis.log && !(value > 0.0) ? axis.lo : value; }

// Runs of neighbouring positions with figures; `step` is the distance of
// neighbours, so that a gap of a position breaks a run.
std::vector<std::vector<BandPoint>> band_runs(const std::vector<BandPoint>& points, const Axis& axis, double step) {
  std::vector<std::vector<BandPoint>> runs;
  bool joined = false;
  double previous = 0.0;
  for (const BandPoint& p : points) {
    if (!band_drawn(axis, p.bands)) {
      joined = false;
      continue;
    }
    if (!joined || p.x - previous > step * 1.5) runs.emplace_back();
    runs.back().push_back(p);
    joined = true;
    previous = p.x;
  }
  return runs;
}

// A band between two of the figures, forward along the lower edge and back along the upper.
void draw_band(XmlWriter& svg, const Frame& frame, const std::vector<BandPoint>& run, double Bands::*lower,
               double Bands::*upper, const char* cls, const char* fill, double half) {
  std::string points;
  const auto add = [&](double x, double value) {
    if (!points.empty()) points += ' ';
    points += number_text(frame.x(x)) + "," + number_text(frame.y(band_value(frame.values, value)));
  };
  // A lone position is drawn as a short bar, half a step each side.
  if (run.size() == 1) {
    add(run[0].x - half, run[0].bands.*lower);
    add(run[0].x + half, run[0].bands.*lower);
    add(run[0].x + half, run[0].bands.*upper);
    add(run[0].x - half, run[0].bands.*upper);
  } else {
    for (const BandPoint& p : run) add(p.x, p.bands.*lower);
    for (auto p = run.rbegin(); p != run.rend(); ++p) add(p->x, p->bands.*upper);
  }
  svg.open("polygon").attr("class", cls).attr("points", points).attr("fill", fill).attr("stroke", "none").close();
}

void draw_bands(XmlWriter& svg, const Frame& frame, const std::vector<std::vector<BandPoint>>& runs, double half) {
  svg.open("g").attr("class", "bands");
  for (const auto& run : runs) draw_band(svg, frame, run, &Bands::p5, &Bands::p95, "band-5-95", BAND_OUTER, half);
  for (const auto& run : runs) draw_band(svg, frame, run, &Bands::p25, &Bands::p75, "band-25-75", BAND_INNER, half);
  const LineStyle median{MEDIAN_INK, "", 2.0};
  for (const auto& run : runs) {
    std::vector<Point> line;
    for (const BandPoint& p : run) line.push_back({p.x, p.bands.p50});
    if (line.size() == 1) {
      line = {{line[0].x - half, line[0].value}, {line[0].x + half, line[0].value}};
    }
    draw_polyline(svg, frame, line, median, "median", median.width, 1.0);
  }
  svg.close();
}

std::vector<LegendEntry> band_legend(const std::string& of) {
  return {{"median" + of, LineStyle{MEDIAN_INK, "", 2.0}, std::nullopt},
          {"25\u201375 per cent" + of, std::nullopt, std::nullopt, BAND_INNER},
          {"5\u201395 per cent" + of, std::nullopt, std::nullopt, BAND_OUTER}};
}

// Every figure of the bands that the axis can draw, with zero on a linear axis.
void band_extent(const Bands& b, bool log, Extent& e, double& positive_lo) {
  for (const double v : {b.p5, b.p25, b.p50, b.p75, b.p95}) {
    if (b.n == 0 || !std::isfinite(v) || (log && !(v > 0.0))) continue;
    e.lo = std::min(e.lo, v);
    e.hi = std::max(e.hi, v);
    e.any = true;
    if (v > 0.0) positive_lo = std::min(positive_lo, v);
  }
}

Axis band_value_axis(const Extent& e, double positive_lo, const ChartOptions& options, double bottom, double top) {
  const std::string name = options.value_label.empty() ? "Monthly value" : options.value_label;
  Axis axis = options.log_values ? log_axis(positive_lo, e.hi, options, bottom, top, name)
                                 : value_axis(e, options, bottom, top, name);
  axis.labelled = e.any || options.log_values;
  return axis;
}

constexpr double PANEL_HEADING = 26.0;

}  // namespace

std::string regime_svg(std::span<const Regime> regimes, const ChartOptions& options) {
  Extent extent;
  double positive_lo = std::numeric_limits<double>::infinity();
  for (const Regime& regime : regimes)
    for (const Bands& b : regime.month) band_extent(b, options.log_values, extent, positive_lo);
  const std::vector<LegendEntry> legend = band_legend(" of the years");
  XmlWriter measure;
  const double legend_bottom = draw_legend(measure, legend, 44.0);
  // One panel as tall as a line chart's plot; several share the height of two.
  const size_t panels = std::max<size_t>(regimes.size(), 1);
  const double plot_height = panels == 1 ? PLOT_HEIGHT : std::max(150.0, 2 * PLOT_HEIGHT / static_cast<double>(panels));
  const double panel_height = PANEL_HEADING + plot_height + 24.0;
  const double height = legend_bottom + 14.0 + panels * panel_height + 32.0;

  XmlWriter svg;
  start_document(svg, height, options.title);
  draw_legend(svg, legend, 44.0);
  for (size_t k = 0; k < panels; ++k) {
    Frame frame;
    frame.top = legend_bottom + 14.0 + k * panel_height + PANEL_HEADING;
    frame.bottom = frame.top + plot_height;
    frame.values = band_value_axis(extent, positive_lo, options, frame.bottom, frame.top);
    frame.clipped = options.value_min && std::isfinite(*options.value_min);
    Axis& across = frame.across;
    across.from = PLOT_LEFT;
    across.to = PLOT_RIGHT;
    across.lo = 0.0;
    across.hi = MONTHS;
    across.listed_ticks = true;
    for (int m = 0; m < MONTHS; ++m) across.listed.emplace_back(m + 0.5, MONTH_NAMES[m]);
    across.name = k + 1 == panels ? "Month" : "";
    svg.open("g").attr("class", "panel");
    if (k < regimes.size()) {
      svg.open("text")
          .attr("class", "panel-title")
          .attr("x", PLOT_LEFT)
          .attr("y", frame.top - 8)
          .attr("font-size", LABEL_SIZE + 1)
          .attr("font-weight", "bold")
          .attr("fill", INK)
          .text(detail::fitted(regimes[k].name, LABEL_SIZE + 1, PLOT_RIGHT - PLOT_LEFT, Weight::bold))
          .close();
    }
    draw_axes(svg, frame);
    std::vector<BandPoint> points;
    for (int m = 0; k < regimes.size() && m < MONTHS; ++m) points.push_back({m + 0.5, regimes[k].month[m]});
    const auto runs = band_runs(points, frame.values, 1.0);
    if (runs.empty()) draw_no_data(svg, (PLOT_LEFT + PLOT_RIGHT) / 2, (frame.top + frame.bottom) / 2);
    const std::string clip = "regime-plot-" + std::to_string(k + 1);
    if (frame.clipped) open_plot_clip(svg, frame, clip);
    draw_bands(svg, frame, runs, 0.3);
    if (frame.clipped) svg.close();
    svg.close();
  }
  return svg.finish();
}

std::string envelope_svg(const Envelope& envelope, const ChartOptions& options) {
  const double per_year = envelope.yearly ? 1.0 : MONTHS;
  std::vector<BandPoint> points;
  Extent extent;
  double positive_lo = std::numeric_limits<double>::infinity();
  bool fewer = false;
  int32_t first = 0, last = 0;
  for (size_t i = 0; i < envelope.bands.size(); ++i) {
    const int32_t year = envelope.first_year + static_cast<int32_t>(i / static_cast<size_t>(per_year));
    if (options.first_year != 0 && year < options.first_year) continue;
    if (options.last_year != 0 && year > options.last_year) continue;
    const double x = envelope.yearly ? year : envelope.first_year + (static_cast<double>(i) + 0.5) / MONTHS;
    points.push_back({x, envelope.bands[i]});
    band_extent(envelope.bands[i], options.log_values, extent, positive_lo);
    fewer |= envelope.bands[i].n > 0 && envelope.bands[i].n < envelope.series;
    first = first == 0 ? year : first;
    last = year;
  }
  if (options.first_year != 0) first = options.first_year;
  if (options.last_year != 0) last = options.last_year;
  if (first == 0 && last != 0) first = last;
  if (last == 0 && first != 0) last = first;
  const bool spanned = first != 0 && last >= first;

  const std::string of = " of the " + std::to_string(envelope.series) + (envelope.series == 1 ? " file" : " files");
  std::vector<LegendEntry> legend = band_legend(of);
  if (fewer)
    legend.push_back(
        {std::string("where some files hold no value, the figures of those that do"), std::nullopt, std::nullopt});
  XmlWriter measure;
  Frame frame;
  frame.top = draw_legend(measure, legend, 44.0) + 14.0;
  frame.bottom = frame.top + PLOT_HEIGHT;
  frame.values = band_value_axis(extent, positive_lo, options, frame.bottom, frame.top);
  if (envelope.yearly && options.value_label.empty()) frame.values.name = "Annual total";
  frame.clipped = options.value_min && std::isfinite(*options.value_min);
  frame.across = time_axis(first, last, spanned, envelope.yearly);
  // The median thins out where months crowd, as a monthly line does.
  const double units_per_point = (PLOT_RIGHT - PLOT_LEFT) / ((frame.across.hi - frame.across.lo) * per_year);
  frame.line_scale = std::clamp(units_per_point / 2.5, 0.5, 1.0);
  const double height = frame.bottom + (frame.across.minor.empty() ? 56.0 : 62.0);

  XmlWriter svg;
  start_document(svg, height, options.title);
  draw_legend(svg, legend, 44.0);
  draw_axes(svg, frame);
  const auto runs = band_runs(points, frame.values, 1.0 / per_year);
  if (runs.empty()) draw_no_data(svg, (PLOT_LEFT + PLOT_RIGHT) / 2, (frame.top + frame.bottom) / 2);
  if (frame.clipped) open_plot_clip(svg, frame, "envelope-plot");
  draw_bands(svg, frame, runs, 0.3 / per_year);
  if (frame.clipped) svg.close();
  return svg.finish();
}

}  // namespace chart
