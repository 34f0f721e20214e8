// The three chart kinds: monthly series, annual totals and the year-by-month
// heat map, drawn with the XML writer on a fixed drawing of 960 units wide.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "chart/chart.h"
#include "chart/svg_writer.h"
#include "files/render/render.h"

namespace chart {
namespace {

using detail::number_text;
using detail::Ticks;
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

// The title as drawn: one that would run past the drawing's edges is cut
// from the left like a legend's name (a default title starts with the file's
// path); the document's <title> keeps it whole.
std::string drawn_title(std::string_view title) {
  constexpr double margin = 20.0;
  // The limit is a count of characters, found by dividing the 920 units between the margins by the
  // width of one "M" at the title's size.
  const double per_character = detail::text_width("M", TITLE_SIZE);
  return detail::shortened(title, static_cast<size_t>((WIDTH - 2 * margin) / per_character));
}

// Leaves the root element open, so what the caller writes next is nested in it; callers end with
// finish(). It must come first, since it writes the XML declaration and the white background that
// lies under everything else.
void start_document(XmlWriter& svg, double height, std::string_view title) {
  svg.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  // With a viewBox but no width or height on the root, the drawing scales to the space it is shown
  // in.
  svg.open("svg")
      .attr("xmlns", "http://www.w3.org/2000/svg")
      .attr("viewBox", "0 0 " + number_text(WIDTH) + " " + number_text(height))
      .attr("font-family", "sans-serif")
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

// ---------------------------------------------------------------- markers

enum class Marker { plus, hash, star, zeroed };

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

// The class names let a style sheet or a script find the markers by kind. The return after the
// switch is not reached for the four enumerators.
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
  }
  return "";
}

// Builds the marker as one path centred on x, y, which are already drawing units and not data
// values.
void draw_marker(XmlWriter& svg, Marker marker, double x, double y, const std::string& colour) {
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
    // Three strokes cross at the centre, 60 degrees apart. The slanted ones end at 2 and 3.46 from
    // it, which is 4 times the cosine and sine of 60 degrees, so they are as long as the level
    // one.
    case Marker::star:
      d = "M" + n(x - s) + " " + n(y) + "H" + n(x + s) + "M" + n(x - 2) + " " + n(y - 3.46) + "L" + n(x + 2) + " " +
          n(y + 3.46) + "M" + n(x + 2) + " " + n(y - 3.46) + "L" + n(x - 2) + " " + n(y + 3.46);
      break;
    // A triangle filled white, so the line beneath does not show through it; the other markers are
    // open strokes.
    case Marker::zeroed:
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
  // When this is set the entry shows a line and `marker` is not read.
  std::optional<LineStyle> line;  // a line swatch, else a marker
  Marker marker = Marker::plus;
};

constexpr double LEGEND_ROW = 18.0;
constexpr size_t LEGEND_NAME_MOST = 48;

// Entries flow left to right in rows between the plot's edges; returns the
// y below the last row.
double draw_legend(XmlWriter& svg, const std::vector<LegendEntry>& entries, double top) {
  // With no entries `top` comes back unchanged and no empty group is written.
  if (entries.empty()) return top;
  svg.open("g").attr("class", "legend").attr("font-size", LABEL_SIZE).attr("fill", INK);
  double x = PLOT_LEFT;
  // y is the middle of the current row, not its top, so swatches can be drawn on it directly.
  double y = top + LEGEND_ROW / 2;
  for (const LegendEntry& entry : entries) {
    const std::string label = detail::shortened(entry.label, LEGEND_NAME_MOST);
    // 30 units for the swatch and the space after it, then the label, then 18 units before the
    // next entry.
    const double width = 30.0 + detail::text_width(label, LABEL_SIZE) + 18.0;
    // An entry that starts a row stays there even if it is too wide. Without the first test, such
    // an entry at the start of the legend would leave an empty row above it.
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
      // The attribute has to be added before close() ends the element.
      if (!entry.line->dash.empty()) svg.attr("stroke-dasharray", entry.line->dash);
      svg.close();
    } else {
      // Legend markers use the neutral ink, because in the plot the same marker appears in the
      // colour of whichever series it belongs to.
      draw_marker(svg, entry.marker, x + 12, y, INK);
    }
    svg.open("text").attr("x", x + 30).attr("y", y + 4).text(label).close();
    svg.close();
    x += width;
  }
  svg.close();
  // Half a row below the last middle is the lower edge: from a top of 44, one row has its middle
  // at 53 and the result is 62.
  return y + LEGEND_ROW / 2;
}

// ---------------------------------------------------------------- line charts

struct Point {
  double x;  // in years
  double value;
};

// The plotted form of one series: runs of points without a gap, and markers.
struct Trace {
  // A run is drawn as one connected line, so a gap is expressed by starting a new run, never by a
  // special point.
  std::vector<std::vector<Point>> runs;
  std::vector<std::pair<Point, Marker>> markers;
};

// Maps years and values to drawing units. Both tick ranges must have last different from first, as
// the two functions divide by that difference.
struct Frame {
  double top = 0.0;
  double bottom = 0.0;
  Ticks years;
  Ticks values;
  double line_scale = 1.0;     // thinner lines where points crowd (150 years of months)
  bool years_labelled = true;  // no year is labelled when no value is plotted
  // The first tick falls on the left edge at 84 and the last on the right edge at 936.
  double x(double year) const {
    return PLOT_LEFT + (year - years.first) / (years.last - years.first) * (PLOT_RIGHT - PLOT_LEFT);
  }
  // SVG's y grows downwards, so the lowest value lands on `bottom` and larger values are
  // subtracted from it.
  double y(double value) const {
    return bottom - (value - values.first) / (values.last - values.first) * (bottom - top);
  }
};

void draw_axes(XmlWriter& svg, const Frame& frame, std::string_view value_label) {
  svg.open("g").attr("class", "y-axis").attr("font-size", TICK_SIZE).attr("fill", INK);
  // Ticks and grid lines are one loop, so a label cannot drift from its line. The line at exactly
  // zero is darker, to set negative values apart from positive ones.
  for (int i = 0; i < frame.values.count(); ++i) {
    const double y = frame.y(frame.values.at(i));
    svg.open("g").attr("class", "tick");
    svg.open("line")
        .attr("x1", PLOT_LEFT)
        .attr("y1", y)
        .attr("x2", PLOT_RIGHT)
        .attr("y2", y)
        .attr("stroke", frame.values.at(i) == 0.0 ? "#999999" : GRID)
        .close();
    // The y of a text is its baseline; 4 units lower brings the digits about level with the line.
    svg.open("text")
        .attr("x", PLOT_LEFT - 8)
        .attr("y", y + 4)
        .attr("text-anchor", "end")
        .text(frame.values.label(i))
        .close();
    svg.close();
  }
  const double middle = (frame.top + frame.bottom) / 2;
  svg.open("text")
      .attr("class", "axis-label")
      .attr("x", 20)
      .attr("y", middle)
      .attr("font-size", LABEL_SIZE)
      .attr("text-anchor", "middle")
      .attr("transform", "rotate(-90 20 " + number_text(middle) + ")")
      .text(value_label)
      .close();
  svg.close();

  svg.open("g").attr("class", "x-axis").attr("font-size", TICK_SIZE).attr("fill", INK);
  // The flag is tested in the loop condition, so a chart without points keeps its "Year" label but
  // gets no tick or number.
  for (int i = 0; frame.years_labelled && i < frame.years.count(); ++i) {
    const double x = frame.x(frame.years.at(i));
    svg.open("g").attr("class", "tick");
    svg.open("line")
        .attr("x1", x)
        .attr("y1", frame.bottom)
        .attr("x2", x)
        .attr("y2", frame.bottom + 5)
        .attr("stroke", INK)
        .close();
    // The text is still open here: the first close below ends it and the second ends the tick
    // group.
    svg.open("text").attr("x", x).attr("y", frame.bottom + 18).attr("text-anchor", "middle").text(frame.years.label(i));
    svg.close();
    svg.close();
  }
  svg.open("text")
      .attr("class", "axis-label")
      .attr("x", (PLOT_LEFT + PLOT_RIGHT) / 2)
      .attr("y", frame.bottom + 40)
      .attr("font-size", LABEL_SIZE)
      .attr("text-anchor", "middle")
      .text("Year")
      .close();
  svg.close();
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

// Expects a run of at least two points, which draw_trace ensures; a polyline with a single point
// would show no line.
void draw_polyline(XmlWriter& svg, const Frame& frame, const std::vector<Point>& run, const LineStyle& style) {
  std::string points;
  for (const Point& p : run) {
    if (!points.empty()) points += ' ';
    points += number_text(frame.x(p.x)) + "," + number_text(frame.y(p.value));
  }
  svg.open("polyline")
      .attr("points", points)
      .attr("fill", "none")
      .attr("stroke", style.colour)
      .attr("stroke-width", style.width * frame.line_scale)
      .attr("stroke-linejoin", "round");
  if (!style.dash.empty()) svg.attr("stroke-dasharray", style.dash);
  svg.close();
}

void draw_trace(XmlWriter& svg, const Frame& frame, const Series& series, const Trace& trace, const LineStyle& style,
                bool point_markers) {
  // One group per series. Its title child makes viewers show the full name as a tooltip, even
  // where the legend had to shorten it.
  svg.open("g").attr("class", series.combined ? "series combined" : "series");
  svg.open("title").text(series.name).close();
  for (const std::vector<Point>& run : trace.runs) {
    // Taken when the chart has no circles at its points; with point markers on, the loop further
    // down already shows a lone point.
    if (run.size() == 1 && !point_markers) {
      // A lone point between gaps still shows.
      svg.open("circle")
          .attr("class", "point")
          .attr("cx", frame.x(run[0].x))
          .attr("cy", frame.y(run[0].value))
          .attr("r", 1.8)
          .attr("fill", style.colour)
          .close();
      continue;
    }
    if (run.size() > 1) draw_polyline(svg, frame, run, style);
    if (point_markers) {
      for (const Point& p : run) {
        svg.open("circle")
            .attr("class", "point")
            .attr("cx", frame.x(p.x))
            .attr("cy", frame.y(p.value))
            .attr("r", series.combined ? 2.6 : 2.2)
            .attr("fill", style.colour)
            .close();
      }
    }
  }
  // Markers come after lines and circles so that they stay visible on top.
  for (const auto& [point, marker] : trace.markers) {
    draw_marker(svg, marker, frame.x(point.x), frame.y(point.value), style.colour);
  }
  svg.close();
}

// One line chart: traces, legend, axes; the x axis in years.
std::string line_chart(std::span<const Series> series, const std::vector<Trace>& traces, std::string_view title,
                       std::string_view value_label, bool point_markers) {
  // traces[i] must belong to series[i]; legend, styles and drawing all rely on that index.
  const std::vector<LineStyle> styles = line_styles(series);
  std::vector<LegendEntry> legend;
  for (size_t i = 0; i < series.size(); ++i) legend.push_back({series[i].name, styles[i]});
  // Indexed by the value of Marker, so its size must grow with that enum. Only kinds that occur in
  // some trace reach the legend, in the fixed order of the loop below and not in order of
  // appearance.
  bool seen[4] = {};
  for (const Trace& trace : traces)
    for (const auto& marker : trace.markers) seen[static_cast<int>(marker.second)] = true;
  for (const Marker marker : {Marker::plus, Marker::hash, Marker::star, Marker::zeroed})
    if (seen[static_cast<int>(marker)]) legend.push_back({marker_label(marker), std::nullopt, marker});

  // The value domain: every plotted value, and zero.
  double lo = 0.0, hi = 0.0, first_year = 0.0, last_year = 0.0;
  bool any = false;
  for (const Trace& trace : traces) {
    for (const auto& run : trace.runs) {
      for (const Point& p : run) {
        lo = std::min(lo, p.value);
        hi = std::max(hi, p.value);
        // The years start from the first point found, since a start at 0 would stretch the axis
        // back to year 0. The floor takes a month's position back to its year: 1950.96 counts as
        // 1950.
        first_year = any ? std::min(first_year, std::floor(p.x)) : std::floor(p.x);
        last_year = any ? std::max(last_year, std::floor(p.x)) : std::floor(p.x);
        any = true;
      }
    }
  }

  // Measure the legend first: the height of the drawing follows from it.
  XmlWriter measure;
  // The writer `measure` is thrown away. The real call below must pass the same entries and top,
  // or the plot would not fit under the legend.
  const double legend_bottom = draw_legend(measure, legend, 44.0);
  Frame frame;
  // With a legend of one row ending at 62, the plot runs from 76 to 436 and the drawing is 492
  // high; the last 56 units hold the year labels and the axis title.
  frame.top = legend_bottom + 14.0;
  frame.bottom = frame.top + PLOT_HEIGHT;
  const double height = frame.bottom + 56.0;
  frame.values = detail::round_ticks(lo, hi, 8);
  frame.years_labelled = any;
  // The end is one year past the last, because points lie inside their year: December 2050 is at
  // about 2050.96 and needs the axis to reach 2051. Without points, a span from 0 to 1 keeps the
  // divisions in Frame valid.
  frame.years = any ? detail::year_ticks(static_cast<int>(first_year), static_cast<int>(last_year) + 1, 14)
                    : detail::year_ticks(0, 1, 2);
  const double units_per_point =
      (PLOT_RIGHT - PLOT_LEFT) / ((frame.years.last - frame.years.first) * (point_markers ? 1 : MONTHS));
  // Lines keep their full width from 2.5 units per point and never go below half. Monthly points
  // over 150 years have 852 / 1800 = 0.47 units each, which gives 0.19 and is raised to 0.5; over
  // 10 years they have 7.1 and stay at 1.
  frame.line_scale = std::clamp(units_per_point / 2.5, 0.5, 1.0);

  XmlWriter svg;
  start_document(svg, height, title);
  draw_legend(svg, legend, 44.0);
  // Axes come before the traces, so the grid lies beneath the data.
  draw_axes(svg, frame, value_label);
  if (!any) {
    svg.open("text")
        .attr("class", "no-data")
        .attr("x", (PLOT_LEFT + PLOT_RIGHT) / 2)
        .attr("y", (frame.top + frame.bottom) / 2)
        .attr("text-anchor", "middle")
        .attr("font-size", 16)
        .attr("fill", INK)
        .text("No values to plot")
        .close();
  }
  for (const size_t i : drawing_order(series)) {
    // A series without years still gets its titled group when another series has points.
    if (series[i].years.empty() && !any) continue;
    draw_trace(svg, frame, series[i], traces[i], styles[i], point_markers);
  }
  return svg.finish();
}

// Points are cut into runs wherever a year is missing or a value is not finite.
void add_point(Trace& trace, std::optional<Point> point, bool& joined) {
  // No point means a gap: nothing is stored, and the cleared flag makes the next point open a new
  // run. Callers clear the same flag themselves when a year is missing.
  if (!point) {
    joined = false;
    return;
  }
  if (!joined || trace.runs.empty()) trace.runs.emplace_back();
  trace.runs.back().push_back(*point);
  joined = true;
}

}  // namespace

std::string monthly_series_svg(std::span<const Series> series, std::string_view title) {
  std::vector<Trace> traces;
  for (const Series& s : series) {
    Trace trace;
    bool joined = false;
    int32_t previous = 0;
    for (const Year& year : s.years) {
      // 1952 after 1950 is not 1951, so the line breaks there. `previous` is not consulted until a
      // point has been added, so its start value of 0 does no harm.
      if (joined && year.year != previous + 1) joined = false;
      previous = year.year;
      for (int m = 0; m < MONTHS; ++m) {
        const double value = year.value[m];
        // Months sit at the middle of their twelfth: January 1950 at 1950.042 and December at
        // 1950.958. The step from December to the next January is therefore the same as between
        // other months.
        const Point point{year.year + (m + 0.5) / MONTHS, value};
        // Such a month also loses its marker, since there is no height to draw it at.
        if (!std::isfinite(value)) {
          add_point(trace, std::nullopt, joined);
          continue;
        }
        add_point(trace, point, joined);
        if (const auto marker = marker_of(year, m)) trace.markers.emplace_back(point, *marker);
      }
    }
    traces.push_back(std::move(trace));
  }
  // Circles are off here, as twelve points a year would crowd the line; single points are still
  // drawn by draw_trace.
  return line_chart(series, traces, title, "Monthly value", false);
}

std::string annual_totals_svg(std::span<const Series> series, std::string_view title) {
  std::vector<Trace> traces;
  for (const Series& s : series) {
    Trace trace;
    bool joined = false;
    int32_t previous = 0;
    for (const Year& year : s.years) {
      if (joined && year.year != previous + 1) joined = false;
      previous = year.year;
      // The total is taken as stored and not summed again from the months, so it agrees with the
      // combination's own arithmetic.
      const double value = year.annual;
      // The total stands at the middle of its year. No markers are added, so the flags of single
      // months do not appear in this chart or its legend.
      add_point(trace, std::isfinite(value) ? std::optional<Point>({year.year + 0.5, value}) : std::nullopt, joined);
    }
    traces.push_back(std::move(trace));
  }
  return line_chart(series, traces, title, "Annual total", true);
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

}  // namespace

std::string heat_map_svg(const Series& series, std::string_view title) {
  double lo = 0.0, hi = 0.0;
  bool any = false;
  bool zeroed = false, blank = false, nonfinite = false, absent = false;
  for (const Year& year : series.years) {
    for (int m = 0; m < MONTHS; ++m) {
      const double v = year.value[m];
      // The order of these tests must match the one used for the cells below, or the legend could
      // name a kind that is not drawn. Months of the first three kinds do not widen the colour
      // range.
      if (year.zeroed[m]) {
        zeroed = true;
      } else if (year.blank[m]) {
        blank = true;
      } else if (!std::isfinite(v)) {
        nonfinite = true;
      } else {
        // The first value sets both ends, so zero is not forced into the range as it is in the
        // line charts, and the colours spread over the values present.
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
      }
    }
  }
  // Without years the range is 0 to -1, which gives 0 rows and makes the loops over years do
  // nothing.
  const int32_t first = series.years.empty() ? 0 : series.years.front().year;
  const int32_t last = series.years.empty() ? -1 : series.years.back().year;
  const int rows = last - first + 1;
  // Relies on the years being ascending and unique: 1950 and 1952 are 2 entries in a span of 3
  // rows, so one is absent.
  absent = static_cast<int>(series.years.size()) < rows;
  // Rows share 560 units within limits: up to 28 rows get 20 each, 40 rows get 14, and 150 rows
  // would get 3.7 but are held at 5, so the grid grows to 750.
  const double row_height = rows > 0 ? std::clamp(560.0 / rows, 5.0, 20.0) : 20.0;
  // At least one row's height is kept, which leaves a place for the message when there are no
  // years.
  const double grid_bottom = GRID_TOP + std::max(rows, 1) * row_height;
  const Ticks scale = detail::round_ticks(lo, hi, 6);
  const double bar_height = std::min(260.0, std::max(160.0, grid_bottom - GRID_TOP - 120.0));
  // Adds the four flags as 0 or 1. The 22 units per swatch in the next line must equal the step in
  // `swatch` below, or the drawing's height no longer fits the legend.
  const int swatches = blank + zeroed + nonfinite + absent;
  const double legend_bottom = GRID_TOP + 26.0 + bar_height + 12.0 + swatches * 22.0;
  const double height = std::max(grid_bottom, legend_bottom) + 44.0;
  // Uses the range of the round ticks and not lo and hi, so that a cell's colour matches the same
  // value on the colour bar.
  const auto colour_of = [&](double v) { return scale_colour((v - scale.first) / (scale.last - scale.first)); };

  XmlWriter svg;
  start_document(svg, height, title);
  svg.open("defs");
  svg.open("pattern")
      .attr("id", "heat-zeroed")
      .attr("width", 6)
      .attr("height", 6)
      .attr("patternUnits", "userSpaceOnUse")
      .attr("patternTransform", "rotate(45)");
  // The stripes lie on the colour for 0.0, the value such a month was set to. If zero is outside
  // the scale, the nearest end colour is used.
  svg.open("rect").attr("width", 6).attr("height", 6).attr("fill", colour_of(0.0)).close();
  svg.open("line")
      .attr("x1", 0)
      .attr("y1", 0)
      .attr("x2", 0)
      .attr("y2", 6)
      .attr("stroke", "#ffffff")
      .attr("stroke-width", 2.5);
  // Ends the line, then the pattern.
  svg.close().close();
  svg.open("pattern")
      .attr("id", "heat-absent")
      .attr("width", 8)
      .attr("height", 8)
      .attr("patternUnits", "userSpaceOnUse")
      .attr("patternTransform", "rotate(-45)");
  svg.open("rect").attr("width", 8).attr("height", 8).attr("fill", "#f2f2f2").close();
  svg.open("line")
      .attr("x1", 0)
      .attr("y1", 0)
      .attr("x2", 0)
      .attr("y2", 8)
      .attr("stroke", "#c8c8c8")
      .attr("stroke-width", 1.5);
  svg.close().close();
  // Runs from y = 1 up to y = 0, so the low colours are at the bottom of the bar, in line with the
  // tick positions computed later.
  svg.open("linearGradient").attr("id", "heat-scale").attr("x1", 0).attr("y1", 1).attr("x2", 0).attr("y2", 0);
  for (int i = 0; i < SCALE_STOPS; ++i) {
    char offset[16];  // exact eighths, as the cells are interpolated
    std::snprintf(offset, sizeof offset, "%.4g", static_cast<double>(i) / (SCALE_STOPS - 1));
    svg.open("stop").attr("offset", offset).attr("stop-color", hex_colour(SCALE[i])).close();
  }
  svg.close();
  svg.close();

  // Month labels above the columns, year labels left of the rows.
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
      .attr("y", grid_bottom + 24)
      .attr("font-size", LABEL_SIZE)
      .attr("text-anchor", "middle")
      .text("Month")
      .close();
  svg.close();
  int label_every = 1;
  // Takes the smallest step that leaves at least 13 units between labels. Rows of 14 units are all
  // labelled; at 5 units, steps 1 and 2 give 5 and 10, so every fifth year is.
  for (const int k : {1, 2, 5, 10, 20, 25, 50}) {
    label_every = k;
    if (k * row_height >= 13.0) break;
  }
  svg.open("g").attr("class", "y-axis").attr("font-size", TICK_SIZE).attr("fill", INK);
  for (int32_t year = first; year <= last; ++year) {
    // Labels fall on multiples of the step, such as 1950 and 1955, and not on offsets from the
    // first year. A single row is labelled whatever its year.
    if (year % label_every != 0 && !(rows <= 1)) continue;
    svg.open("text")
        .attr("x", GRID_LEFT - 8)
        .attr("y", GRID_TOP + (year - first + 0.5) * row_height + 4)
        .attr("text-anchor", "end")
        .text(std::to_string(year))
        .close();
  }
  const double middle = (GRID_TOP + grid_bottom) / 2;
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

  // The cells. A small gap between cells keeps neighbours apart when rows are tall enough.
  const double gap_y = row_height >= 8.0 ? 1.0 : 0.0;
  svg.open("g").attr("class", "cells");
  // Walks the entries in step with the calendar years and moves on only when a year is found, so
  // years out of order would be drawn as absent.
  size_t next = 0;
  for (int32_t year = first; year <= last; ++year) {
    const double y = GRID_TOP + (year - first) * row_height;
    if (next >= series.years.size() || series.years[next].year != year) {
      // A missing year is one wide rectangle, not twelve cells, and its title explains it as a
      // tooltip.
      svg.open("rect")
          .attr("class", "absent")
          .attr("x", GRID_LEFT)
          .attr("y", y)
          .attr("width", MONTHS * CELL_WIDTH - 1.0)
          .attr("height", row_height - gap_y)
          .attr("fill", "url(#heat-absent)");
      svg.open("title").text(std::to_string(year) + ": no record").close();
      svg.close();
      continue;
    }
    const Year& row = series.years[next++];
    for (int m = 0; m < MONTHS; ++m) {
      const double v = row.value[m];
      std::string cls = "cell", fill, what;
      if (row.zeroed[m]) {
        cls = "cell zeroed", fill = "url(#heat-zeroed)", what = "set to zero";
      } else if (row.blank[m]) {
        cls = "cell blank", fill = BLANK_FILL, what = "blank";
      } else if (!std::isfinite(v)) {
        cls = "cell nonfinite", fill = NONFINITE_FILL, what = std::isnan(v) ? "not a number" : "infinite";
      } else {
        fill = colour_of(v), what = value_text(row.value[m]);
      }
      // The zero character is the default of the flag field and counts as no flag. A zeroed month
      // does not mention its flag, just as the line chart does not mark it.
      if (row.flag[m] != ' ' && row.flag[m] != '\0' && !row.zeroed[m]) what += std::string(" flag ") + row.flag[m];
      svg.open("rect")
          .attr("class", cls)
          .attr("x", GRID_LEFT + m * CELL_WIDTH)
          .attr("y", y)
          .attr("width", CELL_WIDTH - 1.0)
          .attr("height", row_height - gap_y)
          .attr("fill", fill);
      // White cells on a white page need an outline. It has to be set before the title is opened,
      // while the rectangle can still take attributes.
      if (row.blank[m] && !row.zeroed[m]) svg.attr("stroke", "#8a8a8a").attr("stroke-width", 0.6);
      svg.open("title").text(cell_title(year, m, what)).close();
      svg.close();
    }
  }
  if (rows <= 0 || !(any || zeroed || blank || nonfinite)) {
    // In the empty grid, between the month names and the axis label.
    svg.open("text")
        .attr("class", "no-data")
        .attr("x", GRID_LEFT + MONTHS * CELL_WIDTH / 2)
        .attr("y", (GRID_TOP + grid_bottom) / 2 + 5)
        .attr("text-anchor", "middle")
        .attr("font-size", 16)
        .attr("fill", INK)
        .text("No values to plot")
        .close();
  }
  svg.close();

  // The legend: the colour bar with round ticks, then one swatch per kind of cell that is not a value.
  const double bar_top = GRID_TOP + 26.0;
  const double bar_bottom = bar_top + bar_height;
  svg.open("g").attr("class", "legend").attr("font-size", TICK_SIZE).attr("fill", INK);
  // The close that follows ends this text and not the group; the legend group stays open until the
  // end of the function.
  svg.open("text").attr("x", LEGEND_LEFT).attr("y", GRID_TOP + 8).attr("font-size", LABEL_SIZE).text("Monthly value");
  svg.close();
  svg.open("rect")
      .attr("class", "scale-bar")
      .attr("x", LEGEND_LEFT)
      .attr("y", bar_top)
      .attr("width", 18)
      .attr("height", bar_height)
      .attr("fill", "url(#heat-scale)")
      .attr("stroke", "#888888")
      .attr("stroke-width", 0.6)
      .close();
  svg.open("g").attr("class", "scale-ticks");
  for (int i = 0; i < scale.count(); ++i) {
    // Measured upwards from the bottom of the bar, the same direction as the gradient.
    const double y = bar_bottom - (scale.at(i) - scale.first) / (scale.last - scale.first) * bar_height;
    svg.open("g").attr("class", "tick");
    svg.open("line")
        .attr("x1", LEGEND_LEFT + 18)
        .attr("y1", y)
        .attr("x2", LEGEND_LEFT + 23)
        .attr("y2", y)
        .attr("stroke", INK)
        .close();
    svg.open("text").attr("x", LEGEND_LEFT + 27).attr("y", y + 4).text(scale.label(i)).close();
    svg.close();
  }
  svg.close();
  double y = bar_bottom + 24.0;
  // Captures y by reference and moves it down after drawing, so calls stack without gaps when a
  // kind is skipped.
  const auto swatch = [&](const char* cls, const std::string& fill, const char* label, bool outline) {
    svg.open("g").attr("class", std::string("swatch ") + cls);
    svg.open("rect").attr("x", LEGEND_LEFT).attr("y", y).attr("width", 18).attr("height", 12).attr("fill", fill);
    if (outline) svg.attr("stroke", "#8a8a8a").attr("stroke-width", 0.6);
    svg.close();
    svg.open("text").attr("x", LEGEND_LEFT + 26).attr("y", y + 10).text(label).close();
    svg.close();
    y += 22.0;
  };
  if (blank) swatch("blank", BLANK_FILL, "blank field", true);
  if (zeroed) swatch("zeroed", "url(#heat-zeroed)", "set to zero", false);
  if (nonfinite) swatch("nonfinite", NONFINITE_FILL, "not a number or infinite", false);
  if (absent) swatch("absent", "url(#heat-absent)", "no record for the year", true);
  svg.close();
  return svg.finish();
}

}  // namespace chart
