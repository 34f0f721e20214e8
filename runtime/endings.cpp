// The three endings of a run (normal, stop message, failure), the exit
// status as the highest severity met, and the diagnostics on standard error.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "runtime/runtime.h"
#include "runtime/runtime_internal.h"

namespace runtime {
namespace {

EndingStep close_streams_step = nullptr;
EndingStep finish_console_step = nullptr;
ExitHandler exit_handler = nullptr;
bool ending = false;
int highest_level = 0;  // 0 while no failure has been met

// Writes all of [data, data + size) to `fd`, retrying interrupted and short
// writes. False when the descriptor refuses the bytes.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = retry_interrupted([&] { return ::write(fd, data, size); });
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Collects a diagnostic in a fixed buffer and writes it to standard error in
// as few writes as possible, so that its lines stay together. A standard
// error that cannot be written is ignored: the run is ending anyway.
class DiagnosticWriter {
 public:
  ~DiagnosticWriter() { flush(); }

  void append(std::string_view text) {
    for (char c : text) {
      if (used_ == sizeof buffer_) flush();
      buffer_[used_++] = c;
    }
  }

  void flush() {
    if (used_ > 0) write_all(STDERR_FILENO, buffer_, used_);
    used_ = 0;
  }

 private:
  char buffer_[4096];
  size_t used_ = 0;
};

void raise_level(int level) {
  if (level > highest_level) highest_level = level;
}

// From here on nothing may stop the ending half-way: a standard error or
// standard output that is a pipe without a reader, or a file at its size
// limit, must give a failed write, not a process killed by a signal with no
// exit status of ours.
void begin_ending() {
  ending = true;
  ignore_write_signals();
}

void run_closing_steps() {
  if (close_streams_step != nullptr) close_streams_step();
  if (finish_console_step != nullptr) finish_console_step();
}

[[noreturn]] void end_process(int status) {
  if (exit_handler != nullptr) exit_handler(status);
  std::exit(status);  // also reached if a handler breaks its contract and returns
}

void write_diagnostic(const Failure& failure) {
  DiagnosticWriter out;
  append_diagnostic(failure, [&](std::string_view part) { out.append(part); });
}

// The stop message goes alone on one line; when standard error refuses it,
// straight to the controlling terminal. Any failure here is ignored.
void write_stop_message(std::string_view message) {
  char line[1024];
  size_t length = 0;
  for (char c : message) {
    if (length == sizeof line - 1) break;
    line[length++] = c;
  }
  line[length++] = '\n';
  if (write_all(STDERR_FILENO, line, length)) return;
  const int tty = retry_interrupted([] { return ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC); });
  if (tty < 0) return;
  // A plain LF: the terminal's own output mode turns it into its line end.
  write_all(tty, line, length);
  ::close(tty);
}

}  // namespace

std::string_view severity_word(LegacyLevel level) {
  switch (level) {
    case LegacyLevel::warning:
      return "warning";
    case LegacyLevel::error:
      return "error";
    case LegacyLevel::serious:
      break;
  }
  return "serious error";
}

void ignore_write_signals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal_number : {SIGPIPE, SIGXFSZ}) {
    retry_interrupted([&] { return ::sigaction(signal_number, &ignore, nullptr); });
  }
}

void set_close_streams(EndingStep step) { close_streams_step = step; }
void set_finish_console(EndingStep step) { finish_console_step = step; }

bool ending_in_progress() { return ending; }

void note_failure(const Failure& failure) {
  write_diagnostic(failure);
  raise_level(static_cast<int>(failure.level));
}

void normal_end() {
  if (ending) end_process(highest_level);
  begin_ending();
  run_closing_steps();
  end_process(highest_level);
}

void stop_end(std::string_view message) {
  // The run ends without an answer: an error, so that no script reads it as success.
  raise_level(static_cast<int>(LegacyLevel::error));
  if (ending) end_process(highest_level);
  begin_ending();
  write_stop_message(message);
  run_closing_steps();
  end_process(highest_level);
}

void failure_ending(const Failure& failure) {
  if (ending) {
    // Met by a closing step: reported, and the run ends without closing twice.
    note_failure(failure);
    end_process(highest_level);
  }
  begin_ending();
  note_failure(failure);
  run_closing_steps();
  end_process(highest_level);
}

void set_exit_handler(ExitHandler handler) {
  exit_handler = handler;
  ending = false;
  highest_level = 0;
}

}  // namespace runtime
