// The statistics as the charts take them: each value of each file lands in
// its month or year, missing values are left out, and the figures are the
// statistics' own.
#include "frontend/stats_charts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace frontend {
namespace {

core::MergedYear year_of(int32_t year, float base) {
  core::MergedYear y;
  y.year = year;
  for (int m = 0; m < 12; ++m) {
    y.value[m] = base + 0.25f * static_cast<float>(m);
    y.flag[m] = ' ';
  }
  y.records = 1;
  return y;
}

// The bands of these values as the statistics give them.
chart::Bands expected(std::vector<double> values) {
  std::vector<stats::Value> in;
  for (const double v : values) in.push_back({v, 0});
  return bands(stats::figures(std::move(in)));
}

void expect_same(const chart::Bands& got, const chart::Bands& want, const std::string& where) {
  EXPECT_EQ(got.n, want.n) << where;
  for (const auto field :
       {&chart::Bands::p5, &chart::Bands::p25, &chart::Bands::p50, &chart::Bands::p75, &chart::Bands::p95}) {
    EXPECT_EQ(std::bit_cast<uint64_t>(got.*field), std::bit_cast<uint64_t>(want.*field)) << where;
  }
}

TEST(Envelope, EachFilesValueLandsInItsMonthOrYearAndMissingValuesAreLeftOut) {
  // a: 1980-1981; b: 1979-1980 with February 1980 blank; c: 1980 with a NaN in March, then 1983 (no file holds 1982).
  std::vector<std::vector<core::MergedYear>> files(3);
  files[0] = {year_of(1980, 1.0f), year_of(1981, 10.0f)};
  files[1] = {year_of(1979, -3.0f), year_of(1980, 2.0f)};
  files[1][1].blank_months = 1u << 1;
  files[1][1].value[1] = 0.0f;  // a blank reads as 0.0 in a run, but is no value here
  files[2] = {year_of(1980, 4.5f), year_of(1983, 7.0f)};
  files[2][0].value[2] = std::nanf("");

  const chart::Envelope monthly = envelope(files, false);
  EXPECT_FALSE(monthly.yearly);
  EXPECT_EQ(monthly.series, 3u);
  EXPECT_EQ(monthly.first_year, 1979);
  ASSERT_EQ(monthly.bands.size(), 5u * 12);
  const auto at = [&](int32_t year, int month) { return monthly.bands[(year - 1979) * 12 + month]; };
  expect_same(at(1979, 0), expected({-3.0}), "1979 Jan: one file");
  expect_same(at(1980, 0), expected({1.0, 2.0, 4.5}), "1980 Jan");
  expect_same(at(1980, 1), expected({1.25, 4.75}), "1980 Feb: b blank");
  expect_same(at(1980, 2), expected({1.5, 2.5}), "1980 Mar: c not finite");
  expect_same(at(1981, 11), expected({10.0 + 0.25 * 11}), "1981 Dec");
  expect_same(at(1983, 5), expected({7.0 + 0.25 * 5}), "1983 Jun");
  EXPECT_EQ(at(1982, 5).n, 0u);
  EXPECT_TRUE(std::isnan(at(1982, 5).p50)) << "a gap";

  // Per year: the double sum of the twelve months; a year with a missing month has no total.
  const chart::Envelope yearly = envelope(files, true);
  EXPECT_TRUE(yearly.yearly);
  ASSERT_EQ(yearly.bands.size(), 5u);
  const auto total = [](const core::MergedYear& y) {
    double sum = 0.0;
    for (const float v : y.value) sum += v;
    return sum;
  };
  expect_same(yearly.bands[0], expected({total(files[1][0])}), "1979");
  expect_same(yearly.bands[1], expected({total(files[0][0])}), "1980: b and c incomplete");
  expect_same(yearly.bands[2], expected({total(files[0][1])}), "1981");
  EXPECT_EQ(yearly.bands[3].n, 0u);
  expect_same(yearly.bands[4], expected({total(files[2][1])}), "1983");

  // No file holds a year: nothing to draw.
  const std::vector<std::vector<core::MergedYear>> empty(2);
  EXPECT_TRUE(envelope(empty, false).bands.empty());
  EXPECT_EQ(envelope(empty, false).series, 2u);
}

TEST(StatisticsCharts, CurveAndRegimeAreTheStatisticsOwnFigures) {
  std::vector<core::MergedYear> years;
  for (int32_t year = 1960; year < 1975; ++year) years.push_back(year_of(year, static_cast<float>((year * 7) % 11)));
  years[3].blank_months = 1u << 4;
  const stats::FileStatistics statistics = stats::compute(years, {});
  const chart::Curve curve = duration_curve("gauged.dat", statistics);
  EXPECT_EQ(curve.name, "gauged.dat");
  ASSERT_EQ(curve.points.size(), statistics.fdc.curve.size());
  ASSERT_EQ(curve.points.size(), 15u * 12 - 1);
  for (size_t i = 0; i < curve.points.size(); ++i) {
    EXPECT_EQ(curve.points[i].x, statistics.fdc.curve[i].probability * 100.0);  // per cent of the time
    EXPECT_EQ(curve.points[i].y, statistics.fdc.curve[i].value);
  }
  const chart::Regime regime_of = regime("gauged.dat", statistics);
  EXPECT_EQ(regime_of.name, "gauged.dat");
  for (int m = 0; m < 12; ++m) {
    const stats::Figures& f = statistics.monthly[m];
    const chart::Bands& b = regime_of.month[m];
    EXPECT_EQ(b.n, m == 4 ? 14u : 15u);
    EXPECT_EQ(b.p5, f.percentile[0]);
    EXPECT_EQ(b.p25, f.percentile[2]);
    EXPECT_EQ(b.p50, f.percentile[3]);
    EXPECT_EQ(b.p75, f.percentile[4]);
    EXPECT_EQ(b.p95, f.percentile[6]);
  }
}

}  // namespace
}  // namespace frontend
