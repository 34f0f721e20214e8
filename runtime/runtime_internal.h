// Inside the runtime: the composition of a failure's diagnostic, shared by
// the endings and the outcomes.
#pragma once

#include <string_view>

#include "runtime/runtime.h"

namespace runtime {

std::string_view severity_word(LegacyLevel level);

// A failure's lines, then "Location: <where> (<severity>, level <n>).",
// each ended by LF, handed to `sink` piece by piece.
template <typename Sink>
void append_diagnostic(const Failure& failure, Sink&& sink) {
  const int count = failure.line_count < 0                    ? 0
                    : failure.line_count > Failure::max_lines ? Failure::max_lines
                                                              : failure.line_count;
  for (int i = 0; i < count; ++i) {
    sink(failure.lines[i]);
    sink("\n");
  }
  sink("Location: ");
  sink(failure.location);
  sink(" (");
  sink(severity_word(failure.level));
  sink(", level ");
  sink(DiagnosticLine().add_number(static_cast<int>(failure.level)).view());
  sink(").\n");
}

// A failure's legacy diagnostic composed from its facts: the lines the
// facts do not hold as text are built in `lines`.
struct Composed {
  DiagnosticLine lines[3];
  DiagnosticLine where;  // the location line's text, from the facts
  Failure failure;
};
void compose(const FailureFacts& facts, Composed& out);

}  // namespace runtime
