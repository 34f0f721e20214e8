// The statistics at their edges: no value, one value, ties, the ends of the
// percentiles and of the duration curve, incomplete and water years, a year
// held twice; and an input's merged years from the core.
#include "stats/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Feeds small hand-made samples to the statistics, the duration curve, the per-file computation
// and the JSON and CSV writers, and checks exact results. The years for the computation come from
// a helper that makes a complete year with one value in every month, blank flags and one record; a
// test then spoils single fields to create the edge it wants. The last test goes one step earlier
// and lets the core merge raw records into such years. The tests share no state, so they can run
// in any order.
core::MergedYear year_of(int32_t year, float value) {
  core::MergedYear merged;
  merged.year = year;
  merged.records = 1;
  for (float& v : merged.value) v = value;
  for (char& f : merged.flag) f = ' ';
  return merged;
}

// The deviation divides by n - 1, so a single value leaves nothing to divide by and has to give
// NaN, not 0. NaN is unequal even to itself, hence isnan() instead of EXPECT_EQ.
TEST(Figures, NoValueGivesNoFigureAndOneValueNoDeviation) {
  const stats::Figures none = stats::figures({});
  EXPECT_EQ(none.n, 0u);
  EXPECT_TRUE(std::isnan(none.mean) && std::isnan(none.sd) && std::isnan(none.min) && std::isnan(none.max));
  EXPECT_EQ(none.min_year, 0);
  for (const double p : none.percentile) EXPECT_TRUE(std::isnan(p));

  const stats::Figures one = stats::figures({{-2.5, 1950}});
  EXPECT_EQ(one.n, 1u);
  EXPECT_EQ(one.mean, -2.5);
  EXPECT_TRUE(std::isnan(one.sd));
  EXPECT_EQ(one.min_year, 1950);
  EXPECT_EQ(one.max_year, 1950);
  for (const double p : one.percentile) EXPECT_EQ(p, -2.5);
}

TEST(Figures, TiesNameTheEarliestYearWhateverTheOrder) {
  // Both ties meet the later year first (1990 before 1960, 1980 before 1970), so a rule that keeps
  // the first one met would fail here.
  const stats::Figures f = stats::figures({{3.0, 1990}, {1.0, 1980}, {3.0, 1960}, {1.0, 1970}, {2.0, 1950}});
  EXPECT_EQ(f.min, 1.0);
  EXPECT_EQ(f.min_year, 1970);
  EXPECT_EQ(f.max, 3.0);
  EXPECT_EQ(f.max_year, 1960);
  EXPECT_EQ(f.mean, 2.0);
  EXPECT_EQ(f.sd, 1.0);  // squares 1+1+1+1+0 over 4
}

TEST(Figures, PercentilesInterpolateBetweenOrderStatisticsAndReachTheEnds) {
  // 0, 10, ..., 100 in scrambled order: p at h = 10 p/100, so p5 is 5 and p95 95.
  std::vector<stats::Value> values;
  // The loop value also sets the year, so each value keeps its own year although the order is
  // scrambled.
  for (int i : {7, 3, 10, 0, 5, 1, 9, 2, 8, 4, 6}) values.push_back({10.0 * i, 1901 + i});
  const stats::Figures f = stats::figures(values);
  const double expected[] = {5, 10, 25, 50, 75, 90, 95};
  // Interpolated figures may be off in the last bits, so they are compared within a few units in
  // the last place. For p25, h is 2.5, halfway from 20 to 30.
  for (int k = 0; k < stats::NPERCENTS; ++k) EXPECT_DOUBLE_EQ(f.percentile[k], expected[k]) << stats::PERCENTS[k];
  // Two values: the ends are p0 and p100 only, p95 is 95 % of the way.
  const stats::Figures two = stats::figures({{1.0, 1901}, {3.0, 1902}});
  // With two values h is p/100: p5 gives 1 + 0.05 * 2 = 1.1.
  EXPECT_DOUBLE_EQ(two.percentile[0], 1.1);
  EXPECT_DOUBLE_EQ(two.percentile[6], 2.9);
}

TEST(Figures, CompensatedMeanOfValuesThatCancel) {
  // A plain left-to-right sum gives 0 here; the mean is 1/3.
  const stats::Figures f = stats::figures({{1e16, 1901}, {1.0, 1902}, {-1e16, 1903}});
  // Near 1e16 neighbouring doubles are 2 apart, so 1e16 + 1 rounds back to 1e16 and the 1 is lost
  // unless the sum carries the error along. Exact equality is right, because the recovered sum is
  // exactly 1.
  EXPECT_EQ(f.mean, 1.0 / 3.0);
}

TEST(DurationCurve, WeibullPositionsAndTheEndsOfTheExceededFlows) {
  const stats::DurationCurve c = stats::duration_curve({1.0, 4.0, 2.0, 3.0});
  // Fatal on purpose: the loop below indexes four points.
  ASSERT_EQ(c.curve.size(), 4u);
  const double values[] = {4, 3, 2, 1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(c.curve[i].value, values[i]);
    // The rank in descending order over n + 1, so no point ever reaches probability 0 or 1.
    EXPECT_EQ(c.curve[i].probability, static_cast<double>(i + 1) / 5.0);
  }
  // Positions 0.2 .. 0.8: Q1..Q20 are the largest value, Q80..Q99 the smallest,
  // Q50 halfway between 3 and 2, Q30 half way from 4 to 3.
  const struct {
    int percent;
    double flow;
  } cases[] = {{1, 4}, {5, 4}, {10, 4}, {20, 4}, {30, 3.5}, {50, 2.5}, {70, 1.5}, {80, 1}, {90, 1}, {95, 1}, {99, 1}};
  for (int k = 0; k < stats::NEXCEEDANCE; ++k) {
    // Ties each expected flow to its percentage. If the list of percentages changes, the test
    // stops here and does not compare flows of different percentages.
    ASSERT_EQ(stats::EXCEEDANCE_PERCENTS[k], cases[k].percent);
    EXPECT_DOUBLE_EQ(c.exceeded[k], cases[k].flow) << "Q" << cases[k].percent;
  }
  const stats::DurationCurve empty = stats::duration_curve({});
  EXPECT_TRUE(empty.curve.empty());
  for (const double q : empty.exceeded) EXPECT_TRUE(std::isnan(q));
  const stats::DurationCurve single = stats::duration_curve({7.0});
  // A single value sits at position 1/2, and percentages on both sides of it take that value.
  for (const double q : single.exceeded) EXPECT_EQ(q, 7.0);
}

TEST(Compute, MissingMonthsAreLeftOutAndMakeTheYearIncomplete) {
  std::vector<core::MergedYear> years = {year_of(1950, 1.0f), year_of(1951, 2.0f), year_of(1953, 4.0f)};
  // Bit 0 is January, so bit 2 is March. The array still holds 1.0 for that month; the mask alone
  // marks it as missing.
  years[0].blank_months = 1u << 2;  // March 1950 blank
  years[1].value[5] = std::numeric_limits<float>::infinity();
  years[2].value[0] = std::numeric_limits<float>::quiet_NaN();
  years[2].value[1] = -0.5f;
  years[1].records = 2;  // held twice: counted once
  const stats::FileStatistics s = stats::compute(years, {});
  EXPECT_EQ(s.first, 1950);
  EXPECT_EQ(s.last, 1953);
  // Counts records, not years: 1 + 2 + 1.
  EXPECT_EQ(s.records, 4u);
  EXPECT_EQ(s.repeated, std::vector<int32_t>({1951}));
  // The span from first to last year counts in full, the absent 1952 included: 4 * 12.
  EXPECT_EQ(s.months, 48u);
  // Of 48 months, 12 fall in the absent 1952 and 3 are unusable (blank March 1950, infinite June
  // 1951, NaN January 1953), which leaves 33 values and 15 missing.
  EXPECT_EQ(s.values, 45u - 12u);
  EXPECT_EQ(s.missing, 15u);
  EXPECT_EQ(s.blank, 1u);
  EXPECT_EQ(s.not_finite, 2u);
  EXPECT_EQ(s.monthly[0].n, 2u);  // January: 1950 and 1951, 1953 is a NaN, 1952 absent
  EXPECT_EQ(s.monthly[0].mean, 1.5);
  // A negative value is a real value and takes part in the figures.
  EXPECT_EQ(s.monthly[1].min, -0.5);
  EXPECT_EQ(s.monthly[1].min_year, 1953);
  EXPECT_EQ(s.monthly[2].n, 2u);
  EXPECT_TRUE(s.annual.totals.empty());
  // A year with no record at all is listed too, not only years with gaps.
  EXPECT_EQ(s.annual.incomplete, std::vector<int32_t>({1950, 1951, 1952, 1953}));
  EXPECT_EQ(s.annual.figures.n, 0u);
  EXPECT_EQ(s.fdc.curve.size(), 33u);
}

TEST(Compute, WaterYearsAreNamedByTheYearTheyEndIn) {
  std::vector<core::MergedYear> years = {year_of(1950, 1.0f), year_of(1951, 2.0f)};
  stats::Options options;
  // The year starts in October, so October to December count towards the next year's total.
  options.year_start = 10;
  const stats::FileStatistics s = stats::compute(years, options);
  // 1950 (Oct 1949 - Sep 1950) and 1952 (Oct-Dec 1951 only) are incomplete.
  EXPECT_EQ(s.first, 1950);
  EXPECT_EQ(s.last, 1952);
  ASSERT_EQ(s.annual.totals.size(), 1u);
  EXPECT_EQ(s.annual.totals[0].year, 1951);
  // October to December 1950 at 1.0 and January to September 1951 at 2.0, 21 in all.
  EXPECT_EQ(s.annual.totals[0].total, 3 * 1.0 + 9 * 2.0);
  EXPECT_EQ(s.annual.incomplete, std::vector<int32_t>({1950, 1952}));
  EXPECT_EQ(s.annual.figures.min_year, 1951);
  // Months keep their calendar year: October's values are of 1950 and 1951.
  EXPECT_EQ(s.monthly[9].n, 2u);
  EXPECT_EQ(s.monthly[9].min_year, 1950);
  // Three water years, 1950 to 1952, of 12 months each; only 24 of these months have data.
  EXPECT_EQ(s.months, 36u);
  EXPECT_EQ(s.values, 24u);

  // The limits select water years, not calendar years: 1951 takes in October 1950 and leaves out
  // October 1951.
  options.first = 1951;
  options.last = 1951;
  const stats::FileStatistics one = stats::compute(years, options);
  EXPECT_EQ(one.monthly[9].n, 1u);  // October 1950 only
  EXPECT_EQ(one.monthly[9].min_year, 1950);
  EXPECT_EQ(one.monthly[0].min_year, 1951);
  EXPECT_EQ(one.values, 12u);
}

TEST(Output, ShortestDecimalsAndNullWhereAFigureIsMissing) {
  EXPECT_EQ(stats::shortest(0.1), "0.1");
  // The float nearest to 0.1 is a different number once widened to double, and the shortest text
  // that reads back as that double needs all these digits.
  EXPECT_EQ(stats::shortest(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(stats::shortest(1e21), "1e+21");
  std::vector<core::MergedYear> years = {year_of(1950, 1.5f)};
  // The hex escape ends at the comma, which is no hex digit. The byte 0xFF is never valid in
  // UTF-8, and the comma forces quoting in CSV.
  const stats::Named named[] = {{"a\xff,b.dat", stats::compute(years, {})}};
  const std::string json = stats::json_text(named, {});
  // JSON must be valid UTF-8, so the bad byte shows as U+FFFD and the hex field keeps the exact
  // bytes of the path.
  EXPECT_NE(json.find("\"path\":\"a\xEF\xBF\xBD,b.dat\",\"path_hex\":\"61ff2c622e646174\""), std::string::npos);
  EXPECT_NE(json.find("{\"month\":1,\"n\":1,\"mean\":1.5,\"sd\":null,"), std::string::npos) << json;
  const std::string csv = stats::csv_text(named, {}, false);
  // CSV passes the path's bytes through unchanged and leaves a missing figure as an empty field,
  // where JSON writes null.
  EXPECT_NE(csv.find("\"a\xff,b.dat\",monthly,1,sd,\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",fdc,0.01,Q1,1.5\r\n"), std::string::npos) << csv;
}

TEST(MergedYears, RepeatedYearsAreSummedOnceWithTheirLinesAndBlankMonths) {
  core::Input input;
  input.name = "flows.dat";
  const auto kept = [](int32_t year, float value, uint64_t line, uint16_t blank) {
    core::KeptRecord record;
    record.record.year = year;
    for (float& v : record.record.value) v = value;
    for (char& c : record.record.flag) c = ' ';
    record.record.flag[3] = '#';
    record.line = line;
    record.blank_months = blank;
    return record;
  };
  // The records are out of year order and 1961 comes twice, with a different month blank each
  // time.
  input.records = {kept(1961, 1.25f, 1, 0x001), kept(1960, 2.0f, 2, 0x003), kept(1961, 0.5f, 3, 0x002)};
  std::vector<core::MergedYear> years;
  ASSERT_TRUE(core::merged_years(input, core::single_factor("flows.dat", 1.0f), years).ok());
  ASSERT_EQ(years.size(), 2u);
  EXPECT_EQ(years[0].year, 1960);
  EXPECT_EQ(years[0].records, 1u);
  EXPECT_EQ(years[0].blank_months, 0x003);
  EXPECT_EQ(years[1].year, 1961);
  EXPECT_EQ(years[1].records, 2u);
  EXPECT_EQ(years[1].line, 1u);
  EXPECT_EQ(years[1].repeat_line, 3u);
  // A month stays blank only if it is blank in each record of the year: 0x001 and 0x002 have no
  // bit in common.
  EXPECT_EQ(years[1].blank_months, 0x000);  // January written by the second record, February by the first
  EXPECT_EQ(years[1].value[0], 1.75f);
  EXPECT_EQ(years[1].flag[3], '#');
  // Twelve months of 1.25 + 0.5 = 1.75. These fractions are exact in binary, so plain equality
  // holds.
  EXPECT_EQ(years[1].annual, 21.0f);

  // The vector still holds two years from the call above, so finding it empty shows that a refused
  // input clears earlier results.
  input.records.push_back(kept(2051, 1.0f, 4, 0));
  const runtime::Outcome outside = core::merged_years(input, core::single_factor("flows.dat", 1.0f), years);
  EXPECT_FALSE(outside.ok());
  EXPECT_EQ(outside.facts().line, 4u);
  EXPECT_TRUE(years.empty());
}

}  // namespace
