// For the chart tests and benchmarks: made-up series of monthly values,
// one per file with the last one the answer, over a span of years.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "chart/chart.h"

namespace chart {

// `files` series from `first` to `last`, with a '#' flag now and then; with
// `gaps`, the second series misses some years.
inline std::vector<Series> sample_series(int32_t first, int32_t last, int files, bool gaps) {
  std::vector<Series> all;
  for (int f = 0; f < files; ++f) {
    Series s{"station_" + std::to_string(f) + ".dat", {}, f == files - 1};
    for (int32_t year = first; year <= last; ++year) {
      if (gaps && f == 1 && year % 17 == 3) continue;
      Year y;
      y.year = year;
      for (int m = 0; m < MONTHS; ++m) {
        y.value[m] = 20.0f * (f + 1) + 15.0f * static_cast<float>((m * 5 + year) % 12);
        y.flag[m] = (m + year) % 23 == 0 ? '#' : ' ';
        y.annual += y.value[m];
      }
      s.years.push_back(y);
    }
    all.push_back(std::move(s));
  }
  return all;
}

}  // namespace chart
