// The batch front ends' messages.
#include "frontend/messages.h"

#include <cstring>

#include "files/records/records.h"
#include "flowtable/flowtable.h"
#include "frontend/exit_status.h"

namespace frontend {

// show_name hands the text over in pieces through a plain callback. The lambda captures nothing,
// so that it can convert to a function pointer, and gets the string to extend through the void
// pointer.
std::string shown_name(std::string_view name) {
  std::string out;
  runtime::show_name(
      name, [](void* text, std::string_view piece) { static_cast<std::string*>(text)->append(piece); }, &out);
  return out;
}

// Apostrophes inside the text are not escaped: '1.5' typed with its apostrophes appears as
// ''1.5''.
std::string quote(std::string_view text) { return "'" + shown_name(text) + "'"; }

// Written by length, so the view needs no terminating NUL.
void put(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

void error_line(std::string_view command, std::string_view problem) {
  std::string line = "qarlent";
  if (!command.empty()) line.append(" ").append(command);
  line.append(": ").append(problem);
  // One line, whatever the problem text holds.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // Added after the loop above, which would otherwise turn this line end into a blank too.
  line.push_back('\n');
  put(stderr, line);
}

int usage_error(std::string_view command, std::string_view problem) {
  error_line(command, problem);
  return EXIT_USAGE;
}

int failure(std::string_view command, std::string_view problem, int status) {
  error_line(command, problem);
  return status;
}

// Builds the place first and then the reason, chosen by the kind of failure. The result has no
// line end; the caller adds it.
std::string failure_line(const runtime::FailureFacts& facts, const std::string& shown) {
  std::string where = shown_name(shown);
  // A year outside the table is a fault of the year field: its first column.
  const int column =
      facts.kind == runtime::FailureKind::subscript && facts.column == 0 ? files::records::YEAR_COLUMN : facts.column;
  if (facts.line > 0) where += ":" + std::to_string(facts.line);
  // A column is shown only after a line number; alone it would be read as the line.
  if (facts.line > 0 && column > 0) where += ":" + std::to_string(column);
  std::string what;
  switch (facts.kind) {
    case runtime::FailureKind::invalid_character: {
      // Columns count from 1 and the text from 0. Without a column the first character is taken,
      // and a column past the end of the stored line shows as a blank instead of reading beyond
      // it.
      const size_t at = facts.column > 0 ? static_cast<size_t>(facts.column - 1) : 0;
      const unsigned char c = at < facts.line_text.size() ? static_cast<unsigned char>(facts.line_text[at]) : ' ';
      what = "invalid character " + std::string(runtime::show_byte(c).view()) +
             (facts.month > 0 ? " in the value of month " + std::to_string(facts.month) : std::string(" in the year"));
      break;
    }
    case runtime::FailureKind::out_of_range:
      what = "number out of range for single precision: \"" + facts.field + "\"";
      break;
    case runtime::FailureKind::subscript: {
      // The table's years from the failure's year subscript: its index and bounds.
      const int32_t base = facts.year - facts.subscripts[1].value;
      // With two subscripts the second one is the year's. For example, year 1900 at subscript 0
      // with bounds 1 to 150 gives base 1900 and the range 1901-2050. Otherwise the default
      // table's years are named.
      const bool known = facts.subscript_count == 2;
      what = "the year " + std::to_string(facts.year) + " is outside " +
             std::to_string(known ? base + facts.subscripts[1].lower : flowtable::FIRST_YEAR) + "-" +
             std::to_string(known ? base + facts.subscripts[1].upper : flowtable::LAST_YEAR);
    } break;
    case runtime::FailureKind::directory:
      what = "is a directory";
      break;
    case runtime::FailureKind::system:
      // Uses the error number kept with the failure, since errno may have changed by now.
      what = std::string(facts.operation) + " failed: " + std::strerror(facts.error_number);
      break;
    default:
      what = runtime::legacy_diagnostic(facts);
      if (!what.empty() && what.back() == '\n') what.pop_back();
      break;
  }
  return where + ": " + what;
}

std::string unexpected_argument(const std::string& argument) {
  if (argument == "--") return "'--' comes after a command and its options (see 'qarlent --help')";
  // A lone "-" is not an option and falls through to the last message.
  if (argument.size() > 1 && argument[0] == '-') {
    const std::string shown = quote(argument);
    // The substr drops the two apostrophes, so that -x is suggested as ./-x with its escapes kept.
    return "unknown option " + shown + " (a file whose name starts with '-' goes after '--', or as ./" +
           shown.substr(1, shown.size() - 2) + ")";
  }
  return "unexpected argument " + quote(argument);
}

std::string shown_file(const std::string& file) { return file == "-" ? "standard input" : file; }

std::string version_text(std::string_view program) {
  // QARLENT_VERSION must be a string literal, as it is joined to its neighbours at compile time.
  return std::string(program) + " " QARLENT_VERSION
                                "\n"
                                "Copyright (c) the QARLENT authors\n"
                                "MIT License: see LICENSE, or /usr/share/doc/qarlent/copyright when installed.\n";
}

}  // namespace frontend
