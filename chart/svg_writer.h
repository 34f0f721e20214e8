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
  std::string label(int i) const;  // exact for round numbers: "0.5", "120", "2e+30"
};

// Ticks covering [lo, hi] with about `target` intervals; a domain of one
// value (or none) gets the interval next to it.
Ticks round_ticks(double lo, double hi, int target);

// Whole-year ticks covering [first_year, last_year] with at most `most` labels.
Ticks year_ticks(int first_year, int last_year, int most);

// Width of `text` at `font_size` in drawing units: a generous estimate for
// a sans-serif face, used to keep labels from overlapping.
double text_width(std::string_view text, double font_size);

// `text` shortened to at most `most` characters, cut from the left with "…"
// (the end of a path names the file).
std::string shortened(std::string_view text, size_t most);

}  // namespace chart::detail
