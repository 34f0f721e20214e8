// The statistics as the charts draw them: a file's duration curve and
// monthly regime from its statistics, and the envelope of many files from
// their merged years with the statistics' percentiles. Plot and report draw
// them; the chart library sees plain numbers only.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "chart/chart.h"
#include "core/core.h"
#include "stats/stats.h"

namespace frontend {

// The median and the bands of a set of figures (NaN when n is 0).
chart::Bands bands(const stats::Figures& figures);

// The duration curve named `name`: exceedance in per cent across.
chart::Curve duration_curve(std::string name, const stats::FileStatistics& statistics);

// The monthly regime named `name`: the bands of each month over the years.
chart::Regime regime(std::string name, const stats::FileStatistics& statistics);

// The envelope of the files' merged years (each ascending, as
// core::merged_years gives them) over the years any of them holds: at each
// month the figures of the files' values there, or (`yearly`) at each year
// the figures of the files' totals of the twelve months as the statistics
// sum them. A missing value (a blank month, a value not finite, a year the
// file does not hold, a total of a year with a missing month) is left out.
chart::Envelope envelope(std::span<const std::vector<core::MergedYear>> files, bool yearly);

}  // namespace frontend
