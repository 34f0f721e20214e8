// Number fields of data lines and number replies: the integer field and the
// fixed-decimal field with its legacy scaling to single precision.
#include <bit>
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
// Digits kept in D, so that D fits 64 bits however long a reply is; later
// significant digits are dropped (truncated). Data fields never have more.
constexpr int KEPT_DIGITS = 19;

constexpr uint64_t power_of_ten(int n) {
  uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

int digit_count(uint64_t D) {
  int count = 0;
  for (; D != 0; D /= 10) ++count;
  return count;
}

// What the scan of a fixed-decimal field found.
struct Scanned {
  bool negative = false;
  uint64_t first_digits = 0;   // the first KEPT_DIGITS significant digits
  int64_t significant = 0;     // significant digits, from the first nonzero one
  int64_t trailing_zeros = 0;  // zeros ending the significant digits
  int64_t exponent = 0;        // as written, saturated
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

  // Leading characters: blanks, "+", "0", and "-", which a later "+" does not undo.
  for (; i < width; ++i) {
    const char c = text[i];
    if (is_blank(c) || c == '+' || c == '0') continue;
    if (c == '-') {
      s.negative = true;
      continue;
    }
    break;
  }

  if (i < width && (upper(text[i]) == 'I' || upper(text[i]) == 'N')) {
    const bool infinity = upper(text[i]) == 'I';
    const size_t bad = scan_word(text, width, i, infinity ? "INF" : "NAN");
    if (bad != width) return invalid_at(bad);
    if (infinity) {
      value = s.negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    } else {
      value = std::bit_cast<float>(s.negative ? 0xFFC00000u : 0x7FC00000u);
    }
    return {};
  }

  // Mantissa: digits with at most one point.
  bool point = false;
  int64_t fraction_digits = 0;
  for (; i < width; ++i) {
    const char c = text[i];
    if (is_blank(c)) continue;
    if (c == '.') {
      if (point) return invalid_at(i);
      point = true;
      continue;
    }
    if (!is_digit(c)) break;
    if (point) ++fraction_digits;
    if (c == '0') {
      if (s.significant == 0) continue;  // a leading zero after the point
      ++s.trailing_zeros;
    } else {
      s.trailing_zeros = 0;
    }
    if (s.significant < KEPT_DIGITS) s.first_digits = s.first_digits * 10 + static_cast<uint64_t>(c - '0');
    ++s.significant;
  }

  // Exponent: a letter and an optional sign, or a sign alone, then digits.
  if (i < width) {
    const char c = text[i];
    bool exponent_negative = false;
    if (is_exponent_letter(c)) {
      for (++i; i < width && is_blank(text[i]); ++i) {
      }
      if (i < width && (text[i] == '+' || text[i] == '-')) {
        exponent_negative = text[i] == '-';
        ++i;
      }
    } else if (c == '+' || c == '-') {
      exponent_negative = c == '-';
      ++i;
    } else {
      return invalid_at(i);
    }
    for (; i < width; ++i) {
      const char d = text[i];
      if (is_blank(d)) continue;
      if (!is_digit(d)) return invalid_at(i);
      s.exponent = s.exponent * 10 + (d - '0');
      if (s.exponent > MAX_WRITTEN_EXPONENT) s.exponent = MAX_WRITTEN_EXPONENT + 1;  // saturates
    }
    if (s.exponent > MAX_WRITTEN_EXPONENT) return out_of_range();
    if (exponent_negative) s.exponent = -s.exponent;
  }

  const int64_t nonzero_digits = s.significant - s.trailing_zeros;
  if (nonzero_digits == 0) {
    value = 0.0f;  // no digit 1 to 9 in the mantissa
    return {};
  }

  // D: the significant digits without the trailing zeros, at most KEPT_DIGITS.
  const int kept_in_first = static_cast<int>(s.significant < KEPT_DIGITS ? s.significant : KEPT_DIGITS);
  const int kept = static_cast<int>(nonzero_digits < KEPT_DIGITS ? nonzero_digits : KEPT_DIGITS);
  uint64_t D = s.first_digits / power_of_ten(kept_in_first - kept);
  int64_t k = s.exponent - (point ? fraction_digits : implied_decimals) + (s.significant - kept);
  while (D != 0 && D % 10 == 0) {  // only when digits were dropped after the KEPT_DIGITS-th
    D /= 10;
    ++k;
  }

  // Magnitude by the decimal digits: 10^(digits-1+k) <= |value| < 10^(digits+k).
  const int64_t magnitude_digits = digit_count(D) + k;
  if (magnitude_digits - 1 >= 39) return out_of_range();
  FieldResult result;
  if (magnitude_digits <= -46) {
    result.too_small = true;
    value = 0.0f;
    return result;
  }
  const double v = fields::scale_decimal(static_cast<double>(D), static_cast<int>(k));
  // At the threshold itself binary32 rounding would give infinity: out of range too.
  if (v >= 3.4028235677973366e+38) return out_of_range();
  if (v <= 1.4012984591045735e-45) {
    result.too_small = true;
    value = 0.0f;
    return result;
  }
  const float magnitude = static_cast<float>(v);
  value = s.negative ? -magnitude : magnitude;
  return result;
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
