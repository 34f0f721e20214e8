// Fuzz target: arbitrary binary32 bit patterns and integers through the
// field rendering: exact widths, allowed characters, values within rounding.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/render/render.h"
#include "fuzz/fuzz_support.h"
#include "runtime/runtime.h"

namespace {

constexpr int GUARD = 16;
constexpr unsigned char GUARD_BYTE = 0xA5;
constexpr int MAX_WIDTH = 40;
constexpr int DECIMALS = 2;

// A value just below a halfway point by less than 4.8e-8 of a unit rounds
// up; the double scaling of the digit rules adds error far below that.
constexpr long double PARTICULAR_SLACK = 1e-7L;

// Renders into a buffer with guard bytes on both sides and checks them.
template <typename Render>
std::string render_guarded(int width, Render render, const std::string& detail) {
  unsigned char buffer[GUARD + MAX_WIDTH + GUARD];
  std::memset(buffer, GUARD_BYTE, sizeof buffer);
  render(reinterpret_cast<char*>(buffer + GUARD));
  for (int i = 0; i < GUARD; ++i) FUZZ_CHECK(buffer[i] == GUARD_BYTE, detail + ": byte before the field");
  for (int i = GUARD + width; i < static_cast<int>(sizeof buffer); ++i) {
    FUZZ_CHECK(buffer[i] == GUARD_BYTE, detail + ": byte after the field");
  }
  return std::string(reinterpret_cast<char*>(buffer + GUARD), static_cast<size_t>(width));
}

long double power_of_ten(int n) {
  long double p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

void check_fixed(float value, int width) {
  char detail[96];
  std::snprintf(detail, sizeof detail, "value %a (bits 0x%08X) width %d", static_cast<double>(value),
                std::bit_cast<uint32_t>(value), width);
  const std::string text = render_guarded(
      width, [&](char* out) { files::render::render_fixed(value, width, DECIMALS, out); }, detail);
  const std::string where = std::string(detail) + ": \"" + fuzz::shown(text) + "\"";
  FUZZ_CHECK(text.find_first_not_of(" 0123456789.-*NaInf") == std::string::npos, where);
  // The fields of rows and of the report; other widths: only the characters above.
  if (width < 7 || width > 9) return;

  const bool negative = std::signbit(value);
  if (std::isnan(value) || std::isinf(value)) {
    std::string want = std::string(negative ? "-" : "") + (std::isnan(value) ? "NaN" : "Inf");
    want.resize(static_cast<size_t>(width), ' ');
    FUZZ_CHECK(text == want, where);
    return;
  }

  // In hundredths; exact, since a binary32 times 100 needs 31 bits.
  const long double exact = static_cast<long double>(value) * 100;
  const long double fit_limit = power_of_ten(negative ? width - 2 : width - 1);  // first value that needs w+1
  if (text == std::string(static_cast<size_t>(width), '*')) {
    // Asterisks only when no admissible rounding fits.
    FUZZ_CHECK(std::fabs(exact) >= fit_limit - 0.5L - PARTICULAR_SLACK, where);
    return;
  }

  // Right-aligned: blanks, an optional "-", the integer digits (no leading
  // zero but a lone "0"), the point and two decimals.
  size_t at = text.find_first_not_of(' ');
  FUZZ_CHECK(at != std::string::npos, where);
  const bool minus = text[at] == '-';
  if (minus) ++at;
  const size_t point = text.find('.', at);
  FUZZ_CHECK(point != std::string::npos && point > at && point + 3 == text.size(), where);
  const std::string whole = text.substr(at, point - at);
  const std::string decimals = text.substr(point + 1);
  FUZZ_CHECK(whole.find_first_not_of("0123456789") == std::string::npos, where);
  FUZZ_CHECK(decimals.find_first_not_of("0123456789") == std::string::npos, where);
  FUZZ_CHECK(whole == "0" || whole[0] != '0', where);
  long double printed = 0;
  for (char c : whole + decimals) printed = printed * 10 + (c - '0');

  if (value == 0.0f) FUZZ_CHECK(!minus && printed == 0, where);  // zero never has a sign
  // The sign is shown exactly when the value is negative and prints a nonzero digit.
  FUZZ_CHECK(minus == (negative && printed != 0), where);
  const long double magnitude = std::fabs(exact);
  const long double error = printed - magnitude;
  FUZZ_CHECK(std::fabs(error) <= 0.5L || (error > 0 && error <= 0.5L + PARTICULAR_SLACK), where);
}

void check_integer(int32_t value, int width) {
  char detail[64];
  std::snprintf(detail, sizeof detail, "integer %d width %d", value, width);
  const std::string text = render_guarded(
      width, [&](char* out) { files::render::render_integer(value, width, out); }, detail);
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%d", value);
  std::string want = length > width ? std::string(static_cast<size_t>(width), '*')
                                    : std::string(static_cast<size_t>(width - length), ' ') + digits;
  FUZZ_CHECK(text == want, std::string(detail) + ": \"" + text + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setup_reporting();
  runtime::floating_point_setup();
  return 0;
}

// A field is always exactly its width (guard bytes around it untouched) and
// holds only the characters a field may hold; at the widths of rows and the
// report the value printed is within half a unit of the last decimal, and
// only the rounding particulars go beyond, away from zero, by less than
// 1e-7 of a unit. Integers print as %d does, or as asterisks.
// Bytes 0-3: the binary32 bit pattern; bytes 4-7: an integer; byte 8: the
// integer's width. Missing bytes are zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t bytes[9] = {};
  std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  uint32_t bits;
  int32_t integer;
  std::memcpy(&bits, bytes, 4);
  std::memcpy(&integer, bytes + 4, 4);
  const float value = std::bit_cast<float>(bits);
  for (int width = 1; width <= 12; ++width) check_fixed(value, width);
  check_fixed(-value, 7);
  check_integer(integer, 1 + bytes[8] % 12);
  check_integer(integer, 3);
  check_integer(integer, 4);
  return 0;
}
