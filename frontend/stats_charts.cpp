// The statistics as the charts draw them.
#include "frontend/stats_charts.h"

#include <algorithm>
#include <cmath>

namespace frontend {

chart::Bands bands(const stats::Figures& figures) {
  chart::Bands b;
  b.n = figures.n;
  // With no values the percentiles are not looked up: b keeps its defaults, and n = 0 tells the
  // chart there is a gap.
  if (figures.n == 0) return b;
  b.p5 = figures.percentile[stats::percentile_index(5)];
  b.p25 = figures.percentile[stats::percentile_index(25)];
  b.p50 = figures.percentile[stats::percentile_index(50)];
  b.p75 = figures.percentile[stats::percentile_index(75)];
  b.p95 = figures.percentile[stats::percentile_index(95)];
  return b;
}

chart::Curve duration_curve(std::string name, const stats::FileStatistics& statistics) {
  chart::Curve curve{std::move(name), {}};
  curve.points.reserve(statistics.fdc.curve.size());
  // The statistics hold exceedance as a fraction and the chart's axis is in per cent, so 0.25
  // becomes 25.
  for (const stats::CurvePoint& point : statistics.fdc.curve)
    curve.points.push_back({point.probability * 100.0, point.value});
  return curve;
}

chart::Regime regime(std::string name, const stats::FileStatistics& statistics) {
  chart::Regime regime;
  regime.name = std::move(name);
  for (int m = 0; m < stats::MONTHS; ++m) regime.month[m] = bands(statistics.monthly[m]);
  return regime;
}

chart::Envelope envelope(std::span<const std::vector<core::MergedYear>> files, bool yearly) {
  chart::Envelope envelope;
  envelope.yearly = yearly;
  envelope.series = files.size();
  int32_t first = 0, last = 0;
  for (const auto& years : files) {
    if (years.empty()) continue;
    // 0 in first stands for no year seen yet. Looking at front and back alone is enough only
    // because each file's years ascend.
    first = first == 0 ? years.front().year : std::min(first, years.front().year);
    last = std::max(last, years.back().year);
  }
  if (first == 0) return envelope;
  envelope.first_year = first;
  const size_t per_year = yearly ? 1 : stats::MONTHS;
  // One slot for each year, or for each month of each year, gaps included. With first 1979, March
  // 1980 lands in slot (1980 - 1979) * 12 + 2 = 14.
  std::vector<std::vector<stats::Value>> values(static_cast<size_t>(last - first + 1) * per_year);
  for (const auto& years : files) {
    for (const core::MergedYear& year : years) {
      const size_t at = static_cast<size_t>(year.year - first) * per_year;
      double total = 0.0;
      bool whole = true;
      for (int m = 0; m < stats::MONTHS; ++m) {
        const bool missing = ((year.blank_months >> m) & 1u) != 0 || !std::isfinite(year.value[m]);
        whole = whole && !missing;
        // Missing months are added as well, even a NaN; that does no harm because whole is then
        // false and the total is dropped below.
        total += static_cast<double>(year.value[m]);
        if (!yearly && !missing) values[at + m].push_back({static_cast<double>(year.value[m]), year.year});
      }
      if (yearly && whole) values[at].push_back({total, year.year});
    }
  }
  envelope.bands.reserve(values.size());
  // Empty slots get a band too, since a band's position is what tells its year and month.
  for (std::vector<stats::Value>& at : values) envelope.bands.push_back(bands(stats::figures(std::move(at))));
  return envelope;
}

}  // namespace frontend
