// Integer and fixed-decimal fields: the documented examples at widths 7, 8
// and 9, width boundaries, subnormals, the largest value, and random bit
// patterns against a second, separately written reading of the digit rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "files/render/blank_marks_test_support.h"
#include "files/render/render.h"

namespace {

// Renders into a guarded buffer and checks that exactly `width` bytes were written.
std::string fixed(float value, int width, int decimals = 2) {
  std::string buffer(static_cast<size_t>(width) + 8, '\x7F');
  files::render::render_fixed(value, width, decimals, buffer.data());
  for (size_t i = static_cast<size_t>(width); i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], '\x7F') << "byte written past the field of width " << width;
  }
  for (int i = 0; i < width; ++i) EXPECT_NE(buffer[static_cast<size_t>(i)], '\x7F');
  return buffer.substr(0, static_cast<size_t>(width));
}

std::string integer(int32_t value, int width) {
  std::string buffer(static_cast<size_t>(width) + 8, '\x7F');
  files::render::render_integer(value, width, buffer.data());
  EXPECT_EQ(buffer.substr(static_cast<size_t>(width)), std::string(8, '\x7F'));
  return buffer.substr(0, static_cast<size_t>(width));
}

float from_bits(uint32_t bits) { return std::bit_cast<float>(bits); }

// ------------------------------------------------------------ documented examples

struct FixedCase {
  const char* shown;  // the decimal the value is nearest to
  float value;
  const char* width7;
  const char* width8;
  const char* width9;
};

TEST(RenderFixed, DocumentedExamplesAtWidthsSevenEightNine) {
  const float inf = std::numeric_limits<float>::infinity();
  const FixedCase cases[] = {
      {"0.0", 0.0f, "␣␣␣0.00", "␣␣␣␣0.00", "␣␣␣␣␣0.00"},
      {"-0.0", -0.0f, "␣␣␣0.00", "␣␣␣␣0.00", "␣␣␣␣␣0.00"},
      {"0.5", 0.5f, "␣␣␣0.50", "␣␣␣␣0.50", "␣␣␣␣␣0.50"},
      {"-0.5", -0.5f, "␣␣-0.50", "␣␣␣-0.50", "␣␣␣␣-0.50"},
      {"12.345", 12.345f, "␣␣12.35", "␣␣␣12.35", "␣␣␣␣12.35"},
      // Exact halves: the last digit stays even where the tie test sees the tie...
      {"0.125", 0.125f, "␣␣␣0.12", "␣␣␣␣0.12", "␣␣␣␣␣0.12"},
      {"0.375", 0.375f, "␣␣␣0.38", "␣␣␣␣0.38", "␣␣␣␣␣0.38"},
      {"2.125", 2.125f, "␣␣␣2.12", "␣␣␣␣2.12", "␣␣␣␣␣2.12"},
      // ...but the scaling leaves a trace in the digits of 47.625, which rounds up.
      {"47.625", 47.625f, "␣␣47.63", "␣␣␣47.63", "␣␣␣␣47.63"},
      // 1.0049999952 stays down; 0.0149999996 is within 4.8e-8 units of the half and goes up.
      {"1.005", 1.005f, "␣␣␣1.00", "␣␣␣␣1.00", "␣␣␣␣␣1.00"},
      {"0.015", 0.015f, "␣␣␣0.02", "␣␣␣␣0.02", "␣␣␣␣␣0.02"},
      {"0.005", 0.005f, "␣␣␣0.00", "␣␣␣␣0.00", "␣␣␣␣␣0.00"},
      {"-0.004", -0.004f, "␣␣␣0.00", "␣␣␣␣0.00", "␣␣␣␣␣0.00"},
      {"-0.006", -0.006f, "␣␣-0.01", "␣␣␣-0.01", "␣␣␣␣-0.01"},
      {"9999.99", 9999.99f, "9999.99", "␣9999.99", "␣␣9999.99"},
      {"9999.995", 9999.995f, "*******", "10000.00", "␣10000.00"},
      {"10000.0", 10000.0f, "*******", "10000.00", "␣10000.00"},
      {"-999.99", -999.99f, "-999.99", "␣-999.99", "␣␣-999.99"},
      {"-999.995", -999.995f, "-999.99", "␣-999.99", "␣␣-999.99"},
      {"-1000.0", -1000.0f, "*******", "-1000.00", "␣-1000.00"},
      {"1.0E-30", 1.0e-30f, "␣␣␣0.00", "␣␣␣␣0.00", "␣␣␣␣␣0.00"},
      {"123456.78", 123456.78f, "*******", "********", "123456.78"},
      {"999999.99", 999999.99f, "*******", "********", "*********"},
      {"-99999.99", -99999.99f, "*******", "********", "-99999.99"},
      {"1234.5", 1234.5f, "1234.50", "␣1234.50", "␣␣1234.50"},
      {"99999.99", 99999.99f, "*******", "99999.99", "␣99999.99"},
      {"-10000.0", -10000.0f, "*******", "********", "-10000.00"},
      {"Inf", inf, "Inf␣␣␣␣", "Inf␣␣␣␣␣", "Inf␣␣␣␣␣␣"},
      {"-Inf", -inf, "-Inf␣␣␣", "-Inf␣␣␣␣", "-Inf␣␣␣␣␣"},
      {"NaN", from_bits(0x7FC00000u), "NaN␣␣␣␣", "NaN␣␣␣␣␣", "NaN␣␣␣␣␣␣"},
      {"-NaN", from_bits(0xFFC00000u), "-NaN␣␣␣", "-NaN␣␣␣␣", "-NaN␣␣␣␣␣"},
      {"signalling NaN", from_bits(0x7F800001u), "NaN␣␣␣␣", "NaN␣␣␣␣␣", "NaN␣␣␣␣␣␣"},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(fixed(c.value, 7), blanks(c.width7));
    EXPECT_EQ(fixed(c.value, 8), blanks(c.width8));
    EXPECT_EQ(fixed(c.value, 9), blanks(c.width9));
  }
  // The float nearest 999999.99 is 1000000.0 itself.
  EXPECT_EQ(std::bit_cast<uint32_t>(999999.99f), std::bit_cast<uint32_t>(1000000.0f));
}

TEST(RenderFixed, NarrowFieldsDropTheLeadingZeroBeforeGivingAsterisks) {
  struct Case {
    float value;
    int width;
    const char* expected;
  } cases[] = {
      {0.0f, 4, "0.00"},
      {0.0f, 3, ".00"},
      {-0.0f, 3, ".00"},
      {0.0f, 2, "**"},
      {0.5f, 3, ".50"},
      {0.5f, 2, "**"},
      {-0.5f, 5, "-0.50"},
      {-0.5f, 4, "-.50"},
      {-0.5f, 3, "***"},
      {-0.004f, 3, ".00"},
      {0.005f, 3, ".00"},
      {0.995f, 3, "***"},
      {0.994f, 3, ".99"},
      {9.5f, 3, "***"},
      {from_bits(0xFFC00000u), 3, "***"},
      {from_bits(0x7FC00000u), 3, "NaN"},
      {-std::numeric_limits<float>::infinity(), 4, "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expected) + " at width " + std::to_string(c.width));
    EXPECT_EQ(fixed(c.value, c.width), c.expected);
  }
}

TEST(RenderFixed, SubnormalsAndTheExtremes) {
  // Every subnormal prints as zero at two decimals, without a sign.
  for (uint32_t bits : {0x00000001u, 0x80000001u, 0x00400000u, 0x007FFFFFu, 0x807FFFFFu}) {
    EXPECT_EQ(fixed(from_bits(bits), 7), "   0.00") << std::hex << bits;
  }
  // With enough decimals the digits show that the exponent of a subnormal was found.
  EXPECT_EQ(fixed(from_bits(0x00000001u), 52, 50), "0." + std::string(44, '0') + "140130");  // 1.40129846e-45
  EXPECT_EQ(fixed(from_bits(0x807FFFFFu), 53, 50),
            "-0." + std::string(37, '0') + "117549421" + std::string(4, '0'));  // 1.17549421e-38
  EXPECT_EQ(fixed(from_bits(0x00800000u), 52, 50),
            "0." + std::string(37, '0') + "117549435" + std::string(4, '0'));  // smallest normal
  // The largest value: nine digits, then zeros.
  EXPECT_EQ(fixed(FLT_MAX, 45), "   340282347000000000000000000000000000000.00");
  EXPECT_EQ(fixed(-FLT_MAX, 43), "-340282347000000000000000000000000000000.00");
  EXPECT_EQ(fixed(-FLT_MAX, 42), std::string(42, '*'));
  EXPECT_EQ(fixed(FLT_MAX, 9), "*********");
  // Exact powers of ten keep every zero.
  EXPECT_EQ(fixed(1000.0f, 7), "1000.00");
  EXPECT_EQ(fixed(100000.0f, 9), "100000.00");
  EXPECT_EQ(fixed(1e10f, 14), "10000000000.00");
}

TEST(RenderFixed, OtherDecimalCounts) {
  struct Case {
    float value;
    int decimals;
    const char* expected;
  } cases[] = {
      {2.5f, 0, "   2."},                                            // a tie: even digit kept
      {3.5f, 0, "   4."},  {1.5f, 0, "   2."},  {0.5f, 0, "   0."},  // a tie with no digit before it keeps the even 0
      {0.4f, 0, "   0."},  {-0.4f, 0, "   0."}, {-0.6f, 0, "  -1."},      {0.25f, 1, "  0.2"},
      {0.75f, 1, "  0.8"}, {1.0f, 4, "1.0000"}, {0.1f, 9, "0.100000001"},  // 0.100000001490116...: nine digits are all
                                                                           // that is produced
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(fixed(c.value, static_cast<int>(std::string(c.expected).size()), c.decimals), c.expected);
  }
  EXPECT_EQ(fixed(1.0f, 5, -1), "*****");
  EXPECT_EQ(fixed(1.0f, 60, 51), std::string(60, '*'));
}

// ------------------------------------------------------------ integers

TEST(RenderInteger, WidthBoundaries) {
  struct Case {
    int32_t value;
    int width;
    const char* expected;
  } cases[] = {
      {1950, 4, "1950"},
      {0, 4, "   0"},
      {-999, 4, "-999"},
      {9999, 4, "9999"},
      {10000, 4, "****"},
      {-1000, 4, "****"},
      {-99, 3, "-99"},
      {999, 3, "999"},
      {1000, 3, "***"},
      {-100, 3, "***"},
      {0, 3, "  0"},
      {25, 3, " 25"},
      {150, 3, "150"},
      {-5, 3, " -5"},
      {7, 1, "7"},
      {-7, 1, "*"},
      {INT32_MIN, 11, "-2147483648"},
      {INT32_MIN, 10, "**********"},
      {INT32_MAX, 10, "2147483647"},
      {INT32_MAX, 9, "*********"},
      {INT32_MIN, 12, " -2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " at width " + std::to_string(c.width));
    EXPECT_EQ(integer(c.value, c.width), c.expected);
  }
}

// ------------------------------------------------------------ differential test

// The digit rules read a second time, step by step, with strings and the
// standard library's own exponent and rounding functions.
void add_one_unit(std::string& digits, bool& carried_out) {
  size_t at = digits.find_last_not_of('9');
  carried_out = at == std::string::npos;
  if (carried_out) return;
  ++digits[at];
  for (size_t i = at + 1; i < digits.size(); ++i) digits[i] = '0';
}

std::string reference_fixed(float v, int w, int d) {
  std::string text;
  if (std::isnan(v) || std::isinf(v)) {
    text = std::string(std::signbit(v) ? "-" : "") + (std::isnan(v) ? "NaN" : "Inf");
    if (static_cast<int>(text.size()) > w) return std::string(static_cast<size_t>(w), '*');
    return text + std::string(static_cast<size_t>(w) - text.size(), ' ');
  }
  int g = 0;
  if (v == 0.0f) {
    text = "0." + std::string(static_cast<size_t>(d), '0');
  } else {
    int frexp_exponent = 0;
    std::frexp(static_cast<double>(v), &frexp_exponent);  // a subnormal float is normal as a double
    g = static_cast<int>(std::trunc((frexp_exponent - 1) * 0.301029995664));
    double x = std::fabs(static_cast<double>(v));
    const int s = 56 - g;
    const int q = static_cast<int>(std::floor(s / 14.0));
    double ten_to_a = 1.0;
    for (int i = 0; i < s - 14 * q; ++i) ten_to_a *= 10.0;
    const double p_table[] = {1e-56, 1e-42, 1e-28, 1e-14, 1.0, 1e14, 1e28, 1e42};
    x = (ten_to_a * p_table[q]) * x;
    for (int twice = 0; twice < 2; ++twice) {
      if (x >= 1.0) {
        x = x * 0.1;
        g = g + 1;
      }
    }
    int n = std::min(9, g + d);
    if (n >= 0) {
      std::string c;  // c[i - 1] is the digit c(i)
      double y = x, r = 0.0;
      for (int i = 1; i <= 16; ++i) {
        y = y * 10.0;
        const double digit = std::trunc(y);
        c += static_cast<char>('0' + static_cast<int>(digit));
        y = y - digit;
        if (i == 9) r = y;
      }
      bool carried_out = false;
      if (std::trunc(static_cast<float>(r * 10.0)) == 10.0f) add_one_unit(c, carried_out);
      auto digit_at = [&](int i) { return c[static_cast<size_t>(i - 1)] - '0'; };
      bool tie = digit_at(n + 1) == 5;
      for (int i = n + 2; i <= 16; ++i) tie = tie && digit_at(i) == 0;
      const bool even_kept = tie && (n == 0 ? g == 0 : digit_at(n) % 2 == 0);
      double ten_to_n = 1.0;
      for (int i = 0; i < n; ++i) ten_to_n *= 10.0;
      if (!even_kept) x = x + 0.5 * (1.0 / ten_to_n);
    }
    if (x >= 1.0) {
      x = x * 0.1;
      g = g + 1;
      n = std::min(n + 1, 9);
    }
    std::string digits;
    if (n > 0) {
      for (int i = 0; i < n; ++i) {
        x = x * 10.0;
        const double digit = std::trunc(x);
        digits += static_cast<char>('0' + static_cast<int>(digit));
        x = x - digit;
      }
      bool carried_out = false;
      if (std::trunc(static_cast<float>(x * 10.0)) == 10.0f) add_one_unit(digits, carried_out);
      if (carried_out) {
        // 0.99..9 plus one unit is 0.10..0 x 10: one digit more, at most nine.
        digits = "1" + std::string(digits.size(), '0');
        if (digits.size() > 9) digits.pop_back();
        g = g + 1;
      }
    }
    if (g + d > 9) digits += std::string(static_cast<size_t>(g + d - 9), '0');
    if (g >= 1) {
      text = digits.substr(0, static_cast<size_t>(g)) + "." +
             digits.substr(static_cast<size_t>(g), static_cast<size_t>(d));
    } else if (-g >= d) {
      text = "0." + std::string(static_cast<size_t>(d), '0');
    } else {
      text = "0." + std::string(static_cast<size_t>(-g), '0') + digits;
    }
    if (std::signbit(v) && (g >= 1 || -g < d)) text = "-" + text;
  }
  if (static_cast<int>(text.size()) > w && g <= 0) text.erase(text.find("0."), 1);
  if (static_cast<int>(text.size()) > w) return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - text.size(), ' ') + text;
}

// The printed value is within half a last-digit unit of v, or just beyond it
// for the values the last-digit test rounds up (less than 4.8e-8 units below a
// halfway point) and for the trace of the scaling. Returns the excess over half a unit.
long double excess_over_half_unit(float v, const std::string& field, int d) {
  std::string digits;
  int integer_digits = -1;
  bool negative = false;
  for (char ch : field) {
    if (ch == '-') negative = true;
    if (ch == '.') integer_digits = static_cast<int>(digits.size());
    if (ch >= '0' && ch <= '9') digits += ch;
  }
  const size_t first_nonzero = digits.find_first_not_of('0');
  if (first_nonzero == std::string::npos) {
    EXPECT_FALSE(negative) << field;
  } else {
    EXPECT_EQ(negative, std::signbit(v)) << field;
  }
  // Nine significant digits at most; the rest of the integer part is zeros.
  const int g = integer_digits - static_cast<int>(std::min(first_nonzero, static_cast<size_t>(integer_digits)));
  const int unit_exponent = std::max(-d, g - 9);
  const size_t kept = digits.size() - static_cast<size_t>(unit_exponent + d);
  EXPECT_EQ(digits.find_first_not_of('0', kept), std::string::npos) << field;
  long double units = 0;
  for (size_t i = 0; i < kept; ++i) units = units * 10 + (digits[i] - '0');
  long double scaled = std::fabs(static_cast<long double>(v));
  if (unit_exponent < 0) {
    for (int i = 0; i < -unit_exponent; ++i) scaled *= 10;
  } else {
    long double unit = 1;
    for (int i = 0; i < unit_exponent; ++i) unit *= 10;
    scaled /= unit;
  }
  return std::fabs(scaled - units) - 0.5L;
}

TEST(RenderFixed, RandomBitPatternsAgreeWithASecondReadingOfTheRules) {
  std::mt19937 generator(20240611u);
  const int widths[] = {7, 8, 9, 48};
  for (int i = 0; i < 3000000; ++i) {
    const uint32_t bits = static_cast<uint32_t>(generator());
    float v = from_bits(bits);
    if (i % 3 == 1) {
      // The printable range, where the digits matter most.
      v = from_bits((bits & 0x80000000u) | (0x3B000000u + bits % 0x0E800000u));
    } else if (i % 3 == 2) {
      // A few steps from a halfway point between two printable results, where the rules decide.
      const double halfway = (static_cast<double>(bits % 100000000u) + 0.5) / 100.0;
      const uint32_t near = std::bit_cast<uint32_t>(static_cast<float>(halfway));
      v = from_bits((bits & 0x80000000u) | (near + static_cast<uint32_t>(generator() % 5) - 2u));
    }
    const int w = widths[i % 4];
    char out[48];
    files::render::render_fixed(v, w, 2, out);
    const std::string field(out, static_cast<size_t>(w));
    const std::string expected = reference_fixed(v, w, 2);
    ASSERT_EQ(field, expected) << "bits 0x" << std::hex << std::bit_cast<uint32_t>(v) << " width " << std::dec << w;
    if (std::isfinite(v) && field.find('*') == std::string::npos) {
      const long double excess = excess_over_half_unit(v, field, 2);
      ASSERT_LE(excess, 1e-7L) << field << " for bits 0x" << std::hex << std::bit_cast<uint32_t>(v);
    }
  }
}

TEST(RenderFixed, OtherDecimalCountsAgreeWithTheSecondReading) {
  std::mt19937 generator(7u);
  for (int i = 0; i < 300000; ++i) {
    const float v = from_bits(static_cast<uint32_t>(generator()));
    const int d = static_cast<int>(generator() % 51);
    const int w = static_cast<int>(1 + generator() % 96);
    std::string out(static_cast<size_t>(w), '\0');
    files::render::render_fixed(v, w, d, out.data());
    ASSERT_EQ(out, reference_fixed(v, w, d))
        << "bits 0x" << std::hex << std::bit_cast<uint32_t>(v) << std::dec << " width " << w << " decimals " << d;
  }
}

}  // namespace
