// The monthly flow record layout: fields in their columns, short and long
// lines, flag bytes, and the column reported for an unreadable line.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "files/files.h"

namespace files {
namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// A data line as written by hand: the year, then each value field with its flag.
std::string make_line(const std::string& year, const std::string (&fields)[12], const std::string& flags) {
  std::string line = "    " + year + " ";
  for (int m = 0; m < 12; ++m) line += fields[m] + flags[m];
  return line;
}

flowtable::RecordBuffer filled_with_garbage() {
  flowtable::RecordBuffer record;
  record.IYEAR = 7777;
  for (int m = 0; m < 12; ++m) {
    record.FLOW[m] = 99.0f;
    record.CCODE[m] = '?';
  }
  return record;
}

flowtable::RecordBuffer read_line(const std::string& line) {
  flowtable::RecordBuffer record = filled_with_garbage();
  const LineProblem problem = parse_record(line.data(), line.size(), record);
  EXPECT_EQ(problem.outcome, FieldOutcome::ok) << line << " at column " << problem.column;
  return record;
}

void expect_same(const flowtable::RecordBuffer& a, const flowtable::RecordBuffer& b) {
  EXPECT_EQ(a.IYEAR, b.IYEAR);
  for (int m = 0; m < 12; ++m) {
    EXPECT_EQ(bits(a.FLOW[m]), bits(b.FLOW[m])) << "month " << m + 1;
    EXPECT_EQ(a.CCODE[m], b.CCODE[m]) << "month " << m + 1;
  }
}

TEST(Record, ReadsEveryFieldFromItsColumns) {
  const std::string fields[12] = {"  17.61", "   1234", "-999.99", "   0.00", "1234.56", "  -1.5 ",
                                  "1.5E+02", "      5", "  -0.00", " 1 2 5 ", "    NaN", "  -inf "};
  const std::string line = make_line("1971", fields, " +#*A9\t\x01\xFF\x1Az ") + "  1234.50";
  ASSERT_EQ(line.size(), 114u);
  const flowtable::RecordBuffer record = read_line(line);
  EXPECT_EQ(record.IYEAR, 1971);
  const float expected[12] = {17.61f, 12.34f, -999.99f, 0.0f, 1234.56f, -1.5f, 150.0f, 0.05f, 0.0f, 1.25f, 0.0f, 0.0f};
  for (int m = 0; m < 10; ++m) EXPECT_EQ(bits(record.FLOW[m]), bits(expected[m])) << "month " << m + 1;
  EXPECT_EQ(bits(record.FLOW[10]), 0x7FC00000u);
  EXPECT_EQ(bits(record.FLOW[11]), 0xFF800000u);
  // Flags are the bytes as they stand, whatever they are.
  EXPECT_EQ(std::string(record.CCODE, 12), std::string(" +#*A9\t\x01\xFF\x1Az ", 12));
}

TEST(Record, ShortLinesReadAsIfFilledWithBlanks) {
  flowtable::RecordBuffer empty = read_line("");
  EXPECT_EQ(empty.IYEAR, 0);
  for (int m = 0; m < 12; ++m) {
    EXPECT_EQ(bits(empty.FLOW[m]), 0u);
    EXPECT_EQ(empty.CCODE[m], ' ');
  }

  const flowtable::RecordBuffer year_only = read_line("    1950");
  EXPECT_EQ(year_only.IYEAR, 1950);
  for (int m = 0; m < 12; ++m) {
    EXPECT_EQ(bits(year_only.FLOW[m]), 0u);
    EXPECT_EQ(year_only.CCODE[m], ' ');
  }

  // A line that ends inside the February field: the rest of that field is blank.
  const flowtable::RecordBuffer cut = read_line("    1950   12.34*  1");
  EXPECT_EQ(cut.IYEAR, 1950);
  EXPECT_EQ(bits(cut.FLOW[0]), bits(12.34f));
  EXPECT_EQ(cut.CCODE[0], '*');
  EXPECT_EQ(bits(cut.FLOW[1]), bits(0.01f));  // "  1    ": blanks are not zeros
  EXPECT_EQ(cut.CCODE[1], ' ');

  // The end-of-file byte alone on a last line lies in skipped column 1.
  EXPECT_EQ(read_line("\x1A").IYEAR, 0);
  EXPECT_EQ(read_line("  57").IYEAR, 0);  // the year lies in columns 5-8
}

TEST(Record, ColumnsAfter105AndSkippedColumnsAreIgnored) {
  const std::string fields[12] = {"  17.61", "  18.70", "  21.83", "  47.00", "  82.39", "  65.16",
                                  "  43.02", "  24.65", "  21.04", "  17.14", "  18.83", "  22.73"};
  const std::string line = make_line("1971", fields, "            ");
  ASSERT_EQ(line.size(), 105u);
  const std::string long_line = line + "9.9,\t" + std::string(90, 'x');  // anything at all after column 105
  ASSERT_EQ(long_line.size(), 200u);
  expect_same(read_line(long_line), read_line(line));

  // A byte-order mark fills columns 1-3; column 9 may hold anything too.
  std::string marked = line;
  marked.replace(0, 3, "\xEF\xBB\xBF");
  marked[8] = '\t';
  expect_same(read_line(marked), read_line(line));
}

TEST(Record, UnreadableLineNamesTheColumnAndLeavesTheBufferAlone) {
  const std::string good[12] = {"   1.00", "   2.00", "   3.00", "   4.00", "   5.00", "   6.00",
                                "   7.00", "   8.00", "   9.00", "  10.00", "  11.00", "  12.00"};
  struct Case {
    int month;  // 0: the year field
    std::string field;
    FieldOutcome outcome;
    int column;
  };
  const Case cases[] = {
      {0, "195.", FieldOutcome::invalid_character, 8},
      {0, "19a5", FieldOutcome::invalid_character, 7},
      {1, "  12,50", FieldOutcome::invalid_character, 14},
      {3, " 1.2.3 ", FieldOutcome::invalid_character, 30},
      {5, "  1\t2  ", FieldOutcome::invalid_character, 45},
      {7, " 12-3x ", FieldOutcome::invalid_character, 63},
      {12, "*******", FieldOutcome::invalid_character, 98},  // an over-wide value as written in an answer row
      {12, "1.0E+39", FieldOutcome::out_of_range, 98},
  };
  for (const Case& c : cases) {
    std::string fields[12];
    std::copy(std::begin(good), std::end(good), fields);
    std::string year = "1950";
    if (c.month == 0) {
      year = c.field;
    } else {
      fields[c.month - 1] = c.field;
    }
    const std::string line = make_line(year, fields, "            ");
    flowtable::RecordBuffer record = filled_with_garbage();
    const LineProblem problem = parse_record(line.data(), line.size(), record);
    EXPECT_EQ(problem.outcome, c.outcome) << line;
    EXPECT_EQ(problem.column, c.column) << line;
    EXPECT_EQ(problem.width, c.month == 0 ? 4 : 7) << line;
    expect_same(record, filled_with_garbage());
  }

  // The first unreadable field in line order is the one reported.
  std::string fields[12];
  std::copy(std::begin(good), std::end(good), fields);
  fields[2] = "  1x.00";
  fields[1] = "  x1.00";
  const std::string line = make_line("1950", fields, "            ");
  flowtable::RecordBuffer record;
  EXPECT_EQ(parse_record(line.data(), line.size(), record).column, 20);
}

// An answer row reads back as a data line: its annual total in columns
// 106-114 plays no part.
TEST(Record, AnswerRowReadsBack) {
  const std::string row =
      "    1972   23.34   21.94   34.77   70.55  117.48   97.36   65.62   33.07   31.79   24.65+  25.64   "
      "27.53    573.74";
  ASSERT_EQ(row.size(), 114u);
  const flowtable::RecordBuffer record = read_line(row);
  EXPECT_EQ(record.IYEAR, 1972);
  const float expected[12] = {23.34f, 21.94f, 34.77f, 70.55f, 117.48f, 97.36f,
                              65.62f, 33.07f, 31.79f, 24.65f, 25.64f, 27.53f};
  for (int m = 0; m < 12; ++m) EXPECT_EQ(bits(record.FLOW[m]), bits(expected[m])) << "month " << m + 1;
  EXPECT_EQ(record.CCODE[9], '+');
}

}  // namespace
}  // namespace files
