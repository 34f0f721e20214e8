// binary32 sum, product and quotient, each rounded once, with one NaN rule
// that holds whatever the processor's default NaN or the compiler's folding.

#include <bit>
#include <cstdint>

#include "flowtable/flowtable.h"

namespace flowtable {
namespace {

constexpr uint32_t QUIET_BIT = 0x00400000u;
// The NaN of an invalid operation on numbers: sign bit set, so the average
// of no rows reads as a negative NaN on every machine.
constexpr uint32_t INVALID_NAN = 0xFFC00000u;

float quieted(float nan) { return std::bit_cast<float>(std::bit_cast<uint32_t>(nan) | QUIET_BIT); }

// Replaces a NaN result by the rule's NaN: a NaN operand passes through
// quieted (the first one when both are), else the invalid-operation NaN.
float settle(float result, float a, float b) {
  if (result == result) return result;
  if (a != a) return quieted(a);
  if (b != b) return quieted(b);
  return std::bit_cast<float>(INVALID_NAN);
}

}  // namespace

float add(float a, float b) {
  const float sum = a + b;
  return settle(sum, a, b);
}

float multiply(float a, float b) {
  const float product = a * b;
  return settle(product, a, b);
}

float divide(float a, float b) {
  const float quotient = a / b;
  return settle(quotient, a, b);
}

}  // namespace flowtable
