// Number fields of the answer rows and the average report: integers, and
// fixed-decimal values found digit by digit in double arithmetic by the
// legacy rules, so that every halfway case prints the same bytes as before.
#include <bit>
#include <cstdint>
#include <cstring>

#include "files/records/powers_of_ten.h"
#include "files/render/render.h"

namespace files::render {
namespace {

using powers_of_ten::EXACT;
using powers_of_ten::NEGATIVE;

constexpr int MAX_DIGITS = 9;         // significant digits ever produced
constexpr int EXPANSION_DIGITS = 16;  // digits the tie test looks at
constexpr int MAX_DECIMALS = 50;      // enough to show every subnormal's digits
constexpr int DIGIT_CAPACITY = 100;   // g + decimals: up to 41 + 50

void fill(char* out, int width, char byte) {
  for (int i = 0; i < width; ++i) out[i] = byte;
}

// The value is within 4.8e-8 of the next unit below: single(y * 10) reaches 10.
bool next_digit_is_ten(double y) { return static_cast<int>(static_cast<float>(y * 10.0)) == 10; }

// Adds one at the last digit that is not 9 and clears the digits after it.
// Returns false when every digit is 9 (nothing changed).
bool carry_into(char* digits, int count) {
  int at = count - 1;
  while (at >= 0 && digits[at] == 9) --at;
  if (at < 0) return false;
  ++digits[at];
  for (int i = at + 1; i < count; ++i) digits[i] = 0;
  return true;
}

// Unbiased base-2 exponent of a finite nonzero value; a subnormal is first
// brought into the normal range by 2^25.
int binary_exponent(float magnitude) {
  uint32_t bits = std::bit_cast<uint32_t>(magnitude);
  int biased = static_cast<int>((bits >> 23) & 0xFF);
  if (biased == 0) {
    float scaled = static_cast<float>(static_cast<double>(magnitude) * 33554432.0);
    biased = static_cast<int>((std::bit_cast<uint32_t>(scaled) >> 23) & 0xFF);
    return biased - 127 - 25;
  }
  return biased - 127;
}

int floor_divide(int a, int b) {
  int q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The digit loops below are the rule. Where the value lies far from the
// places the rule decides (a halfway point, a digit boundary), one product
// by an exact power of ten gives the same answer at a fraction of the cost:
// the loops drift from the exact digits by under 2e-7 of a last-digit unit
// and the nearness rule reaches 4.8e-8 units, both far inside this margin.
constexpr double SAFE_MARGIN = 1e-5;  // in last-digit units

// The tie test of the rounding: sixteen digits of x, corrected when the remainder after
// the ninth is within 4.8e-8 of one unit. True when the rounding is to be
// skipped: a tie whose digit c(n) is even (for n = 0, a tie with g = 0).
bool keeps_even_tie(double x, int n, int g) {
  char expansion[EXPANSION_DIGITS];
  double y = x;
  double after_ninth = 0.0;
  for (int i = 0; i < EXPANSION_DIGITS; ++i) {
    y = y * 10.0;
    int d = static_cast<int>(y);
    expansion[i] = static_cast<char>(d);
    y = y - d;
    if (i == MAX_DIGITS - 1) after_ninth = y;
  }
  // A string of all nines is no tie, so a carry that finds no digit changes nothing.
  if (next_digit_is_ten(after_ninth)) carry_into(expansion, EXPANSION_DIGITS);
  bool tie = expansion[n] == 5;
  for (int i = n + 1; i < EXPANSION_DIGITS && tie; ++i) tie = expansion[i] == 0;
  return tie && (n == 0 ? g == 0 : expansion[n - 1] % 2 == 0);
}

// The digits after the rounding: n of them, each x = x * 10 cut to its integer part, then
// a remainder within 4.8e-8 of one unit counts as that unit. Returns false
// when the produced digits are all nines and that unit carries out of them.
bool produce_digits(double x, int n, char* digits) {
  for (int i = 0; i < n; ++i) {
    x = x * 10.0;
    int d = static_cast<int>(x);
    digits[i] = static_cast<char>(d);
    x = x - d;
  }
  return !next_digit_is_ten(x) || carry_into(digits, n);
}

struct DecimalDigits {
  char digit[DIGIT_CAPACITY];  // values 0..9, exponent + decimals of them
  int exponent = 0;            // magnitude is 0.DIGITS x 10^exponent
};

// The digits of a finite nonzero magnitude rounded at `decimals` decimals.
DecimalDigits find_digits(float value, int decimals) {
  DecimalDigits result;
  int binexp = binary_exponent(value);
  int g = static_cast<int>(binexp * 0.301029995664);

  // Scale to about 0.1 .. 1: multiply by 10^-g in two table factors.
  double x = static_cast<double>(value);
  if (x < 0) x = -x;
  int s = 56 - g;
  int q = floor_divide(s, 14);
  x = (EXACT[s - 14 * q] * powers_of_ten::step(q)) * x;
  for (int i = 0; i < 2 && x >= 1.0; ++i) {
    x = x * 0.1;
    ++g;
  }

  int n = g + decimals < MAX_DIGITS ? g + decimals : MAX_DIGITS;
  if (n >= 0) {
    double units = x * EXACT[n];  // x in last-digit units, rounded once
    double fraction = units - static_cast<double>(static_cast<int64_t>(units));
    bool far_from_half = fraction < 0.5 - SAFE_MARGIN || fraction > 0.5 + SAFE_MARGIN;
    if (far_from_half || !keeps_even_tie(x, n, g)) x = x + 0.5 * NEGATIVE[n];
  }
  if (x >= 1.0) {
    x = x * 0.1;
    ++g;
    n = n + 1 < MAX_DIGITS ? n + 1 : MAX_DIGITS;
  }

  if (n > 0) {
    double units = x * EXACT[n];
    int64_t whole = static_cast<int64_t>(units);
    double fraction = units - static_cast<double>(whole);
    if (fraction > SAFE_MARGIN && fraction < 1.0 - SAFE_MARGIN) {
      for (int i = n - 1; i >= 0; --i, whole /= 10) result.digit[i] = static_cast<char>(whole % 10);
    } else if (!produce_digits(x, n, result.digit)) {
      // All nines carry out into one more leading digit: 0.99 becomes 0.10 x 10.
      result.digit[0] = 1;
      for (int i = 1; i < n; ++i) result.digit[i] = 0;
      ++g;
      if (n < MAX_DIGITS) result.digit[n++] = 0;
    }
  } else {
    n = 0;
  }
  for (int i = n; i < g + decimals; ++i) result.digit[i] = 0;
  result.exponent = g;
  return result;
}

// Composes sign, integer places, point and decimals of 0.DIGITS x 10^g,
// right-aligned in the field.
void place_digits(const DecimalDigits& found, bool minus, int width, int decimals, char* out) {
  int g = found.exponent;
  int integer_places = g >= 1 ? g : 1;  // g <= 0 shows a lone "0" before the point
  int length = minus + integer_places + 1 + decimals;
  // Dropping the "0" before the point is tried before asterisks.
  if (length > width && g <= 0) {
    integer_places = 0;
    --length;
  }
  if (length > width) {
    fill(out, width, '*');
    return;
  }
  // Written from the right: decimals, point, integer places, sign, blanks.
  char* at = out + width;
  for (int i = decimals - 1; i >= 0; --i) {
    int place = g + i;  // index of this decimal among the digits; negative: a zero before them
    *--at = static_cast<char>('0' + (place >= 0 ? found.digit[place] : 0));
  }
  *--at = '.';
  if (g >= 1) {
    for (int i = g - 1; i >= 0; --i) *--at = static_cast<char>('0' + found.digit[i]);
  } else if (integer_places == 1) {
    *--at = '0';
  }
  if (minus) *--at = '-';
  fill(out, static_cast<int>(at - out), ' ');
}

}  // namespace

void render_integer(int32_t value, int width, char* out) {
  if (width <= 0) return;
  // In 64 bits, so that the magnitude of INT32_MIN is representable.
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  int digits = 1;
  for (int64_t rest = magnitude / 10; rest != 0; rest /= 10) ++digits;
  int length = (value < 0) + digits;
  if (length > width) {
    fill(out, width, '*');
    return;
  }
  char* at = out + width;
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--at = '-';
  fill(out, static_cast<int>(at - out), ' ');
}

void render_fixed(float value, int width, int decimals, char* out) {
  if (width <= 0) return;
  if (decimals < 0 || decimals > MAX_DECIMALS) {
    fill(out, width, '*');
    return;
  }
  uint32_t bits = std::bit_cast<uint32_t>(value);
  bool sign_bit = (bits >> 31) != 0;
  uint32_t magnitude_bits = bits & 0x7FFFFFFFu;

  if (magnitude_bits >= 0x7F800000u) {
    // Not a number or infinity: left-aligned, with its sign.
    int length = sign_bit + 3;
    if (length > width) {
      fill(out, width, '*');
      return;
    }
    char* at = out;
    if (sign_bit) *at++ = '-';
    std::memcpy(at, magnitude_bits == 0x7F800000u ? "Inf" : "NaN", 3);
    fill(out + length, width - length, ' ');
    return;
  }

  if (magnitude_bits == 0) {
    // Zero never has a sign: "0." and zeros, as a value whose digits all lie beyond the decimals.
    DecimalDigits zero;
    zero.exponent = -decimals;
    place_digits(zero, false, width, decimals, out);
    return;
  }

  DecimalDigits found = find_digits(value, decimals);
  int g = found.exponent;
  // A negative value that prints as all zeros carries no sign.
  place_digits(found, sign_bit && (g >= 1 || -g < decimals), width, decimals, out);
}

}  // namespace files::render
