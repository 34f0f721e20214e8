// Internal to chart/: a small XML writer for SVG documents and the axis
// arithmetic (round ticks, number labels) that the three charts share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace chart::detail {

// Builds one XML document element by element. Attribute values and text are
// escaped; numbers are written with at most two decimals, so 0.01 drawing
// units is the resolution of every coordinate.
class XmlWriter {
 public:
  XmlWriter& open(std::string_view tag);
  XmlWriter& attr(std::string_view name, std::string_view value);
  XmlWriter& attr(std::string_view name, double number);
  XmlWriter& text(std::string_view bytes);
  XmlWriter& raw(std::string_view markup);  // already well-formed markup
  // Ends the innermost open element ("/>" when it has no content yet).
  XmlWriter& close();
  // The document; every open element closed.
  std::string finish();

 private:
  void end_start_tag();
  std::string out_;
  std::vector<std::string> open_;
  bool start_tag_open_ = false;
};

// A coordinate or length with at most two decimals, trailing zeros dropped.
std::string number_text(double value);

// Round ticks from `first` to `last` by `step` (1, 2 or 5 times a power of
// ten); first <= every value of the domain asked for <= last.
struct Ticks {
  double first = 0.0;
  double last = 1.0;
  double step = 1.0;
  int exponent = 0;  // step = mantissa * 10^exponent
  int count() const;
  double at(int i) const;
  // Exact for round numbers and at most 8 characters for a step of 10^-5 or
  // more: "0.5", "120", "-1.5 M" (from a million on, the largest tick's SI
  // prefix: M, G, T, P, E, one number of decimals for the axis), "2.0e+30".
  std::string label(int i) const;
};

// Ticks covering [lo, hi] with about `target` intervals; a domain of one
// value (or none) gets the interval next to it.
Ticks round_ticks(double lo, double hi, int target);

// Whole-year ticks inside [first_year, last_year] (round to a step of 1, 2,
// 5, 10, 20, 25, 50 or 100 years), at most `most` of them and at least two
// (one when the two years are the same).
Ticks year_ticks(int first_year, int last_year, int most);

// The faces a chart names: DejaVu Sans and DejaVu Sans Bold.
enum class Weight { regular, bold };

// The font-family a chart names, whose metrics text_width uses.
inline constexpr const char* FONT_FAMILY = "DejaVu Sans, sans-serif";

// Width of `text` (UTF-8) at `font_size` in drawing units: the sum of the
// face's advance widths, without kerning; a character the table lacks (and a
// byte that is not UTF-8, drawn as U+FFFD) counts as one em, wider than most.
double text_width(std::string_view text, double font_size, Weight weight = Weight::regular);

// `text` whole when it is at most `width` wide, else as much of its end as
// fits after "…" (the end of a path names the file; units end a label).
std::string fitted(std::string_view text, double font_size, double width, Weight weight = Weight::regular);

}  // namespace chart::detail
