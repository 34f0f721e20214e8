// The answer row (the record layout plus the annual total, ended by CR LF)
// and the one line of text of the average report.
#include <cstring>
#include <string_view>

#include "files/records/records.h"
#include "files/render/render.h"

namespace files::render {
namespace {

// The answer row keeps the columns of the data record.
using records::ANNUAL_COLUMN;
using records::ANNUAL_WIDTH;
using records::ANSWER_ROW_COLUMNS;
using records::flag_column;
using records::value_column;
using records::VALUE_WIDTH;
using records::YEAR_COLUMN;
using records::YEAR_WIDTH;

// The values' decimals, written out in every row and in the average.
constexpr int DECIMALS = records::VALUE_DECIMALS;

constexpr std::string_view AVERAGE_TEXT = " THE AVERAGE VALUE BASED ON";
constexpr std::string_view YEARS_TEXT = " YEARS IS ";
constexpr int NYEARS_WIDTH = 3;
constexpr int AVERAGE_WIDTH = 8;
static_assert(AVERAGE_TEXT.size() + NYEARS_WIDTH + YEARS_TEXT.size() + AVERAGE_WIDTH == AVERAGE_LINE_COLUMNS);

}  // namespace

void format_answer_row(const flowtable::YearRow& row, char (&out)[ANSWER_ROW_BYTES]) {
  std::memset(out, ' ', ANSWER_ROW_COLUMNS);
  render_integer(row.year, YEAR_WIDTH, out + (YEAR_COLUMN - 1));
  for (int month = 1; month <= flowtable::NMONTHS; ++month) {
    render_fixed(row.value[month - 1], VALUE_WIDTH, DECIMALS, out + (value_column(month) - 1));
    out[flag_column(month) - 1] = row.flag[month - 1];
  }
  render_fixed(row.annual, ANNUAL_WIDTH, DECIMALS, out + (ANNUAL_COLUMN - 1));
  out[ANSWER_ROW_COLUMNS] = '\r';
  out[ANSWER_ROW_COLUMNS + 1] = '\n';
}

int too_wide_fields(const char (&row)[ANSWER_ROW_BYTES]) {
  const auto asterisks = [&](int column, int width) {
    return std::string_view(row + column - 1, static_cast<size_t>(width)).find_first_not_of('*') ==
           std::string_view::npos;
  };
  int wide = asterisks(ANNUAL_COLUMN, ANNUAL_WIDTH) ? 1 : 0;
  for (int month = 1; month <= flowtable::NMONTHS; ++month) wide += asterisks(value_column(month), VALUE_WIDTH) ? 1 : 0;
  return wide;
}

void format_average_line(int32_t nyears, float average, char (&out)[AVERAGE_LINE_COLUMNS]) {
  char* at = out;
  std::memcpy(at, AVERAGE_TEXT.data(), AVERAGE_TEXT.size());
  at += AVERAGE_TEXT.size();
  render_integer(nyears, NYEARS_WIDTH, at);
  at += NYEARS_WIDTH;
  std::memcpy(at, YEARS_TEXT.data(), YEARS_TEXT.size());
  at += YEARS_TEXT.size();
  render_fixed(average, AVERAGE_WIDTH, DECIMALS, at);
}

}  // namespace files::render
