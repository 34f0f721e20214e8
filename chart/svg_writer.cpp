// The XML writer, markup escaping and axis arithmetic shared by the charts.
#include "chart/svg_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "chart/chart.h"

namespace chart {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t utf8_length(std::string_view s) {
  // byte(0) is read at once, so `s` must not be empty. The cast matters because char may be signed
  // and the comparisons need 0 to 255.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned min = 0;
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only encode ASCII in two bytes, F5 and up because
  // they lead past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, min = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, min = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, min = 0x10000;
  else
    return 0;
  if (s.size() < length) return 0;
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
  // bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
  unsigned code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // `min` refuses a code written in more bytes than it needs, such as E0 80 80 for U+0000.
  // Surrogates and codes past U+10FFFF are no characters either.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code == 0xFFFE || code == 0xFFFF) return 0;  // not characters in XML
  return length;
}

}  // namespace

std::string markup_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const unsigned char c = static_cast<unsigned char>(bytes.front());
    size_t length = utf8_length(bytes);
    // Tab and line feed count too, so a line break in the input never becomes one in the markup.
    if (c < 0x20 || c == 0x7F) length = 0;  // control characters are not text here
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // This is U+FFFD in UTF-8, one for each bad byte: a character cut off after E2 80 gives
        // two of them.
        if (length == 0) {
          out += "\xEF\xBF\xBD";
          length = 1;
        } else {
          out.append(bytes.substr(0, length));
        }
    }
    bytes.remove_prefix(length == 0 ? 1 : length);
  }
  return out;
}

namespace detail {

XmlWriter& XmlWriter::open(std::string_view tag) {
  end_start_tag();
  out_ += '<';
  out_ += tag;
  open_.emplace_back(tag);
  start_tag_open_ = true;
  return *this;
}

// Appends straight to the start tag, so it belongs after open() and before any text, raw markup or
// child element.
XmlWriter& XmlWriter::attr(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  out_ += markup_text(value);
  out_ += '"';
  return *this;
}

XmlWriter& XmlWriter::attr(std::string_view name, double number) { return attr(name, number_text(number)); }

// Even empty text ends the start tag, so the element then closes with an end tag rather than "/>".
XmlWriter& XmlWriter::text(std::string_view bytes) {
  end_start_tag();
  out_ += markup_text(bytes);
  return *this;
}

XmlWriter& XmlWriter::raw(std::string_view markup) {
  end_start_tag();
  out_ += markup;
  return *this;
}

XmlWriter& XmlWriter::close() {
  if (start_tag_open_) {
    out_ += "/>";
    start_tag_open_ = false;
  } else {
    out_ += "</";
    out_ += open_.back();
    out_ += '>';
  }
  open_.pop_back();
  if (open_.size() <= 1) out_ += '\n';  // one top-level part per line
  return *this;
}

std::string XmlWriter::finish() {
  while (!open_.empty()) close();
  // The buffer is moved out, so the writer is spent after this call.
  return std::move(out_);
}

void XmlWriter::end_start_tag() {
  if (start_tag_open_) {
    out_ += '>';
    start_tag_open_ = false;
  }
}

std::string number_text(double value) {
  double rounded = std::round(value * 100.0) / 100.0;
  // -0.001 rounds to -0.0, which compares equal to 0.0 and is replaced by positive zero.
  if (rounded == 0.0) rounded = 0.0;  // no "-0"
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 2);
  std::string text(buffer, result.ptr);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

int Ticks::count() const { return static_cast<int>(std::llround((last - first) / step)) + 1; }

double Ticks::at(int i) const {
  // Multiples of the step, so that labels and positions agree exactly.
  return (std::round(first / step) + i) * step;
}

std::string Ticks::label(int i) const {
  const double value = at(i);
  if (value == 0.0) return "0";
  char buffer[64];
  const double largest = std::max(std::fabs(first), std::fabs(last));
  if (largest >= 1e6 && largest < 1e21) {
    // Volumes: "200 M" rather than "200000000", the prefix of the largest tick for all.
    constexpr const char* PREFIXES[] = {"M", "G", "T", "P", "E"};
    // The largest tick picks the prefix: 200000000 has a log10 of 8.3, so power is 6 and the
    // prefix "M". The clamp keeps the index inside PREFIXES even if log10 rounds up to 21 just
    // below 1e21.
    const int power = std::clamp(3 * static_cast<int>(std::floor(std::log10(largest) / 3)), 6, 18);
    // As many decimals as the step needs: under "M", steps of 500000 (exponent 5) get one, steps
    // of 50000000 none.
    const int decimals = std::max(0, power - exponent);
    std::snprintf(buffer, sizeof buffer, "%.*f %s", decimals, value / std::pow(10.0, power), PREFIXES[(power - 6) / 3]);
  } else if (exponent >= -5 && largest < 1e6) {
    const int decimals = exponent < 0 ? -exponent : 0;
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  } else {
    // One number of decimals for every label of the axis.
    const double mantissa_digits = std::floor(std::log10(largest)) - exponent;
    std::snprintf(buffer, sizeof buffer, "%.*e", static_cast<int>(std::clamp(mantissa_digits, 0.0, 2.0)), value);
  }
  return buffer;
}

Ticks round_ticks(double lo, double hi, int target) {
  // Also true when `hi` is below `lo`. Such a domain is widened from `lo` alone: 5 to 5 becomes 5
  // to 10, and 0 to 0 becomes 0 to 1.
  if (!(hi > lo)) {
    const double magnitude = std::fabs(lo) > 0.0 ? std::fabs(lo) : 1.0;
    hi = lo + magnitude;
  }
  const double raw = (hi - lo) / target;
  int exponent = static_cast<int>(std::floor(std::log10(raw)));
  double power = std::pow(10.0, exponent);
  double mantissa = 1.0;
  // The first of these that reaches the raw step wins. For 0 to 130 in five intervals raw is 26
  // and power 10, so the step is 50 and the ticks run to 150. A raw step of 60 needs 10, rewritten
  // below as 1 with the next exponent, since labels take their decimals from the exponent.
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    mantissa = m;
    if (m * power >= raw) break;
  }
  if (mantissa == 10.0) {
    mantissa = 1.0;
    exponent += 1;
    power = std::pow(10.0, exponent);
  }
  Ticks ticks;
  ticks.step = mantissa * power;
  ticks.exponent = exponent;
  // A quotient a rounding away from a whole number of steps is that number.
  constexpr double slack = 1e-9;
  // 0.3 / 0.1 is 2.9999999999999996 in doubles, so a plain floor would start the axis a whole step
  // early, at 0.2.
  ticks.first = std::floor(lo / ticks.step + slack) * ticks.step;
  ticks.last = std::ceil(hi / ticks.step - slack) * ticks.step;
  ticks.first = std::min(ticks.first, lo);  // the domain's ends stay inside, by a rounding at most
  ticks.last = std::max(ticks.last, hi);
  if (ticks.last == ticks.first) ticks.last = ticks.first + ticks.step;
  return ticks;
}

Ticks year_ticks(int first_year, int last_year, int most) {
  int step = 1;
  // The first step with few enough ticks is taken, or 100 when none has. For 1901 to 2050 and at
  // most 10, a step of 10 gives 15 ticks and 20 gives 7, from 1920 to 2040.
  for (const int s : {1, 2, 5, 10, 20, 25, 50, 100}) {
    step = s;
    const int count = static_cast<int>(std::floor(static_cast<double>(last_year) / s) -
                                       std::ceil(static_cast<double>(first_year) / s)) +
                      1;
    if (count <= most) break;
  }
  Ticks ticks;
  ticks.step = step;
  ticks.exponent = 0;
  ticks.first = std::ceil(static_cast<double>(first_year) / step) * step;
  ticks.last = std::floor(static_cast<double>(last_year) / step) * step;
  if (ticks.last <= ticks.first) {  // a short span between round years: its own ends, or its one year
    ticks.step = std::max(1, last_year - first_year);
    ticks.first = first_year;
    ticks.last = last_year;
  }
  return ticks;
}

namespace {

// A run of consecutive code points. Both arrays are indexed by code - first, so each needs last -
// first + 1 entries; an entry of 0 is measured as UNKNOWN_WIDTH.
struct WidthRange {
  char32_t first, last;
  const uint16_t* regular;
  const uint16_t* bold;
};

#include "chart/fonts/dejavu_widths.inc"

constexpr double UNKNOWN_WIDTH = 1000.0;  // thousandths of an em

// The code point at the start of `text` and its length in bytes; a byte that
// is not well-formed UTF-8 is one U+FFFD, as the markup shows it.
std::pair<char32_t, size_t> next_character(std::string_view text) {
  const size_t length = utf8_length(text);
  if (length == 0) return {0xFFFD, 1};
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  char32_t code = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3F);
  return {code, length};
}

double advance(char32_t code, Weight weight) {
  for (const WidthRange& range : WIDTH_RANGES) {
    if (code < range.first || code > range.last) continue;
    const uint16_t width = (weight == Weight::bold ? range.bold : range.regular)[code - range.first];
    return width > 0 ? width : UNKNOWN_WIDTH;
  }
  return UNKNOWN_WIDTH;
}

}  // namespace

double text_width(std::string_view text, double font_size, Weight weight) {
  double thousandths = 0.0;
  while (!text.empty()) {
    const auto [code, length] = next_character(text);
    thousandths += advance(code, weight);
    text.remove_prefix(length);
  }
  return thousandths * font_size / 1000.0;
}

std::string fitted(std::string_view text, double font_size, double width, Weight weight) {
  if (text_width(text, font_size, weight) <= width) return std::string(text);
  // Where each character starts, then as many from the end as fit.
  std::vector<std::pair<size_t, double>> characters;
  // Keeps byte offsets of whole characters, so the cut at the end never splits a UTF-8 sequence.
  for (size_t at = 0; at < text.size();) {
    const auto [code, length] = next_character(text.substr(at));
    characters.emplace_back(at, advance(code, weight) * font_size / 1000.0);
    at += length;
  }
  const std::string_view ellipsis = "\u2026";
  double used = text_width(ellipsis, font_size, weight);
  size_t from = text.size();
  // With an ellipsis of 10, characters of 6 and a width of 30, three characters are kept (28) and
  // the fourth (34) stops the loop. When not even the last one fits, the ellipsis is returned
  // alone, even if it is itself wider than `width`.
  for (size_t i = characters.size(); i-- > 0;) {
    if (used + characters[i].second > width) break;
    used += characters[i].second;
    from = characters[i].first;
  }
  return std::string(ellipsis) + std::string(text.substr(from));
}

}  // namespace detail
}  // namespace chart
