// The shared wording of qarlent-check's findings.
#include "check/wording.h"

#include <cstdio>

namespace check::wording {

// Turns a month number, a byte, a fixed-width field or a count into the text that a finding
// prints, each from its arguments alone; a month outside 1..12 gives "?" instead of an index past
// the table.
std::string_view month_name(int month) {
  static constexpr std::string_view NAMES[12] = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
  return (month >= 1 && month <= 12) ? NAMES[month - 1] : std::string_view("?");
}

std::string show_byte(char byte) {
  // Unsigned, so that a byte such as 0xE9 prints as 0xE9; a negative char would widen to
  // 0xFFFFFFE9.
  const auto code = static_cast<unsigned char>(byte);
  if (code >= 0x21 && code <= 0x7E) {
    const char quoted[3] = {'\'', byte, '\''};
    return std::string(quoted, sizeof quoted);
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", code);
  return hex;
}

std::string quoted_field(const char* text, size_t width) {
  // A field of blanks ends with first == last == width and gives an empty pair of quotes.
  size_t first = 0;
  size_t last = width;
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  std::string quoted(1, '"');
  quoted.append(text + first, last - first);
  quoted.push_back('"');
  return quoted;
}

std::string counted(int64_t count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

}  // namespace check::wording
