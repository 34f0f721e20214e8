// How a run ends: the normal end, the stop message and the failure ending,
// the severities that become the exit status, the element checks on every
// table reference, and the floating-point mode set at the start of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace runtime {

// One line of a diagnostic, composed in a fixed buffer (no allocation);
// text beyond its capacity is dropped.
class DiagnosticLine {
 public:
  static constexpr size_t capacity = 640;
  DiagnosticLine& add(std::string_view text);
  DiagnosticLine& add_number(long long value);
  std::string_view view() const { return {bytes_, length_}; }

 private:
  char bytes_[capacity];
  size_t length_ = 0;
};

// Severity of a failure; its level value is also the exit status of a run
// that the failure ends.
enum class Severity : int { warning = 4, error = 8, serious = 12 };

// A failure's diagnostic: up to `max_lines` lines of text for standard
// error and the place in the program where it arose. The lines are views
// into the caller's buffers, which only need to live until the call returns
// (the failure ending writes them at once).
struct Failure {
  static constexpr int max_lines = 6;

  // A failure whose diagnostic is one line.
  static Failure one_line(Severity severity, std::string_view line, std::string_view location) {
    Failure failure;
    failure.severity = severity;
    failure.lines[0] = line;
    failure.line_count = 1;
    failure.location = location;
    return failure;
  }

  Severity severity = Severity::serious;
  std::string_view lines[max_lines] = {};
  int line_count = 0;
  std::string_view location;  // e.g. "merge of a monthly flow record"
};

// Masks every floating-point exception and selects round-to-nearest.
// Called once, before anything else.
void floating_point_setup();

// The two closing steps that every ending makes, in this order: close the
// file streams, then finish the console. Each module registers its own step
// (registering again replaces it). A step may meet a further failure; it
// reports that with note_failure() and carries on closing.
using EndingStep = void (*)();
void set_close_streams(EndingStep step);
void set_finish_console(EndingStep step);

// Normal end: closes the streams, finishes the console, writes nothing and
// exits with status 0 (or the level of a failure met while closing).
[[noreturn]] void normal_end();

// End with a stop message: the text alone as one line on standard error (the
// controlling terminal when standard error cannot be written), then the
// closing steps; exit status 8, since the run ends without an answer.
[[noreturn]] void stop_end(std::string_view message);

// Failure ending: writes the failure's lines and a location line to standard
// error, makes the closing steps and exits with the highest level met.
// Called while the run is already ending, it behaves as note_failure() and
// then exits at once.
[[noreturn]] void failure_ending(const Failure& failure);

// True once any ending has begun.
bool ending_in_progress();

// For a closing step: writes the failure's diagnostic and raises the exit
// status to its level, and returns so that the closing goes on.
void note_failure(const Failure& failure);

// Element check: one subscript of a table reference with its bounds.
struct Subscript {
  int32_t value;
  int32_t lower;
  int32_t upper;
};

// The subscript failure (warning): names the table, the subscripts and the
// bounds, and ends the run.
[[noreturn]] void subscript_failure(std::string_view table, const Subscript* subscripts, int count,
                                    std::string_view location);

// Passes when every subscript lies within its bounds; otherwise raises the
// subscript failure, so the element outside the table is never touched.
inline void check_element(std::string_view table, const Subscript* subscripts, int count, std::string_view location) {
  for (int i = 0; i < count; ++i) {
    if (subscripts[i].value < subscripts[i].lower || subscripts[i].value > subscripts[i].upper) {
      subscript_failure(table, subscripts, count, location);
    }
  }
}

// Test and fuzzing hook: replaces the final process exit of every ending.
// The handler is called with the exit status and must not return (it may
// throw). Passing nullptr restores the process exit. Also clears the
// "ending in progress" state so that another run may start.
using ExitHandler = void (*)(int status);
void set_exit_handler(ExitHandler handler);

}  // namespace runtime
