// Rendering by the legacy digit rules: integer and fixed-decimal fields,
// the answer row (the record layout plus the annual total, ended by CR LF)
// and the one line of text of the average report.
#pragma once

#include <cstdint>

#include "files/records/layout.h"
#include "flowtable/flowtable.h"

namespace files::render {

// Integer field of `width` bytes: right-aligned, asterisks when too wide.
// Writes exactly `width` bytes, no terminator.
void render_integer(int32_t value, int width, char* out);

// Fixed-decimal field of `width` bytes with `decimals` decimals, rounded by
// the legacy digit rules (ties to an even last digit where the digit test
// sees them). Zero has no sign; NaN and Inf are left-aligned with their
// sign; asterisks when too wide. Writes exactly `width` bytes. `decimals`
// is 0 to 50 (2 in this program); any other count gives asterisks.
void render_fixed(float value, int width, int decimals, char* out);

// The row's columns (records::ANSWER_ROW_COLUMNS), then CR LF.
inline constexpr int ANSWER_ROW_BYTES = records::ANSWER_ROW_COLUMNS + 2;
void format_answer_row(const flowtable::YearRow& row, char (&out)[ANSWER_ROW_BYTES]);

// The fields of a formatted answer row shown as asterisks, too wide for
// their columns: the twelve values and the annual total.
int too_wide_fields(const char (&row)[ANSWER_ROW_BYTES]);

inline constexpr int AVERAGE_LINE_COLUMNS = 48;
// Line 4 of the average report, as formed (its first blank is the line-control character).
void format_average_line(int32_t nyears, float average, char (&out)[AVERAGE_LINE_COLUMNS]);

}  // namespace files::render
