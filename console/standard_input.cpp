// Standard input at the descriptor level: its own buffer, text mode (CR LF
// is one line end, a lone CR an ordinary character), the end of input, and
// the cutting of the bytes into reply lines.
#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "console/standard_streams.h"
#include "runtime/runtime.h"

namespace console::streams {
namespace {

constexpr char CTRL_Z = 0x1A;
// A descriptor that fails every read would otherwise have the question asked
// for ever.
constexpr int failures_before_giving_up = 100;

struct Input {
  int fd = 0;
  bool decided = false;
  bool terminal = false;
  bool ended = false;  // no further read: the end of input was met and stays met
  bool at_line_start = true;
  int failures_in_row = 0;
  int last_error = 0;
  size_t begin = 0;
  size_t end = 0;
  char bytes[64 * 1024];
};
Input input;

void decide_kind() {
  if (input.decided) return;
  input.decided = true;
  input.terminal = is_terminal(input.fd);
}

enum class Fill { bytes, end, failure };

// Reads more bytes after the `input.end` bytes held (the caller has made
// room). At a console one read returns at most one typed line.
Fill fill() {
  for (;;) {
    ssize_t got = runtime::retry_interrupted(
        [] { return read(input.fd, input.bytes + input.end, sizeof input.bytes - input.end); });
    if (got > 0) {
      input.end += static_cast<size_t>(got);
      input.failures_in_row = 0;
      return Fill::bytes;
    }
    if (got == 0) {
      input.ended = true;
      return Fill::end;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking descriptor handed down by the caller: wait for a line.
      pollfd wanted{input.fd, POLLIN, 0};
      if (runtime::retry_interrupted([&] { return poll(&wanted, 1, -1); }) >= 0) continue;
    }
    input.last_error = errno;
    ++input.failures_in_row;
    return Fill::failure;
  }
}

enum class Take { character, line_end, end, failure };

// The next character of the text-mode stream.
Take take(char& character) {
  if (input.begin == input.end) {
    if (input.ended) return Take::end;
    input.begin = input.end = 0;
    Fill filled = fill();
    if (filled == Fill::end) return Take::end;
    if (filled == Fill::failure) return Take::failure;
  }
  char byte = input.bytes[input.begin];
  // Redirected input stops at a Ctrl+Z wherever it stands; at a console only
  // a line that begins with it is the end of input.
  if (byte == CTRL_Z && (!input.terminal || input.at_line_start)) {
    input.ended = true;
    input.begin = input.end;
    return Take::end;
  }
  if (byte == '\r') {
    if (input.begin + 1 == input.end && !input.ended) {
      // Keep the CR while the next byte is read: only then is it known
      // whether the pair is one line end.
      input.bytes[0] = '\r';
      input.begin = 0;
      input.end = 1;
      Fill filled = fill();
      if (filled == Fill::failure) return Take::failure;
    }
    if (input.begin + 1 < input.end && input.bytes[input.begin + 1] == '\n') {
      input.begin += 2;
      input.at_line_start = true;
      return Take::line_end;
    }
  }
  ++input.begin;
  if (byte == '\n') {
    input.at_line_start = true;
    return Take::line_end;
  }
  input.at_line_start = false;
  character = byte;
  return Take::character;
}

runtime::Outcome end_of_input(bool after_failures) {
  runtime::FailureFacts facts;
  facts.kind = runtime::FailureKind::end_of_input;
  facts.level = runtime::LegacyLevel::serious;
  facts.location = "console reply";
  facts.operation = "read";
  if (after_failures) {
    facts.failed_reads = failures_before_giving_up;
    facts.error_number = input.last_error;
  }
  return runtime::Outcome(std::move(facts));
}

}  // namespace

bool input_is_terminal() {
  decide_kind();
  return input.terminal;
}

LineRead read_line(char* buffer, size_t capacity, size_t& length, runtime::Outcome& failure) {
  decide_kind();
  size_t count = 0;
  bool any_character = false;
  for (;;) {
    char character = 0;
    switch (take(character)) {
      case Take::character:
        any_character = true;
        if (count < capacity) buffer[count++] = character;
        break;
      case Take::line_end:
        length = count;
        return LineRead::line;
      case Take::end:
        if (!any_character) {
          failure = end_of_input(false);
          return LineRead::failed;
        }
        length = count;
        return LineRead::line;
      case Take::failure:
        if (input.failures_in_row >= failures_before_giving_up) {
          failure = end_of_input(true);
          return LineRead::failed;
        }
        length = 0;
        return LineRead::unreadable;
    }
  }
}

void reset_input(int input_fd) {
  input.fd = input_fd;
  input.decided = false;
  input.terminal = false;
  input.ended = false;
  input.at_line_start = true;
  input.failures_in_row = 0;
  input.last_error = 0;
  input.begin = input.end = 0;
}

}  // namespace console::streams
