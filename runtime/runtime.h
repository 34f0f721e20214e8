// How a run ends: the normal end, the stop message and the failure ending,
// the severities that become the exit status, failures as values with their
// facts, and the floating-point mode set at the start of the run.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

// The legacy level of a failure, as the dialogue's location line prints it
// ("warning, level 4"): its value is also the exit status of a run that the
// failure ends. The names are the legacy ones and say nothing of how much of
// the run survives: every failure ends it. Front ends read exit_status().
enum class LegacyLevel : int { warning = 4, error = 8, serious = 12 };

// A failure's diagnostic: up to `max_lines` lines of text for standard
// error and the place in the program where it arose. The lines are views
// into the caller's buffers, which only need to live until the call returns
// (the failure ending writes them at once).
struct Failure {
  static constexpr int max_lines = 6;

  LegacyLevel level = LegacyLevel::serious;
  std::string_view lines[max_lines] = {};
  int line_count = 0;
  std::string_view location;  // e.g. "merge of a monthly flow record"
};

// One subscript of a table reference outside its table, with its bounds.
struct Subscript {
  int32_t value;
  int32_t lower;
  int32_t upper;
};

// ---------------------------------------------------------------- outcomes

// What went wrong, as far as the diagnostic and a caller's choice need it.
enum class FailureKind : uint8_t {
  invalid_character,  // a character a data line's field does not allow
  out_of_range,       // a data line's number beyond single precision
  system,             // a failed system operation
  directory,          // a read or write on a directory
  rejected_name,      // a file name that breaks the name rule
  subscript,          // a table reference outside the table (a year outside 1901-2050)
  end_of_input,       // standard input ended, or failed too often, before a reply
  console_output,     // a failed write to standard output
};

// The facts of one failure, each set where the failure arises or where a
// caller that knows more adds it. Unset numbers are 0, unset texts empty.
struct FailureFacts {
  FailureKind kind = FailureKind::system;
  LegacyLevel level = LegacyLevel::serious;
  std::string_view location;   // the step of the run it arose in (static text)
  std::string file;            // the file's name, any length
  int stream = 0;              // the legacy stream number (15, 16), 0 for none
  uint64_t line = 0;           // 1-based line number in the file
  int column = 0;              // 1-based column in the line
  int width = 0;               // the width of the field concerned
  int record_columns = 0;      // the columns of a data record: a caret never points past them (0: no bound)
  int month = 0;               // 1..12 when a month's field or entry is concerned
  int32_t year = 0;            // the record's year, when known
  std::string field;           // the field's text as read
  std::string line_text;       // the data line as read (at most its first 4096 bytes)
  std::string_view operation;  // the system operation ("open", "read", ...)
  int error_number = 0;        // errno of that operation
  std::string_view question;   // the question being answered (console replies)
  std::string_view table;      // the table of a subscript failure ("RESULT", "JCODE")
  Subscript subscripts[2] = {};
  int subscript_count = 0;
  int failed_reads = 0;  // end_of_input: the reads that failed in a row before it
};

// Success, or one failure with its facts. Success holds nothing (one null
// pointer, no allocation), so functions on a hot path can return it.
class [[nodiscard]] Outcome {
 public:
  Outcome() = default;
  explicit Outcome(FailureFacts facts) : facts_(std::make_unique<FailureFacts>(std::move(facts))) {}
  Outcome(const Outcome& other) : facts_(other.facts_ ? std::make_unique<FailureFacts>(*other.facts_) : nullptr) {}
  Outcome& operator=(const Outcome& other) {
    if (this != &other) facts_ = other.facts_ ? std::make_unique<FailureFacts>(*other.facts_) : nullptr;
    return *this;
  }
  Outcome(Outcome&&) noexcept = default;
  Outcome& operator=(Outcome&&) noexcept = default;

  bool ok() const { return facts_ == nullptr; }
  explicit operator bool() const { return ok(); }
  // Only for a failure (not ok()).
  const FailureFacts& facts() const { return *facts_; }
  FailureFacts& facts() { return *facts_; }
  FailureKind kind() const { return facts_->kind; }
  LegacyLevel level() const { return facts_->level; }

 private:
  std::unique_ptr<FailureFacts> facts_;
};

// The legacy diagnostic of a failure, every line as the failure ending
// writes it to standard error, the location line last.
std::string legacy_diagnostic(const FailureFacts& facts);

// One byte of a data line or an argument as every message shows it: 'c'
// between apostrophes when printable (0x21-0x7E), else 0xNN.
struct ShownByte {
  char text[4];
  size_t size;
  std::string_view view() const { return {text, size}; }
};
ShownByte show_byte(unsigned char c);

// "January" .. "December" for month 1..12 ("" for any other): the month
// names of every message.
std::string_view month_name(int month);

// A name as every diagnostic shows it, so that no name can move the
// terminal's cursor or make a message ambiguous: printable UTF-8 as it is;
// control characters (C0, DEL and the C1 controls U+0080-U+009F, which some
// terminals obey), and every byte that is not part of well-formed UTF-8, as
// \xNN; '\' and '"' as \\ and \". Hands the shown text to `piece` in runs,
// allocating nothing.
void show_name(std::string_view name, void (*piece)(void* context, std::string_view text), void* context);

// Ends the run with the failure's legacy diagnostic, closing and exit
// status (the failure ending). Only the front ends call it.
[[noreturn]] void end_run(const Outcome& failure);

// For a closing step: the failure's legacy diagnostic, its level raised,
// and the closing goes on.
void note(const Outcome& failure);

// ---------------------------------------------------------------- endings

// Masks every floating-point exception and selects round-to-nearest.
// Called once, before anything else.
void floating_point_setup();

// Makes a system call again for as long as a signal interrupts it (-1 with
// errno EINTR), so that an interruption is never taken for its failure.
// Every system call goes through it except close(2): an interrupted close
// has released the descriptor already, and closing again could close
// another file.
template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Ignores the signals that would otherwise end the process at a failed
// write (SIGPIPE: a pipe without a reader; SIGXFSZ: the file size limit),
// so that the write fails with EPIPE or EFBIG and is reported with its
// diagnostic and exit status. Called before the first write of each kind
// and at every ending; calling it again changes nothing.
void ignore_write_signals();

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

// Test and fuzzing hook: replaces the final process exit of every ending.
// The handler is called with the exit status and must not return (it may
// throw). Passing nullptr restores the process exit. Also clears the
// "ending in progress" state so that another run may start.
using ExitHandler = void (*)(int status);
void set_exit_handler(ExitHandler handler);

}  // namespace runtime
