// Number fields of data lines and number replies: the integer field and the
// fixed-decimal field with its legacy scaling to single precision.
#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>

#include "files/records/fields_internal.h"
#include "files/records/records.h"

namespace files::records {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' '; }

FieldResult invalid_at(size_t offset) {
  FieldResult result;
  result.outcome = FieldOutcome::invalid_character;
  result.bad_offset = static_cast<int>(offset);
  return result;
}

FieldResult out_of_range() {
  FieldResult result;
  result.outcome = FieldOutcome::out_of_range;
  return result;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_exponent_letter(char c) {
  const char u = upper(c);
  return u == 'E' || u == 'D' || u == 'Q';
}

// Exponents as written above this are out of range whatever the mantissa.
constexpr int64_t MAX_WRITTEN_EXPONENT = 4968;
// Digits of D that fit 64 bits exactly; a longer digit string (only number
// replies have one) is converted as a whole, rounded once to double.
constexpr int KEPT_DIGITS = 19;
// Enough significant digits to round any digit string to double correctly;
// the digits after them only tell whether the string goes on (it does: its
// last digit is not 0).
constexpr size_t ROUNDING_DIGITS = 800;
// Digits of D beyond this many are taken as decimals of D (D scaled down by
// that power of ten, k raised by it), so that D and 10^k stay in the range
// of doubles and of the scale table.
constexpr int64_t SCALED_DIGITS = 200;

constexpr uint64_t power_of_ten(int n) {
  uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// D for a digit string longer than KEPT_DIGITS: its `count` significant
// digits (from the first nonzero one) in text[begin, end) as an integer,
// divided by 10^`scaled_down`, rounded once to double. Past ROUNDING_DIGITS
// the digits are one nonzero digit for the rounding: a double's halfway
// points have fewer significant digits than that.
double long_digit_string(const char* text, size_t begin, size_t end, int64_t count, int64_t scaled_down) {
  char digits[ROUNDING_DIGITS + 24];
  const bool cut = count > static_cast<int64_t>(ROUNDING_DIGITS);
  const size_t wanted = cut ? ROUNDING_DIGITS - 1 : static_cast<size_t>(count);
  size_t used = 0;
  for (size_t i = begin; i < end && used < wanted; ++i) {
    if (!is_digit(text[i]) || (used == 0 && text[i] == '0')) continue;
    digits[used++] = text[i];
  }
  if (cut) digits[used++] = '1';
  digits[used++] = 'e';
  const int64_t exponent = count - static_cast<int64_t>(used - 1) - scaled_down;
  used = static_cast<size_t>(std::to_chars(digits + used, digits + sizeof digits, exponent).ptr - digits);
  double D = 0.0;
  std::from_chars(digits, digits + used, D);  // D stays below 10^(SCALED_DIGITS + 1): always in range
  return D;
}

// What the scan of a fixed-decimal field found.
struct Scanned {
  bool negative = false;
  bool point = false;
  bool exponent_negative = false;
  int64_t fraction_digits = 0;  // digits after the point
  uint64_t first_digits = 0;    // the first KEPT_DIGITS significant digits
  int64_t significant = 0;      // significant digits, from the first nonzero one
  int64_t trailing_zeros = 0;   // zeros ending the significant digits
  int64_t exponent = 0;         // as written, without its sign, saturated
  size_t mantissa_begin = 0;    // the mantissa's offsets in the field
  size_t mantissa_end = 0;
};

// INF or NAN from `at` on, blanks ignored, then blanks only. Returns the
// offset of the first character that breaks it, or `width` when it holds.
size_t scan_word(const char* text, size_t width, size_t at, const char* word) {
  const size_t start = at;
  int matched = 0;
  for (; at < width; ++at) {
    if (is_blank(text[at])) continue;
    if (matched == 3 || upper(text[at]) != word[matched]) return at;
    ++matched;
  }
  return matched == 3 ? width : start;  // a word cut short: its first letter is wrong
}

// The steps of a fixed-decimal field, in field order. Each scanning step
// takes the offset `i` on to the first character it does not read; one that
// returns false leaves `i` at an invalid character. Forced inline: together
// they are one reader, with no call between the steps.

// Leading characters: blanks, "+", "0", and "-", which a later "+" does not undo.
[[gnu::always_inline]] inline void scan_sign(const char* text, size_t width, size_t& i, Scanned& s) {
  for (; i < width; ++i) {
    const char c = text[i];
    if (is_blank(c) || c == '+' || c == '0') continue;
    if (c == '-') {
      s.negative = true;
      continue;
    }
    break;
  }
}

// INF or NAN after the sign: stores the value and returns ok, or the
// invalid character. Out of line: rare, and kept off the digits' path.
[[gnu::noinline]] FieldResult read_word(const char* text, size_t width, size_t i, bool negative, float& value) {
  const bool infinity = upper(text[i]) == 'I';
  const size_t bad = scan_word(text, width, i, infinity ? "INF" : "NAN");
  if (bad != width) return invalid_at(bad);
  if (infinity) {
    value = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  } else {
    value = std::bit_cast<float>(negative ? 0xFFC00000u : 0x7FC00000u);
  }
  return {};
}

// Mantissa: digits with at most one point (blanks pass over).
[[gnu::always_inline]] inline bool scan_mantissa(const char* text, size_t width, size_t& i, Scanned& s) {
  s.mantissa_begin = i;
  for (; i < width; ++i) {
    const char c = text[i];
    if (is_blank(c)) continue;
    if (c == '.') {
      if (s.point) return false;
      s.point = true;
      continue;
    }
    if (!is_digit(c)) break;
    if (s.point) ++s.fraction_digits;
    if (c == '0') {
      if (s.significant == 0) continue;  // a leading zero after the point
      ++s.trailing_zeros;
    } else {
      s.trailing_zeros = 0;
    }
    if (s.significant < KEPT_DIGITS) s.first_digits = s.first_digits * 10 + static_cast<uint64_t>(c - '0');
    ++s.significant;
  }
  s.mantissa_end = i;
  return true;
}

// Exponent, where the mantissa stopped before the field's end: a letter and
// an optional sign, or a sign alone, then digits.
[[gnu::always_inline]] inline bool scan_exponent(const char* text, size_t width, size_t& i, Scanned& s) {
  const char c = text[i];
  if (is_exponent_letter(c)) {
    for (++i; i < width && is_blank(text[i]); ++i) {
    }
    if (i < width && (text[i] == '+' || text[i] == '-')) {
      s.exponent_negative = text[i] == '-';
      ++i;
    }
  } else if (c == '+' || c == '-') {
    s.exponent_negative = c == '-';
    ++i;
  } else {
    return false;
  }
  for (; i < width; ++i) {
    const char d = text[i];
    if (is_blank(d)) continue;
    if (!is_digit(d)) return false;
    s.exponent = s.exponent * 10 + (d - '0');
    if (s.exponent > MAX_WRITTEN_EXPONENT) s.exponent = MAX_WRITTEN_EXPONENT + 1;  // saturates
  }
  return true;
}

// The value as a decimal: D, the significant digits without the trailing
// zeros (every one of them), times 10^k; D has `digits` digits before its
// point.
struct Decimal {
  double D;
  int64_t k;
  int64_t digits;
};

[[gnu::always_inline]] inline Decimal decimal_of(const char* text, const Scanned& s, int implied_decimals) {
  const int64_t nonzero_digits = s.significant - s.trailing_zeros;
  Decimal decimal;
  decimal.k = (s.exponent_negative ? -s.exponent : s.exponent) - (s.point ? s.fraction_digits : implied_decimals) +
              s.trailing_zeros;
  decimal.digits = nonzero_digits;
  if (nonzero_digits <= KEPT_DIGITS) {
    const int in_first = static_cast<int>(s.significant < KEPT_DIGITS ? s.significant : KEPT_DIGITS);
    decimal.D = static_cast<double>(s.first_digits / power_of_ten(in_first - static_cast<int>(nonzero_digits)));
  } else {
    const int64_t scaled_down = nonzero_digits > SCALED_DIGITS ? nonzero_digits - SCALED_DIGITS : 0;
    decimal.D = long_digit_string(text, s.mantissa_begin, s.mantissa_end, nonzero_digits, scaled_down);
    decimal.k += scaled_down;
    decimal.digits -= scaled_down;
  }
  return decimal;
}

// D x 10^k scaled the legacy way and rounded to binary32: out of range at
// 10^39 and above, too small (stored as 0.0) below the smallest subnormal.
[[gnu::always_inline]] inline FieldResult to_binary32(const Decimal& decimal, bool negative, float& value) {
  // Magnitude by the decimal digits: 10^(digits-1+k) <= |value| < 10^(digits+k).
  const int64_t magnitude_digits = decimal.digits + decimal.k;
  if (magnitude_digits - 1 >= 39) return out_of_range();
  FieldResult result;
  if (magnitude_digits <= -46) {
    result.too_small = true;
    value = 0.0f;
    return result;
  }
  const double v = fields::scale_decimal(decimal.D, static_cast<int>(decimal.k));
  // At the threshold itself binary32 rounding would give infinity: out of range too.
  if (v >= 3.4028235677973366e+38) return out_of_range();
  if (v <= 1.4012984591045735e-45) {
    result.too_small = true;
    value = 0.0f;
    return result;
  }
  const float magnitude = static_cast<float>(v);
  value = negative ? -magnitude : magnitude;
  return result;
}

}  // namespace

FieldResult read_integer_field(const char* text, size_t width, int32_t& value) {
  bool negative = false;
  size_t i = 0;
  // Before the first digit 1 to 9 zeros and "+" pass over; a "-" stays.
  for (; i < width; ++i) {
    const char c = text[i];
    if (is_blank(c) || c == '+' || c == '0') continue;
    if (c == '-') {
      negative = true;
      continue;
    }
    if (c >= '1' && c <= '9') break;
    return invalid_at(i);
  }
  // Magnitudes are collected up to one past the int32 range (wide replies).
  constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; i < width; ++i) {
    const char c = text[i];
    if (is_blank(c)) continue;  // a blank is skipped, not read as 0
    if (!is_digit(c)) return invalid_at(i);
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) magnitude = limit + 1;
  }
  if (magnitude > (negative ? limit : limit - 1)) return out_of_range();
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return {};
}

namespace fields {

FieldResult read_fixed_general(const char* text, size_t width, int implied_decimals, float& value) {
  Scanned s;
  size_t i = 0;
  scan_sign(text, width, i, s);
  if (i < width && (upper(text[i]) == 'I' || upper(text[i]) == 'N')) {
    return read_word(text, width, i, s.negative, value);
  }
  if (!scan_mantissa(text, width, i, s)) return invalid_at(i);
  if (i < width) {
    if (!scan_exponent(text, width, i, s)) return invalid_at(i);
    if (s.exponent > MAX_WRITTEN_EXPONENT) return out_of_range();
  }
  if (s.significant == s.trailing_zeros) {
    value = 0.0f;  // no digit 1 to 9 in the mantissa
    return {};
  }
  return to_binary32(decimal_of(text, s, implied_decimals), s.negative, value);
}

}  // namespace fields

NumberReply read_number_reply(std::string_view line, float& value) {
  const auto is_blank_or_tab = [](char c) { return c == ' ' || c == '\t'; };
  const auto is_separator = [&](char c) { return is_blank_or_tab(c) || c == ',' || c == '/'; };
  size_t start = 0;
  while (start < line.size() && is_blank_or_tab(line[start])) ++start;
  if (start == line.size()) return NumberReply::blank;
  if (line[start] == ',' || line[start] == '/') return NumberReply::null_value;

  const char* text = line.data() + start;
  size_t length = 0;
  while (start + length < line.size() && !is_separator(text[length])) ++length;
  if (text[0] == '"' || text[0] == '\'' || text[0] == '(' || text[0] == '*') return NumberReply::unreadable;

  for (size_t i = 0; i < length; ++i) {
    if (text[i] != '*') continue;
    // A repeat form r*v: r copies of v. Only the first copy is used.
    int32_t repeat = 0;
    if (read_integer_field(text, i, repeat).outcome != FieldOutcome::ok || repeat < 1) return NumberReply::unreadable;
    if (i + 1 == length) return NumberReply::null_value;  // r* alone: r null values
    text += i + 1;
    length -= i + 1;
    break;
  }

  float read = 0.0f;
  if (read_fixed_field(text, length, 0, read).outcome != FieldOutcome::ok) return NumberReply::unreadable;
  value = read;
  return NumberReply::value;
}

FieldResult read_fixed_field(const char* text, size_t width, int implied_decimals, float& value) {
  if (QARLENT_FAST_PATH_LEVEL >= 1 && width == VALUE_WIDTH && fields::read_fixed7_fast(text, implied_decimals, value)) {
    return {};
  }
  return fields::read_fixed_general(text, width, implied_decimals, value);
}

}  // namespace files::records
