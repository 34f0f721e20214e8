// Number fields: the integer field, the fixed-decimal field grammar, its
// legacy scaling to binary32, its range limits, and the fast reader of the
// common data-field shape checked against the general reader.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/records/fields_internal.h"
#include "files/records/records.h"

namespace files::records {
namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

FieldResult read_fixed(const std::string& text, int implied, float& value) {
  return read_fixed_field(text.data(), text.size(), implied, value);
}

// ---------------------------------------------------------------- value fields

struct ValueCase {
  const char* text;  // exactly 7 characters: a value field of a data line
  uint32_t expected;
};

TEST(ValueField, ReadsDataFieldShapes) {
  const ValueCase cases[] = {
      {"  12.34", 0x414570A4},  // 12.34
      {"   1234", 0x414570A4},  // two implied decimals
      {"      5", 0x3D4CCCCD},  // 0.05
      {"    -.5", 0xBF000000},
      {" 1 2 5 ", 0x3FA00000},  // blanks ignored anywhere: 1.25
      {"  12.5 ", 0x41480000},
      {"1.5E+02", 0x43160000},
      {"1.5D+02", 0x43160000},
      {"  1.5q2", 0x43160000},
      {"   1+2 ", 0x3F800000},  // a sign after the mantissa starts the exponent: 1.0
      {"  1.5-2", 0x3C75C28F},  // 0.015
      {"  1.5E ", 0x3FC00000},  // exponent letter without digits: exponent 0
      {"  1.5E+", 0x3FC00000},
      {"     5-", 0x3D4CCCCD},
      {"       ", 0x00000000},
      {"     . ", 0x00000000},
      {"   -0.0", 0x00000000},  // no digit 1 to 9: 0.0, no sign
      {"  -00E5", 0x00000000},
      {"    E-5", 0x00000000},
      {"   5.  ", 0x40A00000},  // a point cancels the implied
                                // decimals
      {"  .05  ", 0x3D4CCCCD},
      {"0000001", 0x3C23D70A},  // 0.01
      {"  - 1.5", 0xBFC00000},
      {"-+1.5  ", 0xBFC00000},  // a later "+" does not undo the "-"
      {"  0-5  ", 0xBD4CCCCD},  // "0" and "-" are both leading characters: -0.05
      {"  12E-3", 0x38FBA882},  // 12 x 10^-3, then the implied decimals: 1.2e-4
      {"    NaN", 0x7FC00000},
      {"   -NAN", 0xFFC00000},  // the sign applies to the NaN too
      {"  -inf ", 0xFF800000},
      {"  +Inf ", 0x7F800000},
      {" 0iNf  ", 0x7F800000},
      {" I N F ", 0x7F800000},
  };
  for (const ValueCase& c : cases) {
    float value = 123.0f;
    const FieldResult result = read_fixed_field(c.text, 7, 2, value);
    ASSERT_EQ(result.outcome, FieldOutcome::ok) << '[' << c.text << ']';
    EXPECT_FALSE(result.too_small) << '[' << c.text << ']';
    EXPECT_EQ(bits(value), c.expected) << '[' << c.text << ']';
  }
}

struct BadCase {
  const char* text;
  FieldOutcome outcome;
  int offset;
};

TEST(ValueField, UnreadableFieldsNameTheFirstBadCharacter) {
  const BadCase cases[] = {
      {"  12,50", FieldOutcome::invalid_character, 4},
      {" 1.2.3 ", FieldOutcome::invalid_character, 4},  // second decimal point
      {"  1\t2  ", FieldOutcome::invalid_character, 3},
      {"\t  1.50", FieldOutcome::invalid_character, 0},
      {" 12-3x ", FieldOutcome::invalid_character, 5},
      {"  12a  ", FieldOutcome::invalid_character, 4},
      {" 5E5E  ", FieldOutcome::invalid_character, 4},
      {"  1E+-2", FieldOutcome::invalid_character, 5},
      {"  1E5+ ", FieldOutcome::invalid_character, 5},
      {"  1-2- ", FieldOutcome::invalid_character, 5},
      {"  1.0\x1A ", FieldOutcome::invalid_character, 5},
      {"\x80 1.00", FieldOutcome::invalid_character, 0},
      {"  1NAN ", FieldOutcome::invalid_character, 3},
      {"  INFX ", FieldOutcome::invalid_character, 5},
      {"  INFIN", FieldOutcome::invalid_character, 5},
      {"  NAB  ", FieldOutcome::invalid_character, 4},
      {"    IN ", FieldOutcome::invalid_character, 4},  // a word cut short: its first letter
      {"  X1.0 ", FieldOutcome::invalid_character, 2},
      {"1.0E+39", FieldOutcome::out_of_range, -1},
      {" 9.9E38", FieldOutcome::out_of_range, -1},
      {"1E-4969", FieldOutcome::out_of_range, -1},
  };
  for (const BadCase& c : cases) {
    float value = 7.0f;
    const FieldResult result = read_fixed_field(c.text, 7, 2, value);
    EXPECT_EQ(result.outcome, c.outcome) << '[' << c.text << ']';
    EXPECT_EQ(result.bad_offset, c.offset) << '[' << c.text << ']';
    EXPECT_EQ(bits(value), bits(7.0f)) << "stored nothing: [" << c.text << ']';
  }
}

// The steps of the conversion read literally, for a digit integer D and
// exponent k worked out by hand from each text.
// D rounded once to double (strtod is correctly rounded), then the two
// products of the legacy scaling.
float by_the_steps(const std::string& D, int k, bool negative) {
  const int q = static_cast<int>(std::floor((k + 56) / 14.0));
  const int a = k + 56 - 14 * q;
  double ten_to_a = 1.0;
  for (int i = 0; i < a; ++i) ten_to_a *= 10.0;
  const double P = std::strtod(("1e" + std::to_string(14 * q - 56)).c_str(), nullptr);
  double v = std::strtod(D.c_str(), nullptr) * ten_to_a;
  v = v * P;
  const float f = static_cast<float>(v);
  return negative ? -f : f;
}

struct StepsCase {
  std::string text;
  int implied;
  std::string D;  // every significant digit but the trailing zeros (the first 200 of a longer string)
  int k;
  bool negative;
  bool differs_from_nearest;  // the legacy scaling misses the correctly rounded binary32 here
};

TEST(ValueField, ConvertsByTheLegacyScaling) {
  const std::string long_third = "0." + std::string(8000, '3');
  const StepsCase cases[] = {
      {"7.524101296439767e-03", 0, "7524101296439767", -18, false, true},
      {"5.531728131114022e-10", 0, "5531728131114022", -25, false, true},
      {"1.530751839220269E+18", 0, "1530751839220269", 3, false, true},
      {"-6.64347968737494d37", 0, "664347968737494", 23, true, true},
      {"6.643479687374940E+37", 0, "664347968737494", 23, false, true},  // trailing zero dropped
      {"16777217", 0, "16777217", 0, false, false},                      // a tie: to the even neighbour
      {"16777219", 0, "16777219", 0, false, false},
      {"  12E-3", 2, "12", -5, false, false},
      {"1.23456", 2, "123456", -5, false, false},
      {"0.00000000000001234567E-30", 0, "1234567", -50, false, false},
      // More than 19 digits: D is all of them, rounded once to double.
      {"1.000000059604644775390625", 0, "1000000059604644775390625", -24, false, false},
      {"12345678901234567890123", 0, "12345678901234567890123", 0, false, false},
      {"121600.0351562499999999", 0, "1216000351562499999999", -16, false, false},
      {"331.0015411376953124999999", 0, "3310015411376953124999999", -22, false, false},
      {"1234567890123456789E-60", 0, "1234567890123456789", -60, false, false},  // q = -1
      {long_third, 0, std::string(200, '3'), -200, false, false},                // D scaled to 200 digits
      {"9" + std::string(4000, '0') + "E-4000", 0, "9", 0, false, false},
  };
  for (const StepsCase& c : cases) {
    float value = 0.0f;
    const FieldResult result = read_fixed(c.text, c.implied, value);
    const std::string shown = c.text.substr(0, 40);
    ASSERT_EQ(result.outcome, FieldOutcome::ok) << shown;
    ASSERT_FALSE(result.too_small) << shown;
    const float expected = by_the_steps(c.D, c.k, c.negative);
    EXPECT_EQ(bits(value), bits(expected)) << shown;
    if (c.differs_from_nearest) {
      EXPECT_NE(bits(expected), bits(std::strtof(c.text.c_str(), nullptr))) << shown;
    }
  }
  // The two factors whose first 19 digits alone give another binary32.
  float factor = 0.0f;
  ASSERT_EQ(read_fixed("121600.0351562499999999", 0, factor).outcome, FieldOutcome::ok);
  EXPECT_EQ(bits(factor), bits(121600.03125f));
  ASSERT_EQ(read_fixed("331.0015411376953124999999", 0, factor).outcome, FieldOutcome::ok);
  EXPECT_EQ(bits(factor), bits(331.00152587890625f));
}

struct RangeCase {
  std::string text;
  FieldOutcome outcome;
  bool too_small;
  uint32_t expected;  // when ok
};

TEST(ValueField, RangeLimits) {
  const RangeCase cases[] = {
      {"3.4028235E+38", FieldOutcome::ok, false, 0x7F7FFFFF},
      {"-3.4028235E+38", FieldOutcome::ok, false, 0xFF7FFFFF},
      {"3.4028236E+38", FieldOutcome::out_of_range, false, 0},
      {"3.4028235677973365E38", FieldOutcome::ok, false, 0x7F7FFFFF},
      // The scaled value lands on the threshold itself, where binary32
      // rounding gives infinity: out of range, not a silent infinity.
      {"3.4028235677973366E38", FieldOutcome::out_of_range, false, 0},
      {"3.402823567797337E38", FieldOutcome::out_of_range, false, 0},
      {"1.0E+39", FieldOutcome::out_of_range, false, 0},
      {"0.99999E+39", FieldOutcome::out_of_range, false, 0},
      {"1" + std::string(39, '0'), FieldOutcome::out_of_range, false, 0},
      {"1" + std::string(8000, '0'), FieldOutcome::out_of_range, false, 0},
      {"1E4968", FieldOutcome::out_of_range, false, 0},
      {"1E-4968", FieldOutcome::ok, true, 0},
      {"1E-4969", FieldOutcome::out_of_range, false, 0},
      {"1E-5000", FieldOutcome::out_of_range, false, 0},
      {"1E-99999999999999999999999", FieldOutcome::out_of_range, false, 0},  // exponent digits saturate
      {"0E4968", FieldOutcome::ok, false, 0},
      {"0E5000", FieldOutcome::out_of_range, false, 0},  // the exponent limit holds whatever the mantissa
      {"1.E-46", FieldOutcome::ok, true, 0},
      {"-1.E-46", FieldOutcome::ok, true, 0},  // stored as 0.0 without a sign
      {"1E-47", FieldOutcome::ok, true, 0},
      {"1.4E-45", FieldOutcome::ok, true, 0},
      {"1.5E-45", FieldOutcome::ok, false, 0x00000001},
      {"1.17549435E-38", FieldOutcome::ok, false, 0x00800000},
      {"0." + std::string(60, '0') + "1", FieldOutcome::ok, true, 0},
  };
  for (const RangeCase& c : cases) {
    float value = 9.0f;
    const FieldResult result = read_fixed(c.text, 0, value);
    const std::string shown = c.text.substr(0, 40);
    EXPECT_EQ(result.outcome, c.outcome) << shown;
    if (c.outcome == FieldOutcome::ok) {
      EXPECT_EQ(result.too_small, c.too_small) << shown;
      EXPECT_EQ(bits(value), c.expected) << shown;
    } else {
      EXPECT_EQ(bits(value), bits(9.0f)) << shown;
    }
  }
  float value = 9.0f;
  const FieldResult data = read_fixed_field(" 1E-50 ", 7, 2, value);  // in a data field too
  EXPECT_EQ(data.outcome, FieldOutcome::ok);
  EXPECT_TRUE(data.too_small);
  EXPECT_EQ(bits(value), 0u);
}

TEST(ValueField, RepliesHaveNoImpliedDecimals) {
  const ValueCase cases[] = {{"2", 0x40000000}, {"-1.0", 0xBF800000}, {" 1.5 ", 0x3FC00000}, {"", 0}};
  for (const ValueCase& c : cases) {
    float value = 5.0f;
    const FieldResult result = read_fixed_field(c.text, std::strlen(c.text), 0, value);
    ASSERT_EQ(result.outcome, FieldOutcome::ok) << '[' << c.text << ']';
    EXPECT_EQ(bits(value), c.expected) << '[' << c.text << ']';
  }
  float value = 5.0f;
  EXPECT_EQ(read_fixed_field("   1234", 7, 0, value).outcome, FieldOutcome::ok);
  EXPECT_EQ(bits(value), bits(1234.0f));
}

// ---------------------------------------------------------------- integer fields

TEST(IntegerField, ReadsYearShapes) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"1950", 1950}, {"  57", 57},  {"19 5", 195}, {"-  7", -7}, {"    ", 0},  {"0000", 0},
      {"+-12", -12},  {"-+12", -12}, {"0-12", -12}, {"+ 5 ", 5},  {"---1", -1}, {" -0 ", 0},
  };
  for (const auto& c : cases) {
    int32_t value = 99;
    const FieldResult result = read_integer_field(c.text, 4, value);
    ASSERT_EQ(result.outcome, FieldOutcome::ok) << '[' << c.text << ']';
    EXPECT_EQ(value, c.expected) << '[' << c.text << ']';
  }
}

TEST(IntegerField, UnreadableYearsNameTheFirstBadCharacter) {
  const struct {
    const char* text;
    int offset;
  } cases[] = {{"195.", 3}, {"12-3", 2}, {"12+3", 2}, {"\t195", 0}, {"19a5", 2}, {" 1E3", 2}, {"\x1A   ", 0}};
  for (const auto& c : cases) {
    int32_t value = 99;
    const FieldResult result = read_integer_field(c.text, 4, value);
    EXPECT_EQ(result.outcome, FieldOutcome::invalid_character) << '[' << c.text << ']';
    EXPECT_EQ(result.bad_offset, c.offset) << '[' << c.text << ']';
    EXPECT_EQ(value, 99);
  }
}

// The quick year reader takes every field of four digits, with the integer
// reader's value, and nothing else: each byte value in each column of a
// four-digit year leaves it to the integer reader unless it is a digit.
TEST(FastYearField, TakesExactlyTheFourDigitYears) {
  char text[5] = "0000";
  for (int year = 0; year <= 9999; ++year) {
    std::snprintf(text, sizeof text, "%04d", year);
    int32_t fast = -1;
    int32_t general = -2;
    ASSERT_TRUE(fields::read_year4_fast(text, fast)) << text;
    ASSERT_EQ(read_integer_field(text, 4, general).outcome, FieldOutcome::ok);
    ASSERT_EQ(fast, general) << text;
  }
  for (int column = 0; column < 4; ++column) {
    for (int byte = 0; byte < 256; ++byte) {
      std::memcpy(text, "1950", 4);
      text[column] = static_cast<char>(byte);
      int32_t value = 99;
      const bool digit = byte >= '0' && byte <= '9';
      EXPECT_EQ(fields::read_year4_fast(text, value), digit) << column << ' ' << byte;
      if (!digit) {
        EXPECT_EQ(value, 99);
      }
    }
  }
}

// Repeat counts of number replies can be wide: the int32 range is the limit.
TEST(IntegerField, WideFieldsStayInTheInt32Range) {
  const struct {
    std::string text;
    FieldOutcome outcome;
    int32_t expected;
  } cases[] = {
      {"2147483647", FieldOutcome::ok, 2147483647},
      {"-2147483648", FieldOutcome::ok, -2147483647 - 1},
      {"2147483648", FieldOutcome::out_of_range, 0},
      {"-2147483649", FieldOutcome::out_of_range, 0},
      {std::string(8000, '9'), FieldOutcome::out_of_range, 0},
      {std::string(8000, '0').append("3"), FieldOutcome::ok, 3},
  };
  for (const auto& c : cases) {
    int32_t value = 99;
    const FieldResult result = read_integer_field(c.text.data(), c.text.size(), value);
    EXPECT_EQ(result.outcome, c.outcome) << c.text.substr(0, 20);
    EXPECT_EQ(value, c.outcome == FieldOutcome::ok ? c.expected : 99) << c.text.substr(0, 20);
  }
}

// ---------------------------------------------------------------- fast reader against general reader

// Compares one 7-character field through the fast reader with the general
// reader; returns whether the fast reader took it.
bool fast_agrees(const char* field, int implied, std::string* failure) {
  float fast = 0.0f;
  if (!fields::read_fixed7_fast(field, implied, fast)) return false;
  float general = 0.0f;
  const FieldResult result = fields::read_fixed_general(field, 7, implied, general);
  if (result.outcome != FieldOutcome::ok || result.too_small || bits(fast) != bits(general)) {
    if (failure->empty()) *failure = std::string(field, 7);
  }
  return true;
}

// Every field of the shape the fast reader exists for: blanks, an optional
// "-" or "+", then digits with at most one point to the end of the field.
TEST(FastValueField, AgreesWithGeneralReaderOnEveryCommonShape) {
  std::string failure;
  long taken = 0;
  long shapes = 0;
  char field[8] = {};
  for (int blanks = 0; blanks <= 7; ++blanks) {
    for (const char sign : {'\0', '-', '+'}) {
      const int body = 7 - blanks - (sign ? 1 : 0);
      if (body < 0) continue;
      for (int point = -1; point < body; ++point) {  // -1: no point
        const int digit_count = body - (point >= 0 ? 1 : 0);
        long combinations = 1;
        for (int i = 0; i < digit_count; ++i) combinations *= 10;
        std::memset(field, ' ', 7);
        int at = blanks;
        if (sign) field[at++] = sign;
        const int first_digit = at;
        for (int i = 0; i < body; ++i) field[at + i] = (i == point) ? '.' : '0';
        for (long n = 0; n < combinations; ++n) {
          for (int implied : {2, 0}) {
            if (implied == 0 && point >= 0) continue;  // a point cancels the implied decimals
            ++shapes;
            taken += fast_agrees(field, implied, &failure);
          }
          // Next digit combination, an odometer over the digit columns.
          for (int col = 6; col >= first_digit; --col) {
            if (field[col] == '.') continue;
            if (field[col] != '9') {
              ++field[col];
              break;
            }
            field[col] = '0';
          }
        }
      }
    }
  }
  EXPECT_EQ(failure, "");
  EXPECT_EQ(taken, shapes);  // the fast reader takes every field of its shape
}

// Fields of any shape, drawn from the characters the grammar cares about:
// read_fixed_field must answer exactly as the general reader does.
TEST(FastValueField, ReadFieldMatchesGeneralReaderOnAnyField) {
  const char alphabet[] = " 0123456789012345678901234567890.+-  .EeDdQqINFANnaf\t\x1A\x80,x";
  const size_t alphabet_size = sizeof alphabet - 1;
  std::mt19937_64 random(20240601);
  std::string failure;
  long taken = 0;
  const long total = 6000000;
  char field[8] = {};
  for (long n = 0; n < total && failure.empty(); ++n) {
    const uint64_t draw = random();
    // Half the fields keep to the fast shape's characters, to reach its edges.
    const size_t range = (draw & 1) ? alphabet_size : 35;
    for (int i = 0; i < 7; ++i) field[i] = alphabet[(draw >> (4 + 8 * i)) % range];
    const int implied = (draw >> 62) & 1 ? 2 : 0;
    float fast_or_general = 1.0f;
    float general = 1.0f;
    const FieldResult a = read_fixed_field(field, 7, implied, fast_or_general);
    const FieldResult b = fields::read_fixed_general(field, 7, implied, general);
    if (a.outcome != b.outcome || a.bad_offset != b.bad_offset || a.too_small != b.too_small ||
        bits(fast_or_general) != bits(general)) {
      failure = std::string(field, 7);
    }
    float ignored;
    taken += fields::read_fixed7_fast(field, implied, ignored);
  }
  EXPECT_EQ(failure, "");
  EXPECT_GT(taken, total / 10);  // the comparison reached the fast reader often
}

// The factor reply's grammar on a string, as the console and the command
// line read it.
TEST(NumberReply, ValuesNullValuesBlankLinesAndUnreadableReplies) {
  struct Case {
    const char* text;
    NumberReply kind;
    float value;  // the value stored (7.0 when none is)
  };
  const Case cases[] = {
      {"1.5", NumberReply::value, 1.5f},          {" \t -2.25 rest", NumberReply::value, -2.25f},
      {"150", NumberReply::value, 150.0f},        {"1,5", NumberReply::value, 1.0f},
      {"2/", NumberReply::value, 2.0f},           {"3*0.5", NumberReply::value, 0.5f},
      {"1.5E+02", NumberReply::value, 150.0f},    {"", NumberReply::blank, 7.0f},
      {" \t ", NumberReply::blank, 7.0f},         {", 4", NumberReply::null_value, 7.0f},
      {"/", NumberReply::null_value, 7.0f},       {"3*", NumberReply::null_value, 7.0f},
      {"0*4", NumberReply::unreadable, 7.0f},     {"x*4", NumberReply::unreadable, 7.0f},
      {"'1'", NumberReply::unreadable, 7.0f},     {"*4", NumberReply::unreadable, 7.0f},
      {"(1,2)", NumberReply::unreadable, 7.0f},   {"abc", NumberReply::unreadable, 7.0f},
      {"1.0E+39", NumberReply::unreadable, 7.0f}, {"1.2.3", NumberReply::unreadable, 7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    float value = 7.0f;
    EXPECT_EQ(read_number_reply(c.text, value), c.kind);
    EXPECT_EQ(bits(value), bits(c.value));
  }
}

}  // namespace
}  // namespace files::records
