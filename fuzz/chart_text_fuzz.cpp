// Fuzz target: arbitrary bytes as a file name and a title in every chart
// kind. Each chart must stay a well-formed XML document whose title is the
// bytes as text: well-formed UTF-8 without control characters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "chart/chart.h"

namespace {

bool is_text(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return false;
    size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > s.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

void check(const std::string& svg, const char* kind) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_buffer(svg.data(), svg.size());
  if (!result || !is_text(doc.child("svg").child("title").text().get())) {
    std::fprintf(stderr, "%s chart: %s at %zu\n", kind, result.description(), static_cast<size_t>(result.offset));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  chart::Series series{bytes, {}, false};
  chart::Year year;
  year.year = 1990;
  for (int m = 0; m < chart::MONTHS; ++m) year.value[m] = static_cast<float>(m), year.flag[m] = "+#* "[m % 4];
  series.years.push_back(year);
  const std::vector<chart::Series> all = {series};
  check(chart::monthly_series_svg(all, bytes), "monthly");
  check(chart::annual_totals_svg(all, bytes), "annual");
  check(chart::heat_map_svg(series, bytes), "heat map");
  return 0;
}
