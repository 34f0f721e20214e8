// Factor arguments: the factor reply's numbers, bit for bit, and every
// text that the reply would half-read, refused with what was wrong.
#include "frontend/factor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Comparing the bits tells 0.0 from -0.0, which == on floats would call equal; the "-0" case
// depends on it.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

// The less usual forms are exponents without a letter ("1+2" is 1 times 10 to the 2nd, 100;
// "1.5-2" is 0.015), an exponent letter without digits ("1.5E" is 1.5) and D as the exponent
// letter.
TEST(FactorTest, NumbersReadAsTheFactorReplyReadsThem) {
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"1", 1.0f},       {"-1", -1.0f},
      {"-1.0", -1.0f},   {"0.35", 0.35f},
      {"2", 2.0f},  // no implied decimals
      {"1e3", 1000.0f},  {"1+2", 100.0f},
      {"1.5-2", 0.015f}, {"+.5", 0.5f},
      {"0", 0.0f},       {"-0", 0.0f} /* no sign on a zero */,
      {"1.5E", 1.5f},    {"1d2", 100.0f},
      {"0.1", 0.1f},     {"3.4028235e38", 3.4028235e38f},
      {"inf", INFINITY}, {"-Inf", -INFINITY},
      {"1.E-46", 0.0f},  // too small for single precision: 0.0
  };
  for (const auto& c : cases) {
    // No case expects 7.0, so a parser that returns true without setting the factor fails the
    // comparison below.
    float factor = 7.0f;
    std::string problem;
    EXPECT_TRUE(frontend::parse_factor(c.text, factor, problem)) << c.text << ": " << problem;
    EXPECT_EQ(bits(factor), bits(c.value)) << c.text;
  }
  float factor = 0.0f;
  std::string problem;
  // NAN stands outside the table because many bit patterns are NaN; the test asks only that the
  // result is one of them.
  ASSERT_TRUE(frontend::parse_factor("nan", factor, problem));
  EXPECT_TRUE(std::isnan(factor));
}

// The messages are compared whole, so a change of wording in parse_factor must be made here too.
// Positions count bytes: in the case with a two-byte UTF-8 letter, the quoted text keeps the
// letter, while the refused byte is named alone as 0xC3 at character 2.
TEST(FactorTest, WhatTheReplyWouldHalfReadIsAnErrorThatSaysWhy) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"0,5", "a comma in the factor '0,5': the decimal mark is a point (0.5, not 0,5)"},
      {"1,5", "a comma in the factor '1,5': the decimal mark is a point (0.5, not 0,5)"},
      {",", "a comma in the factor ',': the decimal mark is a point (0.5, not 0,5)"},
      {"1/", "a slash in the factor '1/'"},
      {"2*1.5", "a repeat count in the factor '2*1.5': give the number alone"},
      {"2*", "a repeat count in the factor '2*': give the number alone"},
      {"1.5 2.5", "a blank in the factor '1.5 2.5': give one number"},
      {" 1", "a blank in the factor ' 1': give one number"},
      {"1\t", "a blank in the factor '1\\x09': give one number"},
      {"0.5x", "the factor '0.5x' is not a number: 'x' at character 4"},
      {"abc", "the factor 'abc' is not a number: 'a' at character 1"},
      {"1.5.2", "the factor '1.5.2' is not a number: '.' at character 4"},
      {"1\xC3\xA9", "the factor '1\xC3\xA9' is not a number: byte 0xC3 at character 2"},
      {"'1.5'", "the factor ''1.5'' is not a number"},
      {"(1)", "the factor '(1)' is not a number"},
      {"1e39", "the factor '1e39' is out of range for single precision"},
      {"1E-5000", "the factor '1E-5000' is out of range for single precision"},
      {"", "the factor is empty"},
      {"-", "the factor '-' holds no digit"},
      {".", "the factor '.' holds no digit"},
      {"e5", "the factor 'e5' holds no digit"},
  };
  for (const auto& c : cases) {
    float factor = 7.0f;
    std::string problem;
    EXPECT_FALSE(frontend::parse_factor(c.text, factor, problem)) << c.text;
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(factor, 7.0f) << "a refused factor changed the value";
  }
}

TEST(FactorTest, OneFactorStandsForEveryMonthOrTwelveGiveOneEach) {
  std::array<float, 12> factors{};
  std::string problem;
  ASSERT_TRUE(frontend::parse_factors("-0.35", factors, problem)) << problem;
  for (float f : factors) EXPECT_EQ(bits(f), bits(-0.35f));
  // Twelve parts, with an exponent in the last: "-1e1" must arrive as -10 in December, which shows
  // that the splitting leaves each part's own syntax alone.
  ASSERT_TRUE(frontend::parse_factors("0:0:0.2:0.5:1:1:1:1:0.5:0.2:0:-1e1", factors, problem)) << problem;
  const float expected[12] = {0, 0, 0.2f, 0.5f, 1, 1, 1, 1, 0.5f, 0.2f, 0, -10};
  for (int m = 0; m < 12; ++m) EXPECT_EQ(bits(factors[m]), bits(expected[m])) << m;

  // Two lists hold twelve parts of which one is empty, so they pass the count and fail on the gap.
  // The last list fails only at its twelfth part, with a message that quotes that part and not the
  // list.
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"1:5", "2 factors in '1:5': give one, or one per month (twelve)"},
      {"1:2:3:4:5:6:7:8:9:10:11:12:13",
       "more than twelve factors in '1:2:3:4:5:6:7:8:9:10:11:12:13': give one, or one per month"},
      {"1::3:4:5:6:7:8:9:10:11:12", "an empty factor in '1::3:4:5:6:7:8:9:10:11:12'"},
      {"1:2:3:4:5:6:7:8:9:10:11:", "an empty factor in '1:2:3:4:5:6:7:8:9:10:11:'"},
      {"1:2:3:4:5:6:7:8:9:10:11:1,2", "a comma in the factor '1,2': the decimal mark is a point (0.5, not 0,5)"},
  };
  for (const auto& c : cases) {
    // Several cases fail after the first month was read as 1; finding 7.0 still in place shows
    // that no partly read list reaches the caller.
    std::array<float, 12> kept{};
    kept.fill(7.0f);
    EXPECT_FALSE(frontend::parse_factors(c.text, kept, problem)) << c.text;
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(kept[0], 7.0f);
  }
}

}  // namespace
