// The subscript failure raised by an element check: its first line names the
// table, the subscript values (month first) and the declared bounds.

#include <cstddef>

#include "runtime/runtime.h"

namespace runtime {
namespace {

// Builds one line in a fixed buffer; text beyond its capacity is dropped.
class LineBuilder {
 public:
  void append(std::string_view text) {
    for (char c : text) append_char(c);
  }

  void append_upper(std::string_view text) {
    for (char c : text) append_char(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }

  void append_number(int32_t value) {
    char digits[11];
    int count = 0;
    // Unsigned, so that the most negative value has a magnitude too.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) append_char('-');
    while (count > 0) append_char(digits[--count]);
  }

  std::string_view text() const { return std::string_view(buffer_, used_); }

 private:
  void append_char(char c) {
    if (used_ < sizeof buffer_) buffer_[used_++] = c;
  }

  char buffer_[512];
  size_t used_ = 0;
};

}  // namespace

void subscript_failure(std::string_view table, const Subscript* subscripts, int count,
                       std::string_view location) {
  // A table has at most seven subscripts; more than that is no reference of ours.
  constexpr int max_subscripts = 7;
  if (count < 0) count = 0;
  if (count > max_subscripts) count = max_subscripts;

  LineBuilder line;
  line.append("The subscript or substring ");
  line.append_upper(table);
  line.append(" is out of the specified range (reference value: ");
  for (int i = 0; i < count; ++i) {
    if (i > 0) line.append(",");
    line.append_number(subscripts[i].value);
  }
  line.append(", specification value: ");
  for (int i = 0; i < count; ++i) {
    if (i > 0) line.append(",");
    line.append_number(subscripts[i].lower);
    line.append(":");
    line.append_number(subscripts[i].upper);
  }
  line.append(").");

  Failure failure;
  failure.severity = Severity::warning;
  failure.lines[0] = line.text();
  failure.line_count = 1;
  failure.location = location;
  failure_ending(failure);
}

}  // namespace runtime
