// Failures as values: the legacy diagnostic of each kind of failure, composed
// from its facts, and the endings that take an outcome.
#include <cstring>

#include "runtime/runtime.h"
#include "runtime/runtime_internal.h"

namespace runtime {
namespace {

// The invalid character as the diagnostic shows it: quoted when printable,
// else in hexadecimal (a tab, a control byte, a byte above 0x7E).
void add_character(DiagnosticLine& text, unsigned char c) { text.add(show_byte(c).view()); }

// Only ASCII a to z change, whatever the locale; digits, punctuation and bytes above 0x7F pass
// through as they are.
void add_upper(DiagnosticLine& text, std::string_view word) {
  for (char c : word) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // The view covers one local char with no terminator, which is enough because the line copies
    // the text into its own buffer.
    text.add({&upper, 1});
  }
}

// A name between double quotes, escaped as every diagnostic shows names.
void add_quoted(DiagnosticLine& text, std::string_view name) {
  text.add("\"");
  // The lambda captures nothing, since show_name takes a plain function pointer; the line being
  // built travels through the context argument instead.
  show_name(
      name, [](void* line, std::string_view piece) { static_cast<DiagnosticLine*>(line)->add(piece); }, &text);
  text.add("\"");
}

// What the user needs to find the failure: the file, line and field of a
// data line; the year, file and line of a year outside the table; the
// question being answered; the file and stream of a system operation. The
// raiser's step stands in where those facts are not known.
void compose_location(const FailureFacts& facts, DiagnosticLine& where) {
  where = DiagnosticLine{};
  // In this switch a return means the location is complete, while a break falls through to the
  // raiser's step after it. Each case tests its facts before adding anything, so that the fallback
  // starts on an empty line.
  switch (facts.kind) {
    case FailureKind::invalid_character:
    case FailureKind::out_of_range:
      if (facts.file.empty() || facts.line == 0) break;
      add_quoted(where, facts.file);
      where.add(", line ").add_number(static_cast<long long>(facts.line));
      where.add(", column ").add_number(facts.column);
      if (facts.month >= 1 && facts.month <= 12) {
        where.add(", the ").add(month_name(facts.month)).add(" value");
      } else {
        where.add(", the year");
      }
      return;
    case FailureKind::subscript:
      // The year's index is the second subscript, so fewer than two leave nothing to derive the
      // year range from.
      if (facts.file.empty() || facts.line == 0 || facts.subscript_count < 2) break;
      {
        // The year index is the year less the table's base year.
        const Subscript& index = facts.subscripts[1];
        // With year 2051, index 151 and bounds 1 to 150, the base is 1900 and the text reads
        // "outside 1901-2050". The subtraction is done in long long because the difference of two
        // int32_t values may not fit in 32 bits.
        const long long base = static_cast<long long>(facts.year) - index.value;
        where.add("year ").add_number(facts.year).add(", outside ");
        where.add_number(base + index.lower).add("-").add_number(base + index.upper).add(", ");
      }
      add_quoted(where, facts.file);
      where.add(", line ").add_number(static_cast<long long>(facts.line));
      return;
    case FailureKind::end_of_input:
      if (facts.question.empty()) break;
      where.add("the reply to ").add(facts.question);
      if (!facts.file.empty()) {
        where.add(" for ");
        add_quoted(where, facts.file);
      }
      return;
    case FailureKind::system:
    case FailureKind::directory:
      if (facts.file.empty()) break;
      where.add(facts.location);
      // A step whose text already mentions a stream doesn't get the number a second time.
      if (facts.stream > 0 && facts.location.find("stream") == std::string_view::npos) {
        where.add(", stream ").add_number(facts.stream);
      }
      where.add(", ");
      add_quoted(where, facts.file);
      return;
    case FailureKind::rejected_name:
    case FailureKind::console_output:
      break;
  }
  where.add(facts.location);
}

}  // namespace

// The resulting failure holds views into both `out` and `facts`, so both must stay alive and
// unchanged until its lines have been written.
void compose(const FailureFacts& facts, Composed& out) {
  Failure& failure = out.failure;
  failure = Failure{};
  failure.level = facts.level;
  compose_location(facts, out.where);
  // A view keeps the length the line had when it was taken, so this must follow compose_location.
  failure.location = out.where.view();
  DiagnosticLine& first = out.lines[0];
  first = DiagnosticLine{};
  failure.lines[0] = {};
  failure.line_count = 1;

  switch (facts.kind) {
    case FailureKind::invalid_character: {
      // Column 5 gives index 4, hence four blanks before the caret. A column beyond the text reads
      // as a space, which show_byte renders as 0x20.
      const size_t at = facts.column > 0 ? static_cast<size_t>(facts.column - 1) : 0;
      const unsigned char c = at < facts.line_text.size() ? static_cast<unsigned char>(facts.line_text[at]) : ' ';
      first.add("Invalid character ");
      add_character(first, c);
      first.add(" in a numeric field of a data line, stream ").add_number(facts.stream).add(".");
      DiagnosticLine& position = out.lines[1];
      position = DiagnosticLine{};
      position.add("The character is at position ").add_number(facts.column).add(" of the data line:");
      DiagnosticLine& caret = out.lines[2];
      caret = DiagnosticLine{};
      // The caret line never reaches past the record's columns.
      const size_t columns = static_cast<size_t>(facts.record_columns);
      const size_t blanks = facts.record_columns > 0 && at > columns ? columns : at;
      for (size_t i = 0; i < blanks; ++i) caret.add(" ");
      caret.add("?");
      failure.lines[1] = position.view();
      // The data line is viewed where it lies in the facts, not copied to a DiagnosticLine, whose
      // 640 bytes could cut it short.
      failure.lines[2] = facts.line_text;
      failure.lines[3] = caret.view();
      failure.line_count = 4;
      break;
    }
    case FailureKind::out_of_range:
      first.add("Number out of range for single precision in a data line: \"");
      first.add(facts.field).add("\", stream ").add_number(facts.stream).add(".");
      break;
    case FailureKind::system:
      // The text from strerror is copied into the line at once, as a later call may overwrite it.
      first.add(std::strerror(facts.error_number)).add(": ").add(facts.operation).add(" failed, error number ");
      first.add_number(facts.error_number).add(", stream ").add_number(facts.stream).add(": \"");
      first.add(facts.file).add("\".");
      break;
    case FailureKind::directory:
      first.add("A read or write cannot be done on a directory, stream ").add_number(facts.stream);
      first.add(": \"").add(facts.file).add("\".");
      break;
    case FailureKind::rejected_name:
      // Stream 0 stands for no stream: the name was only being checked, not opened.
      if (facts.stream == 0) {
        first.add("Invalid file name given to the existence check: \"");
      } else {
        first.add("Invalid file name given to an opening, stream ").add_number(facts.stream).add(": \"");
      }
      first.add(facts.file).add("\".");
      break;
    case FailureKind::subscript: {
      // The count is held to 0..2, the size of the subscripts array, so the loops below can't read
      // beyond it.
      const int count = facts.subscript_count < 0 ? 0 : facts.subscript_count > 2 ? 2 : facts.subscript_count;
      first.add("The subscript or substring ");
      add_upper(first, facts.table);
      first.add(" is out of the specified range (reference value: ");
      // Values 3 and 151 with bounds 1 to 12 and 1 to 150 give "3,151" here and "1:12,1:150" in
      // the second loop.
      for (int i = 0; i < count; ++i) {
        if (i > 0) first.add(",");
        first.add_number(facts.subscripts[i].value);
      }
      first.add(", specification value: ");
      for (int i = 0; i < count; ++i) {
        if (i > 0) first.add(",");
        first.add_number(facts.subscripts[i].lower).add(":").add_number(facts.subscripts[i].upper);
      }
      first.add(").");
      break;
    }
    case FailureKind::end_of_input:
      if (facts.failed_reads > 0) {
        // Not an end of file: reads that kept failing, given up.
        first.add(std::strerror(facts.error_number)).add(": reading standard input failed ");
        first.add_number(facts.failed_reads).add(" times in a row, error number ").add_number(facts.error_number);
        first.add(".");
      } else {
        first.add("End of file met by a read on standard input.");
      }
      break;
    case FailureKind::console_output:
      first.add("Input/output error detected: write to standard output failed (");
      first.add(std::strerror(facts.error_number)).add(", error number ").add_number(facts.error_number).add(").");
      break;
  }
  // Taken after the switch, once the first line has its full length; an earlier view would miss
  // the text added since.
  failure.lines[0] = first.view();
}

// The text is copied piece by piece into the string, so the result doesn't depend on the local
// buffers.
std::string legacy_diagnostic(const FailureFacts& facts) {
  Composed composed;
  compose(facts, composed);
  std::string text;
  append_diagnostic(composed.failure, [&](std::string_view part) { text.append(part); });
  return text;
}

// The outcome must be a failure, since facts() dereferences a pointer that is null on success. The
// local buffers stay valid throughout the ending because failure_ending doesn't return.
void end_run(const Outcome& failure) {
  Composed composed;
  compose(failure.facts(), composed);
  failure_ending(composed.failure);
}

// Composes as end_run does and needs a failure too, but control comes back to the caller and the
// buffers end with this call.
void note(const Outcome& failure) {
  Composed composed;
  compose(failure.facts(), composed);
  note_failure(composed.failure);
}

// The space, 0x20, falls outside the quoted range and comes out as 0x20; 'A' takes three
// characters and byte 0xE9 becomes 0xE9 in four. The text has no terminator in the four-character
// form, so read it through view().
ShownByte show_byte(unsigned char c) {
  if (c >= 0x21 && c <= 0x7E) return {{'\'', static_cast<char>(c), '\'', 0}, 3};
  constexpr char HEX[] = "0123456789ABCDEF";
  return {{'0', 'x', HEX[c >> 4], HEX[c & 0xF]}, 4};
}

// The names are string literals, so a returned view stays valid for the whole run.
std::string_view month_name(int month) {
  static constexpr std::string_view NAMES[12] = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
  return month >= 1 && month <= 12 ? NAMES[month - 1] : std::string_view();
}

}  // namespace runtime
