// The figures: moments with compensated sums, percentiles between order
// statistics, year totals over the chosen year, and the duration curve.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "stats/stats.h"

namespace stats {

namespace {

constexpr double NOT_GIVEN = std::numeric_limits<double>::quiet_NaN();

// A sum with Neumaier's compensation: the rounding error of each addition
// is kept and added at the end, so that the result does not depend on the
// order of the terms beyond its last bit or so.
class Sum {
 public:
  void add(double term) {
    const double next = total_ + term;
    compensation_ += std::fabs(total_) >= std::fabs(term) ? (total_ - next) + term : (term - next) + total_;
    total_ = next;
  }
  double value() const { return total_ + compensation_; }

 private:
  double total_ = 0.0;
  double compensation_ = 0.0;
};

// Between two neighbours, from the nearer end, so that t at 0 or 1 gives
// that neighbour exactly.
double between(double low, double high, double t) {
  const double step = high - low;
  return t < 0.5 ? low + step * t : high - step * (1.0 - t);
}

bool finite(float value) { return std::isfinite(value); }

}  // namespace

Figures figures(std::vector<Value> values) {
  Figures out;
  out.n = values.size();
  if (values.empty()) {
    out.mean = out.sd = out.min = out.max = NOT_GIVEN;
    std::fill(std::begin(out.percentile), std::end(out.percentile), NOT_GIVEN);
    return out;
  }
  Sum sum;
  out.min = out.max = values.front().value;
  out.min_year = out.max_year = values.front().year;
  for (const Value& v : values) {
    sum.add(v.value);
    // The earliest year holds a tie.
    if (v.value < out.min || (v.value == out.min && v.year < out.min_year)) {
      out.min = v.value;
      out.min_year = v.year;
    }
    if (v.value > out.max || (v.value == out.max && v.year < out.max_year)) {
      out.max = v.value;
      out.max_year = v.year;
    }
  }
  const double n = static_cast<double>(values.size());
  out.mean = sum.value() / n;
  if (values.size() < 2) {
    out.sd = NOT_GIVEN;
  } else {
    Sum squares;
    for (const Value& v : values) squares.add((v.value - out.mean) * (v.value - out.mean));
    out.sd = std::sqrt(squares.value() / (n - 1.0));
  }
  std::vector<double> sorted(values.size());
  std::transform(values.begin(), values.end(), sorted.begin(), [](const Value& v) { return v.value; });
  std::sort(sorted.begin(), sorted.end());
  for (int k = 0; k < NPERCENTS; ++k) {
    const double h = (n - 1.0) * (PERCENTS[k] / 100.0);
    const size_t j = static_cast<size_t>(std::floor(h));
    out.percentile[k] = j + 1 >= sorted.size() ? sorted.back() : between(sorted[j], sorted[j + 1], h - j);
  }
  return out;
}

double exceeded_flow(const std::vector<CurvePoint>& curve, double probability) {
  if (curve.empty()) return NOT_GIVEN;
  // Point i (from 1) stands at i/(n+1): the position of the probability.
  const double h = probability * static_cast<double>(curve.size() + 1);
  if (h <= 1.0) return curve.front().value;
  if (h >= static_cast<double>(curve.size())) return curve.back().value;
  const size_t i = static_cast<size_t>(std::floor(h));
  const CurvePoint& low = curve[i - 1];
  const CurvePoint& high = curve[i];
  return between(low.value, high.value, (probability - low.probability) / (high.probability - low.probability));
}

DurationCurve duration_curve(std::vector<double> values) {
  DurationCurve out;
  std::sort(values.begin(), values.end(), [](double a, double b) { return a > b; });
  const double positions = static_cast<double>(values.size() + 1);
  out.curve.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) out.curve.push_back({static_cast<double>(i + 1) / positions, values[i]});
  for (int k = 0; k < NEXCEEDANCE; ++k) out.exceeded[k] = exceeded_flow(out.curve, EXCEEDANCE_PERCENTS[k] / 100.0);
  return out;
}

FileStatistics compute(std::span<const core::MergedYear> years, const Options& options) {
  FileStatistics out;
  const int start = options.year_start;
  // The years by their number, over the span they cover.
  int32_t lowest = 0;
  int32_t highest = -1;
  for (const core::MergedYear& year : years) {
    lowest = lowest == 0 ? year.year : std::min(lowest, year.year);
    highest = std::max(highest, year.year);
  }
  std::vector<const core::MergedYear*> by_year(years.empty() ? 0 : static_cast<size_t>(highest - lowest + 1));
  for (const core::MergedYear& year : years) {
    out.records += year.records;
    if (year.records > 1) out.repeated.push_back(year.year);
    by_year[static_cast<size_t>(year.year - lowest)] = &year;
  }
  if (options.first != 0 || options.last != 0) {
    out.first = options.first;
    out.last = options.last;
  } else if (!years.empty()) {
    // A water year is named by the year it ends in: the months from `start`
    // of the last calendar year fall in the year after it.
    out.first = years.front().year;
    out.last = years.back().year + (start > 1 ? 1 : 0);
  }
  out.annual.year_start = start;

  std::vector<Value> monthly[MONTHS];
  std::vector<double> every;
  std::vector<Value> totals;
  for (int32_t name = out.first; out.first != 0 && name <= out.last; ++name) {
    double total = 0.0;
    bool complete = true;
    for (int k = 0; k < MONTHS; ++k) {
      const int month = (start - 1 + k) % MONTHS + 1;
      const int32_t calendar = start > 1 && month >= start ? name - 1 : name;
      ++out.months;
      const core::MergedYear* year = calendar >= lowest && calendar - lowest < static_cast<int32_t>(by_year.size())
                                         ? by_year[static_cast<size_t>(calendar - lowest)]
                                         : nullptr;
      if (year == nullptr) {
        complete = false;
      } else if (year->blank_months & (1u << (month - 1))) {
        ++out.blank;
        complete = false;
      } else if (!finite(year->value[month - 1])) {
        ++out.not_finite;
        complete = false;
      } else {
        const double value = year->value[month - 1];
        ++out.values;
        monthly[month - 1].push_back({value, calendar});
        every.push_back(value);
        total += value;
      }
    }
    if (complete) {
      out.annual.totals.push_back({name, total});
      totals.push_back({total, name});
    } else {
      out.annual.incomplete.push_back(name);
    }
  }
  out.missing = out.months - out.values;
  for (int m = 0; m < MONTHS; ++m) out.monthly[m] = figures(std::move(monthly[m]));
  out.annual.figures = figures(std::move(totals));
  out.fdc = duration_curve(std::move(every));
  return out;
}

}  // namespace stats
