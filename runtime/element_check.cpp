// The subscript failure raised by an element check: its first line names the
// table, the subscript values (month first) and the declared bounds.

#include <cstddef>

#include "runtime/runtime.h"

namespace runtime {

void subscript_failure(std::string_view table, const Subscript* subscripts, int count, std::string_view location) {
  // A table has at most seven subscripts; more than that is no reference of ours.
  constexpr int max_subscripts = 7;
  if (count < 0) count = 0;
  if (count > max_subscripts) count = max_subscripts;

  DiagnosticLine line;
  line.add("The subscript or substring ");
  for (char c : table) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    line.add({&upper, 1});
  }
  line.add(" is out of the specified range (reference value: ");
  for (int i = 0; i < count; ++i) {
    if (i > 0) line.add(",");
    line.add_number(subscripts[i].value);
  }
  line.add(", specification value: ");
  for (int i = 0; i < count; ++i) {
    if (i > 0) line.add(",");
    line.add_number(subscripts[i].lower).add(":").add_number(subscripts[i].upper);
  }
  line.add(").");

  const Failure failure = Failure::one_line(LegacyLevel::warning, line.view(), location);
  failure_ending(failure);
}

}  // namespace runtime
