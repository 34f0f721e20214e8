// binary32 arithmetic: one rounding per operation, infinities of the right
// sign, and the fixed NaN rule, compared bit for bit.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "flowtable/flowtable.h"

namespace {

uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }
float from_bits(uint32_t pattern) { return std::bit_cast<float>(pattern); }

enum class Op { add, multiply, divide };

float apply(Op op, float a, float b) {
  switch (op) {
    case Op::add:
      return flowtable::add(a, b);
    case Op::multiply:
      return flowtable::multiply(a, b);
    case Op::divide:
      return flowtable::divide(a, b);
  }
  return 0.0f;
}

constexpr uint32_t NEGATIVE_NAN = 0xFFC00000u;

TEST(Arithmetic, EachOperationIsRoundedOnceAndFollowsTheNanRule) {
  struct Case {
    Op op;
    uint32_t a;
    uint32_t b;
    uint32_t expected;
    const char* what;
  };
  const Case cases[] = {
      // Rounding to nearest, ties to even.
      {Op::add, 0x3DCCCCCDu, 0x3E4CCCCDu, 0x3E99999Au, "0.1 + 0.2"},
      {Op::add, 0x4B800000u, 0x3F800000u, 0x4B800000u, "2^24 + 1 is a tie, kept even"},
      {Op::add, 0x4B800001u, 0x3F800000u, 0x4B800002u, "(2^24 + 2) + 1 is a tie, rounded up to even"},
      {Op::multiply, 0x3DCCCCCDu, 0x40400000u, 0x3E99999Au, "0.1 * 3"},
      {Op::divide, 0x3F800000u, 0x40400000u, 0x3EAAAAABu, "1 / 3"},
      {Op::multiply, 0x00800000u, 0x3F000000u, 0x00400000u, "a subnormal product is kept"},
      // Signed zeros.
      {Op::add, 0x80000000u, 0x80000000u, 0x80000000u, "-0 + -0"},
      {Op::add, 0x00000000u, 0x80000000u, 0x00000000u, "0 + -0"},
      {Op::multiply, 0xC0400000u, 0x00000000u, 0x80000000u, "-3 * 0"},
      // Overflow: an infinity of the right sign.
      {Op::add, 0x7F61B1E6u, 0x7F61B1E6u, 0x7F800000u, "3e38 + 3e38"},
      {Op::add, 0xFF61B1E6u, 0xFF61B1E6u, 0xFF800000u, "-3e38 + -3e38"},
      {Op::multiply, 0x60AD78ECu, 0xE0AD78ECu, 0xFF800000u, "1e20 * -1e20"},
      {Op::divide, 0xBF800000u, 0x00000000u, 0xFF800000u, "-1 / 0"},
      // Invalid operations on numbers: the NaN with the sign bit set.
      {Op::add, 0x7F800000u, 0xFF800000u, NEGATIVE_NAN, "Inf - Inf"},
      {Op::add, 0xFF800000u, 0x7F800000u, NEGATIVE_NAN, "-Inf + Inf"},
      {Op::multiply, 0x00000000u, 0x7F800000u, NEGATIVE_NAN, "0 * Inf"},
      {Op::divide, 0x00000000u, 0x00000000u, NEGATIVE_NAN, "0 / 0"},
      {Op::divide, 0xFF800000u, 0x7F800000u, NEGATIVE_NAN, "-Inf / Inf"},
      // A NaN operand passes through quieted, sign and payload kept.
      {Op::add, 0x7F800001u, 0x3F800000u, 0x7FC00001u, "signalling NaN first"},
      {Op::multiply, 0x3F800000u, 0xFFA00005u, 0xFFE00005u, "signalling NaN second"},
      {Op::divide, 0x7FC00000u, 0x00000000u, 0x7FC00000u, "a positive NaN stays positive"},
      {Op::add, 0x7FC00003u, 0xFFC00004u, 0x7FC00003u, "two NaNs: the first"},
      {Op::multiply, 0xFFC00004u, 0x7FC00003u, 0xFFC00004u, "two NaNs: the first, either sign"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(apply(c.op, from_bits(c.a), from_bits(c.b))), c.expected) << c.what;
  }
}

TEST(Arithmetic, ZeroOverZeroIsTheNegativeNanWhateverTheCompilerSees) {
  // Literals that the caller's compiler could fold, and values it cannot know.
  EXPECT_EQ(bits(flowtable::divide(0.0f, 0.0f)), NEGATIVE_NAN);
  EXPECT_EQ(bits(flowtable::divide(-0.0f, 0.0f)), NEGATIVE_NAN);
  volatile float zero = 0.0f;
  EXPECT_EQ(bits(flowtable::divide(zero, zero)), NEGATIVE_NAN);
  volatile float infinity = std::numeric_limits<float>::infinity();
  EXPECT_EQ(bits(flowtable::add(infinity, -infinity)), NEGATIVE_NAN);
  EXPECT_EQ(bits(flowtable::multiply(infinity, zero)), NEGATIVE_NAN);
}

}  // namespace
