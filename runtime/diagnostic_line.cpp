// Composing one diagnostic line in a fixed buffer.
#include <cstring>

#include "runtime/runtime.h"

namespace runtime {

// Text beyond the remaining room is cut without a sign, so length_ never passes capacity.
DiagnosticLine& DiagnosticLine::add(std::string_view text) {
  const size_t room = capacity - length_;
  const size_t count = text.size() < room ? text.size() : room;
  std::memcpy(bytes_ + length_, text.data(), count);
  length_ += count;
  return *this;
}

DiagnosticLine& DiagnosticLine::add_number(long long value) {
  char digits[24];
  size_t count = 0;
  // Negating as unsigned keeps the lowest long long defined, since its magnitude does not fit the
  // signed type.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  // Digits fill the array from its end; testing after the step makes zero print as "0".
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[sizeof digits - 1 - count++] = '-';
  return add({digits + sizeof digits - count, count});
}

}  // namespace runtime
