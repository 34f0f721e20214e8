// Answer rows byte for byte, the average line, and the six report lines in
// the order the console receives them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "files/records/records.h"
#include "files/render/blank_marks_test_support.h"
#include "files/render/render.h"

namespace {

// The row has no terminating NUL, so the string is built from the array's full size. A length or
// terminator error therefore can't hide, and the closing CR LF is compared too.
std::string answer_row(const flowtable::YearRow& row) {
  char out[files::render::ANSWER_ROW_BYTES];
  files::render::format_answer_row(row, out);
  return std::string(out, sizeof out);
}

std::string average_line(int32_t nyears, float average) {
  char out[files::render::AVERAGE_LINE_COLUMNS];
  files::render::format_average_line(nyears, average, out);
  return std::string(out, sizeof out);
}

// The layout's range of the answer row's values is where the rendering
// stops writing asterisks: a sweep across each limit, and values far from
// them of either sign.
TEST(AnswerRow, ValuesFitTheirFieldExactlyWithinTheLayoutsRange) {
  namespace records = files::records;
  const auto asterisks = [](float value) {
    char field[records::VALUE_WIDTH];
    files::render::render_fixed(value, records::VALUE_WIDTH, records::VALUE_DECIMALS, field);
    return std::string_view(field, sizeof field) == "*******";
  };
  for (const float limit : {records::ANSWER_VALUE_LOWEST, records::ANSWER_VALUE_HIGHEST}) {
    float value = limit;
    for (int step = 0; step < 2000; ++step) value = std::nextafter(value, 0.0f);
    for (int step = 0; step < 4000; ++step, value = std::nextafter(value, limit * 2.0f)) {
      EXPECT_EQ(records::fits_answer_row(value), !asterisks(value)) << std::bit_cast<uint32_t>(value);
    }
  }
  for (const float value : {0.0f, -0.0f, 1e-30f, -1e-30f, 0.004f, -0.005f, 12345.0f, -1000.0f, 3.4e38f, -3.4e38f}) {
    EXPECT_EQ(records::fits_answer_row(value), !asterisks(value)) << value;
  }
  EXPECT_TRUE(records::fits_answer_row(9999.99f));
  EXPECT_FALSE(records::fits_answer_row(10000.0f));
}

TEST(AnswerRow, The1950RowByteForByte) {
  flowtable::YearRow row;
  row.year = 1950;
  // Edge values for a field seven wide: 9999.99 just fills it, 10000.00 needs eight characters and
  // becomes seven asterisks, and -0.004 rounds to zero and loses its minus sign.
  const float values[12] = {12.5f,    0.0f,    -3.25f,  1234.5f, 0.125f, 9999.99f,
                            10000.0f, -0.004f, 47.625f, 0.015f,  100.0f, -0.5f};
  const char flags[12] = {' ', '+', '#', '*', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '+'};
  float sum = 0.0f;
  for (int m = 0; m < 12; ++m) {
    row.value[m] = values[m];
    row.flag[m] = flags[m];
    sum += values[m];
  }
  // The total is summed in single precision, in month order, and compared by bits: a different sum
  // would make the expected annual text meaningless, so the test stops here.
  ASSERT_EQ(std::bit_cast<uint32_t>(sum), std::bit_cast<uint32_t>(21391.001953125f));
  row.annual = sum;
  EXPECT_EQ(answer_row(row), blanks("␣␣␣␣1950␣␣␣12.50␣␣␣␣0.00+␣␣-3.25#1234.50*␣␣␣0.12␣9999.99␣*******␣␣␣␣0.00␣"
                                    "␣␣47.63␣␣␣␣0.02␣␣100.00␣␣␣-0.50+␣21391.00") +
                                 "\r\n");
}

// Only the year and flags are set, so the expected zeros rest on a new YearRow starting with zero
// values and a zero total.
TEST(AnswerRow, AYearWithNoDataIsZerosWithBlankFlags) {
  flowtable::YearRow row;
  row.year = 1977;
  for (char& flag : row.flag) flag = flowtable::CBLANK;
  std::string expected = "    1977 ";
  for (int m = 0; m < 12; ++m) expected += "   0.00 ";
  expected += "     0.00\r\n";
  EXPECT_EQ(answer_row(row), expected);
}

TEST(AnswerRow, ColumnsStayInPlaceWhateverTheValues) {
  // Over-wide values, an infinite or NaN total and an over-wide year still
  // give 114 columns; only such a total leaves blanks at the end of the row.
  flowtable::YearRow row;
  row.year = 2050;
  for (int m = 0; m < 12; ++m) {
    row.value[m] = -1.0e30f;
    row.flag[m] = flowtable::CSTAR;
  }
  row.annual = -std::numeric_limits<float>::infinity();
  std::string expected = "    2050 ";
  // Seven asterisks for the over-wide value, then the month's own flag, also an asterisk.
  for (int m = 0; m < 12; ++m) expected += "********";
  expected += "-Inf     \r\n";
  EXPECT_EQ(answer_row(row), expected);

  row.year = 10000;  // never a valid year, but the field must not spill
  // The bit pattern fixes the NaN's sign: clear here, giving NaN, while the set sign bit in the
  // average line test gives -NaN.
  row.annual = std::bit_cast<float>(0x7FC00000u);
  EXPECT_EQ(answer_row(row).substr(0, 9), "    **** ");
  // Offset 105 is column 106, where the nine-wide total starts.
  EXPECT_EQ(answer_row(row).substr(105), "NaN      \r\n");
}

// A count of 150 fills its three columns and touches the word before it; 123456.00 needs nine
// characters, one too many, so its field turns to asterisks.
TEST(AverageLine, CountAndAverageFields) {
  struct Case {
    int32_t nyears;
    float average;
    const char* expected;
  } cases[] = {
      {25, 1234.5f, "␣THE␣AVERAGE␣VALUE␣BASED␣ON␣25␣YEARS␣IS␣␣1234.50"},
      {150, -2.5f, "␣THE␣AVERAGE␣VALUE␣BASED␣ON150␣YEARS␣IS␣␣␣␣-2.50"},
      {0, std::bit_cast<float>(0xFFC00000u), "␣THE␣AVERAGE␣VALUE␣BASED␣ON␣␣0␣YEARS␣IS␣-NaN␣␣␣␣"},
      {1, 123456.0f, "␣THE␣AVERAGE␣VALUE␣BASED␣ON␣␣1␣YEARS␣IS␣********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(average_line(c.nyears, c.average), blanks(c.expected));
  }
}

}  // namespace
