// The Flow table: merges compared bit for bit, the flag rules, the year
// bounds and their subscript failure, the year trackers, rows and average.

#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "flowtable/flowtable.h"
#include "runtime/runtime.h"

namespace {

using flowtable::FlowTable;
using flowtable::RecordBuffer;
using flowtable::YearRow;

// Drives the static and the sized Flow table through merge, year_row and average, and compares
// floats by bit pattern, since == calls +0 and -0 equal and a NaN unequal to itself. The fixture
// resets one static table before each test, merges through a helper that demands success, and
// builds rows over the span the merges left. Tests that expect a failure or inspect the record go
// past that helper. The order is start state, merges, rows, average, because building a row adds
// into the total and the row count that the average divides. The last tests run the sized table,
// first side by side with the static one.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }
// Gives tests the values no float literal can spell, such as a NaN with a chosen payload or a
// signalling NaN.
float from_bits(uint32_t pattern) { return std::bit_cast<float>(pattern); }

// Names one month a test cares about; record_of leaves the months not listed at 0.0 with a blank
// flag.
struct Month {
  int month;  // 1..12
  float value;
  char flag;
};

// The month is used as an index unchecked, so it must be 1..12; a month listed twice keeps its
// last value and flag.
RecordBuffer record_of(int32_t year, std::initializer_list<Month> months) {
  RecordBuffer record;
  record.year = year;
  // A default RecordBuffer holds NUL flags, so the blanks of an ordinary record have to be written
  // here.
  for (int m = 0; m < flowtable::NMONTHS; ++m) record.flag[m] = ' ';
  for (const Month& month : months) {
    record.value[month.month - 1] = month.value;
    record.flag[month.month - 1] = month.flag;
  }
  return record;
}

// A row of an index inside the table, which builds without failure.
YearRow row_of(FlowTable& table, int32_t index, bool zeroing) {
  YearRow row;
  // EXPECT, not ASSERT: a fatal assertion needs a void function, and this one returns the row. A
  // failed build is recorded with its index and the test goes on.
  EXPECT_TRUE(flowtable::year_row(table, index, zeroing, row).ok()) << index;
  return row;
}

class FlowTableTest : public ::testing::Test {
 protected:
  // FlowTable has no initializers of its own, so its entries mean nothing until start_state has
  // run.
  void SetUp() override { flowtable::start_state(table); }

  void merge(int32_t year, std::initializer_list<Month> months, float factor = 1.0f) {
    RecordBuffer record = record_of(year, months);
    // A fatal failure here returns from this helper only; the calling test runs on. The record is
    // local, so the products merge leaves in it are lost to the caller.
    ASSERT_TRUE(flowtable::merge(table, record, factor).ok());
  }

  // The rows as the driver asks for them: every index from MINIDX to MAXIDX.
  std::vector<YearRow> all_rows(bool zeroing) {
    std::vector<YearRow> rows;
    // In the start state this runs from 150 to 0, that is not at all. Each pass adds to TOTAL and
    // NYEARS, so calling all_rows twice on one table would count its rows twice.
    for (int32_t index = table.first_index; index <= table.last_index; ++index) {
      rows.push_back(row_of(table, index, zeroing));
    }
    return rows;
  }

  // Both accessors return references into the table, unchecked, for the years 1901..2050: year
  // 1950, month 5 is value[49][4].
  float& result(int32_t year, int month) { return table.value[year - 1901][month - 1]; }
  char& jcode(int32_t year, int month) { return table.flag[year - 1901][month - 1]; }

  FlowTable table;
};

TEST_F(FlowTableTest, StartStateSetsEveryField) {
  // SetUp has already put the table in its start state, so it is overwritten with a nonzero
  // pattern first; otherwise a field that start_state skipped would still look right.
  std::memset(&table, 0xA5, sizeof table);
  flowtable::start_state(table);
  for (int index = 0; index < flowtable::NYIDX; ++index) {
    for (int month = 0; month < flowtable::NMONTHS; ++month) {
      ASSERT_EQ(bits(table.value[index][month]), 0u);
      ASSERT_EQ(table.flag[index][month], ' ');
    }
  }
  EXPECT_EQ(table.first_index, 150);
  EXPECT_EQ(table.last_index, 0);
  EXPECT_EQ(bits(table.annual), 0u);
  EXPECT_EQ(bits(table.total), 0u);
  EXPECT_EQ(table.rows_built, 0);
}

TEST_F(FlowTableTest, MergedValuesAreRoundedProductsAddedOneAtATime) {
  struct Step {
    float value;
    float factor;
  };
  struct Case {
    std::vector<Step> steps;  // records for the same month and year
    uint32_t expected;
    const char* what;
    // Only a NaN factor changes this: the unlisted months hold 0.0, and 0.0 times a NaN is that
    // NaN, so they become 0x7FC00001 too.
    uint32_t other_months = 0u;  // the record's other months hold 0.0
  };
  // Worked cases: 2^24 + 1 lies halfway between two floats and rounds to the even 2^24, so adding
  // 1 twice leaves 0x4B800000, where one exact sum would give 2^24 + 2. 12.5 * -1 + 7.25 is -5.25,
  // or 0xC0A80000. 3e38 * 10 passes the largest float, about 3.4e38, and becomes infinity.
  const Case cases[] = {
      {{{0.1f, 3.0f}, {-0.3f, 1.0f}}, 0x00000000u, "the product is rounded before the sum (no fused multiply-add)"},
      {{{16777216.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}}, 0x4B800000u, "each sum is rounded before the next"},
      {{{12.5f, -1.0f}, {7.25f, 1.0f}}, 0xC0A80000u, "factor -1 subtracts"},
      {{{-3.0f, 0.0f}}, 0x00000000u, "factor 0 adds nothing: 0 + -0 is +0"},
      {{{3e38f, 10.0f}}, 0x7F800000u, "overflow of a product"},
      {{{3e38f, 1.0f}, {3e38f, 1.0f}}, 0x7F800000u, "overflow of a sum"},
      {{{-3e38f, 10.0f}}, 0xFF800000u, "negative overflow"},
      {{{3e38f, 10.0f}, {-3e38f, 10.0f}}, 0xFFC00000u, "Inf - Inf"},
      {{{2.0f, from_bits(0x7FC00001u)}}, 0x7FC00001u, "a NaN factor is multiplied", 0x7FC00001u},
  };
  for (const Case& c : cases) {
    flowtable::start_state(table);
    for (const Step& step : c.steps) merge(1950, {{5, step.value, ' '}}, step.factor);
    EXPECT_EQ(bits(result(1950, 5)), c.expected) << c.what;
    // The months on either side and the same month of the next year show that a product lands in
    // one entry only.
    EXPECT_EQ(bits(result(1950, 4)), c.other_months) << c.what;
    EXPECT_EQ(bits(result(1950, 6)), c.other_months) << c.what;
    EXPECT_EQ(bits(result(1951, 5)), 0u) << c.what;
  }
}

// A NaN in one month takes the record off the side-by-side arithmetic: the
// other months must still be multiplied and added exactly once.
TEST_F(FlowTableTest, NanInOneMonthLeavesTheOtherMonthsAddedOnce) {
  // Factor 1 and another factor are both tried, so a merge that treated 1 as a special case would
  // be covered as well.
  for (const float factor : {1.0f, 3.0f}) {
    flowtable::start_state(table);
    // Months 2 and 12 start with nonzero values, so an addition made twice or left out shows in
    // the sum.
    merge(1970, {{2, 0.5f, ' '}, {12, 2.0f, ' '}}, 1.0f);
    RecordBuffer record = record_of(1970, {{1, from_bits(0x7F800001u), ' '}, {2, 0.1f, ' '}, {12, -2.0f, ' '}});
    ASSERT_TRUE(flowtable::merge(table, record, factor).ok());
    // Quieting sets bit 0x00400000 and keeps the payload: 0x7F800001 becomes 0x7FC00001.
    EXPECT_EQ(bits(result(1970, 1)), 0x7FC00001u) << factor;  // the signalling NaN comes back quieted
    // With factor 3 month 2 goes from 0.5 to about 0.8; a second addition would make it 1.1. Month
    // 12 goes from 2 to -4.
    EXPECT_EQ(bits(result(1970, 2)), bits(0.5f + 0.1f * factor)) << factor;
    EXPECT_EQ(bits(result(1970, 12)), bits(2.0f + -2.0f * factor)) << factor;
    EXPECT_EQ(bits(result(1970, 3)), 0u) << factor;
    // The record holds the product, so a second multiplication would show here as 0.9 instead of
    // 0.3.
    EXPECT_EQ(bits(record.value[1]), bits(0.1f * factor)) << factor;
  }
}

TEST_F(FlowTableTest, MergeLeavesTheYearIndexAndTheProductsInTheRecord) {
  RecordBuffer record = record_of(1999, {{1, 0.1f, ' '}, {12, -2.5f, ' '}});
  ASSERT_TRUE(flowtable::merge(table, record, 3.0f).ok());
  // 1999 - 1900. The buffer must be refilled before another merge: 99 read as a year lies outside
  // the table.
  EXPECT_EQ(record.year, 99);
  EXPECT_EQ(bits(record.value[0]), 0x3E99999Au);   // 0.1 * 3
  EXPECT_EQ(bits(record.value[11]), 0xC0F00000u);  // -7.5
  EXPECT_EQ(bits(result(1999, 1)), 0x3E99999Au);
  EXPECT_EQ(bits(result(1999, 12)), 0xC0F00000u);
}

TEST_F(FlowTableTest, OnlyThePlusHashAndStarFlagsReachJcodeAndNoneIsCleared) {
  struct Case {
    const char* flags;  // one byte per record, for the same month and year
    char expected;
  };
  // The last carried flag wins, whatever came before: "*#+" ends as '+'. A blank or any other byte
  // writes nothing, so "# " keeps '#' and "+X" keeps '+'.
  const Case cases[] = {
      {"#", '#'}, {"# ", '#'}, {"#*", '*'}, {"+", '+'},  {"*#+", '+'}, {"+X", '+'},
      {"X", ' '}, {"-", ' '},  {"x", ' '},  {"\t", ' '}, {"@", ' '},
  };
  for (const Case& c : cases) {
    flowtable::start_state(table);
    // One merge for each byte, all into July 1960, so the string's order is the order in which the
    // records arrive.
    for (const char* flag = c.flags; *flag != '\0'; ++flag) merge(1960, {{7, 1.0f, *flag}});
    EXPECT_EQ(jcode(1960, 7), c.expected) << "flags \"" << c.flags << "\"";
    EXPECT_EQ(jcode(1960, 6), ' ');
    EXPECT_EQ(jcode(1961, 7), ' ');
  }
  // A NUL byte is no flag either.
  flowtable::start_state(table);
  // Needs a merge of its own, as a NUL in the case strings would end the loop above.
  merge(1960, {{7, 1.0f, '\0'}});
  EXPECT_EQ(jcode(1960, 7), ' ');
}

TEST_F(FlowTableTest, FactorZeroStillSetsFlagsAndWidensTheSpan) {
  merge(1950, {{2, 4.0f, '*'}}, 0.0f);
  // -4 * 0 is -0, and 0 + -0 is +0, which is why the entry's bits can be expected to be all zero
  // below.
  merge(1953, {{3, -4.0f, '#'}}, 0.0f);
  // The indices are 1950 - 1900 and 1953 - 1900; a record that adds nothing to the values still
  // decides which rows are built.
  EXPECT_EQ(table.first_index, 50);
  EXPECT_EQ(table.last_index, 53);
  EXPECT_EQ(jcode(1950, 2), '*');
  EXPECT_EQ(jcode(1953, 3), '#');
  EXPECT_EQ(bits(result(1950, 2)), 0u);
  EXPECT_EQ(bits(result(1953, 3)), 0u);
}

TEST_F(FlowTableTest, TheFirstAndLastYearsAreAccepted) {
  // 2050 comes first because its index equals MINIDX's starting value: MINIDX must stay 150 while
  // MAXIDX rises from 0. 1901 then lowers MINIDX to 1 and must leave MAXIDX alone.
  merge(2050, {{12, 2.0f, '+'}});
  EXPECT_EQ(table.first_index, 150);
  EXPECT_EQ(table.last_index, 150);
  merge(1901, {{1, 1.0f, '#'}});
  EXPECT_EQ(table.first_index, 1);
  EXPECT_EQ(table.last_index, 150);
  EXPECT_EQ(bits(result(1901, 1)), 0x3F800000u);
  EXPECT_EQ(jcode(1901, 1), '#');
  EXPECT_EQ(bits(result(2050, 12)), 0x40000000u);
  EXPECT_EQ(jcode(2050, 12), '+');
}

// The defaults stand for a merge that succeeded: not ended, status -1 and no text.
struct ObservedEnding {
  bool ended = false;
  int status = -1;
  std::string err;
};

// The failure comes back as a value; its legacy diagnostic is what the
// failure ending would write.
ObservedEnding merge_observed(FlowTable& table, RecordBuffer& record, float factor) {
  ObservedEnding observed;
  const runtime::Outcome outcome = flowtable::merge(table, record, factor);
  // The facts and the level are read only after a failure; the status is the level's number, 4 for
  // the warning these cases expect.
  if (!outcome.ok()) {
    observed.ended = true;
    observed.status = static_cast<int>(outcome.level());
    observed.err = runtime::legacy_diagnostic(outcome.facts());
  }
  return observed;
}

TEST_F(FlowTableTest, AYearOutsideTheTableFailsAtItsFirstReferenceAndChangesNothing) {
  struct Case {
    int32_t year;
    std::vector<Month> months;
    const char* reference;  // table name and subscript values in the diagnostic
  };
  // The diagnostic gives the month first, then the year index: 1850 - 1900 is -50 and 9999 - 1900
  // is 8099. In the case with four months, 'X' and '-' are not carried, so the first JCODE
  // reference is month 3. With no carried flag the first reference is RESULT, month 1.
  const Case cases[] = {
      {1850, {{1, 5.0f, ' '}}, "RESULT is out of the specified range (reference value: 1,-50,"},
      {1850, {{3, 5.0f, '+'}}, "JCODE is out of the specified range (reference value: 3,-50,"},
      {1850,
       {{1, 5.0f, 'X'}, {2, 1.0f, '-'}, {3, 5.0f, '#'}, {4, 1.0f, '*'}},
       "JCODE is out of the specified range (reference value: 3,-50,"},
      {1900, {{1, 5.0f, ' '}}, "RESULT is out of the specified range (reference value: 1,0,"},
      {1900, {{12, 5.0f, '*'}}, "JCODE is out of the specified range (reference value: 12,0,"},
      {2051, {{1, 5.0f, ' '}}, "RESULT is out of the specified range (reference value: 1,151,"},
      {2051, {{3, 5.0f, '+'}}, "JCODE is out of the specified range (reference value: 3,151,"},
      {-999, {}, "RESULT is out of the specified range (reference value: 1,-2899,"},
      {9999, {}, "RESULT is out of the specified range (reference value: 1,8099,"},
  };
  // Something already in the table, which the failing record must not touch.
  merge(1901, {{1, 1.5f, '#'}});
  merge(2050, {{3, -2.0f, '*'}});
  // Taken after both edge years hold values and flags, so the copy also fixes the trackers at 1
  // and 150.
  const FlowTable before = table;
  for (const Case& c : cases) {
    RecordBuffer record = record_of(c.year, {});
    for (const Month& month : c.months) {
      record.value[month.month - 1] = month.value;
      record.flag[month.month - 1] = month.flag;
    }
    const ObservedEnding observed = merge_observed(table, record, 2.0f);
    EXPECT_TRUE(observed.ended) << c.year;
    EXPECT_EQ(observed.status, 4) << c.year;
    EXPECT_EQ(observed.err, std::string("The subscript or substring ") + c.reference +
                                " specification value: 1:12,1:150).\n"
                                "Location: merge of a monthly flow record (warning, level 4).\n");
    // The bytes can be compared whole: the 1800 flag bytes end on a multiple of four, so no
    // padding lies between the fields, and even +0 turning into -0 would show.
    EXPECT_EQ(std::memcmp(&table, &before, sizeof table), 0) << c.year << ": the table changed";
  }
}

// A row outside the table comes back to the caller as the subscript failure
// (the one the dialogue ends on), at its first reference, and the table and
// the run go on: a later row builds as if nothing had been asked.
TEST_F(FlowTableTest, ARowOutsideTheTableIsAFailureValueAndChangesNothing) {
  struct Case {
    int32_t index;
    const char* reference;
  };
  // The two extremes would overflow in index - 1 or index + 1900, so the diagnostic must show the
  // index as it was given.
  const Case cases[] = {
      {0, "1,0"}, {151, "1,151"}, {-1, "1,-1"}, {INT32_MIN, "1,-2147483648"}, {INT32_MAX, "1,2147483647"},
  };
  // Month 1 is negative and the failing calls ask for zeroing, so a row that altered entries
  // before checking its index would change the table.
  merge(1980, {{1, -1.5f, '#'}, {2, 2.0f, ' '}});
  const FlowTable before = table;
  for (const Case& c : cases) {
    YearRow row;
    const runtime::Outcome outcome = flowtable::year_row(table, c.index, true, row);
    ASSERT_FALSE(outcome.ok()) << c.index;
    EXPECT_EQ(outcome.kind(), runtime::FailureKind::subscript);
    EXPECT_EQ(outcome.level(), runtime::LegacyLevel::warning);
    EXPECT_EQ(runtime::legacy_diagnostic(outcome.facts()),
              std::string("The subscript or substring RESULT is out of the specified range (reference value: ") +
                  c.reference +
                  ", specification value: 1:12,1:150).\n"
                  "Location: building a year row (warning, level 4).\n")
        << c.index;
    EXPECT_EQ(std::memcmp(&table, &before, sizeof table), 0) << c.index << ": the table changed";
  }
  // Index 80 is 1980. Zeroing turns -1.5 into 0 and '#' into '+', and the count of 1 below shows
  // that the failed calls added no row.
  const YearRow row = row_of(table, 80, true);
  EXPECT_EQ(row.year, 1980);
  EXPECT_EQ(row.flag[0], '+');
  EXPECT_EQ(bits(row.annual), 0x40000000u);  // 0 + 2
  EXPECT_EQ(table.rows_built, 1);
}

TEST_F(FlowTableTest, RecordsFor2050OnlyGiveOneRowAndOneYear) {
  // Regression: MINIDX starting at 149 gave a phantom 2049 row counted in the average.
  merge(2050, {{1, 6.0f, ' '}});
  // A second record for the same year and month adds to the entry, 6 + 2 = 8, and makes no second
  // row; the average is then 8 / 1.
  merge(2050, {{1, 2.0f, ' '}});
  const std::vector<YearRow> rows = all_rows(false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].year, 2050);
  EXPECT_EQ(bits(rows[0].annual), 0x41000000u);  // 8
  EXPECT_EQ(table.rows_built, 1);
  flowtable::average(table);
  EXPECT_EQ(bits(table.total), 0x41000000u);
}

TEST_F(FlowTableTest, RecordsFor2049OnlyGiveOneRow) {
  // 2049 has index 149, one below MINIDX's start, so both trackers have to move to 149 for a
  // single row.
  merge(2049, {{6, 3.0f, '#'}});
  const std::vector<YearRow> rows = all_rows(false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].year, 2049);
  EXPECT_EQ(rows[0].flag[5], '#');
  EXPECT_EQ(table.rows_built, 1);
}

TEST_F(FlowTableTest, NoRecordGivesNoRowAndTheNegativeNanAverage) {
  EXPECT_TRUE(all_rows(false).empty());
  EXPECT_EQ(table.rows_built, 0);
  flowtable::average(table);
  // Compared by bits, as no NaN equals another: 0 / 0 must give the quiet NaN with the sign bit
  // set, not 0x7FC00000.
  EXPECT_EQ(bits(table.total), 0xFFC00000u);
}

TEST_F(FlowTableTest, YearsBetweenTheFirstAndLastAreEmptyRowsCountedInTheAverage) {
  merge(1950, {{1, 10.0f, '+'}, {2, 0.5f, ' '}});
  merge(1953, {{12, 1.5f, '*'}});
  const std::vector<YearRow> rows = all_rows(false);
  // Indices 50 to 53 make four rows, though only two of the years have records.
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[i].year, 1950 + i);
  for (int i : {1, 2}) {
    for (int m = 0; m < 12; ++m) {
      EXPECT_EQ(bits(rows[i].value[m]), 0u);
      EXPECT_EQ(rows[i].flag[m], ' ');
    }
    EXPECT_EQ(bits(rows[i].annual), 0u);
  }
  EXPECT_EQ(bits(rows[0].annual), 0x41280000u);  // 10.5
  EXPECT_EQ(rows[0].flag[0], '+');
  EXPECT_EQ(bits(rows[3].annual), 0x3FC00000u);  // 1.5
  EXPECT_EQ(rows[3].flag[11], '*');
  EXPECT_EQ(table.rows_built, 4);
  // The last row took its 1.5 with it; the table's own accumulator is back at +0 once a row is
  // built.
  EXPECT_EQ(bits(table.annual), 0u);
  flowtable::average(table);
  // 10.5 + 0 + 0 + 1.5 is 12, and the two empty years count in the divisor, so the average is 3
  // and not 6.
  EXPECT_EQ(bits(table.total), 0x40400000u);  // 12 / 4
}

TEST_F(FlowTableTest, AnnualAndTotalAreRoundedAtEveryAddition) {
  merge(1970, {{1, 16777216.0f, ' '}, {2, 1.0f, ' '}, {3, 1.0f, ' '}});
  merge(1971, {{1, 1.0f, ' '}});
  // A record of 0.0 still widens the span, so 1972 adds nothing to the total but makes the divisor
  // 3.
  merge(1972, {{1, 0.0f, ' '}});
  const std::vector<YearRow> rows = all_rows(false);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(bits(rows[0].annual), 0x4B800000u);  // 2^24: each +1 is a tie kept even
  EXPECT_EQ(bits(table.total), 0x4B800000u);     // 2^24 + 1 + 0, rounded each time
  flowtable::average(table);
  // 2^24 / 3 is 5592405.33; floats of this size are 0.5 apart, so it rounds to 5592405.5.
  EXPECT_EQ(bits(table.total), 0x4AAAAAABu);  // 2^24 / 3
}

TEST_F(FlowTableTest, ZeroingSetsNegativeEntriesToZeroWithPlusInTheTable) {
  merge(1980, {{1, -0.01f, '#'}, {2, 0.0f, '*'}, {3, 2.5f, '#'}, {4, -4.0f, ' '}, {6, 3e38f, '*'}}, 1.0f);
  // Month 6 in steps: 3e38 plus -infinity is -infinity, and the next record adds +infinity, which
  // gives the NaN. The other months of these two records add 0 and carry blank flags, so they keep
  // what the first record left.
  merge(1980, {{6, -3e38f, ' '}}, 10.0f);  // month 6 becomes Inf - Inf: a NaN is not below zero
  merge(1980, {{6, 3e38f, ' '}}, 10.0f);
  const std::vector<YearRow> rows = all_rows(true);
  ASSERT_EQ(rows.size(), 1u);
  const YearRow& row = rows[0];
  // Only entries below zero change: months 1 and 4 become 0 with '+', which replaces the '#' of
  // month 1. Month 2 is exactly 0 and keeps '*', and the NaN of month 6 compares false with zero
  // and keeps its flag.
  const uint32_t expected_bits[6] = {0u, 0u, 0x40200000u, 0u, 0u, 0xFFC00000u};
  const char expected_flags[6] = {'+', '*', '#', '+', ' ', '*'};
  for (int m = 0; m < 6; ++m) {
    EXPECT_EQ(bits(row.value[m]), expected_bits[m]) << "month " << m + 1;
    EXPECT_EQ(row.flag[m], expected_flags[m]) << "month " << m + 1;
    EXPECT_EQ(bits(result(1980, m + 1)), expected_bits[m]) << "the table keeps month " << m + 1;
    EXPECT_EQ(jcode(1980, m + 1), expected_flags[m]) << "the table keeps month " << m + 1;
  }
  EXPECT_EQ(bits(row.annual), 0xFFC00000u);  // the NaN month carries into the total
}

TEST_F(FlowTableTest, ZeroingSumsTheZeroedValuesAndWithoutItNegativesStayAsMerged) {
  merge(1980, {{1, -0.01f, '#'}, {2, 0.0f, '*'}, {3, 2.5f, ' '}});
  // Zeroing writes into the table it reads, so it runs on a copy; the second half needs the -0.01
  // as merged.
  FlowTable copy = table;
  const YearRow on = row_of(copy, 80, true);
  EXPECT_EQ(bits(on.annual), 0x40200000u);  // 0 + 0 + 2.5

  const YearRow off = row_of(table, 80, false);
  EXPECT_EQ(bits(off.value[0]), 0xBC23D70Au);  // -0.01 as merged
  EXPECT_EQ(off.flag[0], '#');
  EXPECT_EQ(off.flag[1], '*');
  EXPECT_EQ(bits(off.annual), 0x401F5C29u);  // -0.01 + 0 + 2.5, rounded
  EXPECT_EQ(bits(result(1980, 1)), 0xBC23D70Au);
  EXPECT_EQ(jcode(1980, 1), '#');
}

}  // namespace

namespace {

// A table sized for other years runs the dialogue's merge and rows: for
// 1901-2050 every entry, flag, bound, row and the average have the bits of
// the static table's, whatever the values, factors and flags.
TEST(SizedTableTest, OfTheDialoguesYearsItHoldsTheStaticTablesBits) {
  // A fixed seed makes the same sequence in each run, so a failing trial can be repeated. Unsigned
  // arithmetic wraps at 2^32, which the generator relies on.
  uint32_t state = 12345u;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  const char FLAGS[] = {' ', '+', '#', '*', 'X'};
  for (int trial = 0; trial < 200; ++trial) {
    FlowTable fixed;
    flowtable::start_state(fixed);
    flowtable::SizedTable sized(flowtable::Years{});
    // 0 to 39 records. With none, or with none inside the table, no row is built and both averages
    // must be the same NaN.
    const int records = static_cast<int>(next() % 40);
    for (int r = 0; r < records; ++r) {
      RecordBuffer record;
      // 1895 to 2059: six years before the table and nine after it, so some merges fail and the
      // failures are compared too.
      record.year = 1895 + static_cast<int32_t>(next() % 165);  // some outside the table
      for (int m = 0; m < flowtable::NMONTHS; ++m) {
        // Any pattern: NaNs, infinities, subnormals and signed zeros included.
        record.value[m] = next() % 8 == 0 ? from_bits(next())
                                          : static_cast<float>(static_cast<int32_t>(next() % 20001) - 10000) / 100.0f;
        record.flag[m] = FLAGS[next() % 5];
      }
      float factors[flowtable::NMONTHS];
      // About one factor in three is any bit pattern, the rest are 0.5.
      for (float& factor : factors) factor = next() % 3 == 0 ? from_bits(next()) : 0.5f;
      // Copied before the first merge, which overwrites the record's year and values; both tables
      // must start from the same input.
      RecordBuffer copy = record;
      const bool monthly = next() % 2 == 0;
      const runtime::Outcome a =
          monthly ? flowtable::merge(fixed, record, factors) : flowtable::merge(fixed, record, factors[0]);
      const runtime::Outcome b =
          monthly ? flowtable::merge(sized, copy, factors) : flowtable::merge(sized, copy, factors[0]);
      ASSERT_EQ(a.ok(), b.ok());
      if (!a.ok()) {
        EXPECT_EQ(a.facts().year, b.facts().year);
        EXPECT_EQ(a.facts().table, b.facts().table);
        // Subscript 0 is the month and subscript 1 the year index; the sized table's upper bound
        // is 150 here because it holds the same years.
        EXPECT_EQ(a.facts().subscripts[1].value, b.facts().subscripts[1].value);
        EXPECT_EQ(b.facts().subscripts[1].upper, 150);
      }
      // Checked after failed merges as well. The record is 4 + 48 + 12 bytes without padding, so
      // comparing the bytes compares the fields.
      EXPECT_EQ(std::memcmp(&record, &copy, sizeof record), 0);
    }
    ASSERT_EQ(fixed.first_index, sized.first_index);
    ASSERT_EQ(fixed.last_index, sized.last_index);
    const bool zeroing = next() % 2 == 0;
    for (int32_t index = fixed.first_index; index <= fixed.last_index; ++index) {
      YearRow a;
      YearRow b;
      ASSERT_TRUE(flowtable::year_row(fixed, index, zeroing, a).ok());
      ASSERT_TRUE(flowtable::year_row(sized, index, zeroing, b).ok());
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << index;
    }
    // Compared after the rows are built, so the entries and flags that zeroing rewrote are covered
    // along with the merged ones.
    EXPECT_EQ(std::memcmp(fixed.value, sized.value.data(), sizeof fixed.value), 0);
    EXPECT_EQ(std::memcmp(fixed.flag, sized.flag.data(), sizeof fixed.flag), 0);
    flowtable::average(fixed);
    flowtable::average(sized);
    EXPECT_EQ(bits(fixed.total), bits(sized.total));
    EXPECT_EQ(fixed.rows_built, sized.rows_built);
  }
}

// At the edges of a table's years: the first and the last merge and build
// their rows; the year before and after fail with that table's bounds.
TEST(SizedTableTest, TheFirstAndLastYearsAreHeldAndTheYearsBeyondFail) {
  struct Case {
    flowtable::Years years;
    int32_t year;
    bool held;
  };
  // The ranges reach past the static table on both sides: 2051 is held by 1950-2100 though
  // 1901-2050 would refuse it, and 2051-2051 is a table of a single row.
  const Case cases[] = {
      {{1000, 9999}, 999, false},  {{1000, 9999}, 1000, true},   {{1000, 9999}, 1900, true},
      {{1000, 9999}, 9999, true},  {{1000, 9999}, 10000, false}, {{1950, 2100}, 1949, false},
      {{1950, 2100}, 1950, true},  {{1950, 2100}, 2051, true},   {{1950, 2100}, 2100, true},
      {{1950, 2100}, 2101, false}, {{2051, 2051}, 2051, true},   {{2051, 2051}, 2050, false},
  };
  for (const Case& c : cases) {
    flowtable::SizedTable table(c.years);
    RecordBuffer record = record_of(c.year, {{1, 1.25f, '#'}, {12, -2.5f, ' '}});
    const runtime::Outcome merged = flowtable::merge(table, record, 2.0f);
    ASSERT_EQ(merged.ok(), c.held) << c.year;
    // The first year has index 1: for 1950-2100, 1949 gives 0 and 2101 gives 152, one past the
    // count of 151.
    const int32_t index = c.year - c.years.first + 1;
    if (!c.held) {
      EXPECT_EQ(merged.facts().year, c.year);
      // Month 1 carries '#', so the first table reference of the failing record is JCODE.
      EXPECT_EQ(merged.facts().table, "JCODE");
      EXPECT_EQ(merged.facts().subscripts[1].value, index);
      EXPECT_EQ(merged.facts().subscripts[1].upper, c.years.count());
      // MAXIDX still has its start value, so the refused record did not widen the span.
      EXPECT_EQ(table.last_index, 0);
      continue;
    }
    EXPECT_EQ(table.first_index, index);
    EXPECT_EQ(table.last_index, index);
    YearRow row;
    ASSERT_TRUE(flowtable::year_row(table, index, true, row).ok());
    EXPECT_EQ(row.year, c.year);
    // 1.25 * 2. Month 12 becomes -5 and is then zeroed with '+', as in the static table.
    EXPECT_EQ(bits(row.value[0]), bits(2.5f));
    EXPECT_EQ(row.flag[0], '#');
    EXPECT_EQ(bits(row.value[11]), bits(0.0f));  // zeroed
    EXPECT_EQ(row.flag[11], '+');
    YearRow outside;
    // One index past the end is refused like a year past the end, and the failure names the year
    // it would have been, last + 1.
    const runtime::Outcome beyond = flowtable::year_row(table, c.years.count() + 1, false, outside);
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.facts().year, c.years.last + 1);
  }
}

}  // namespace
