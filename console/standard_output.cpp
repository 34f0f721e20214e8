// Standard output at the descriptor level: its kind, its buffer (none on an
// interactive console, an 8192-byte block otherwise), text mode, and the
// serious error of a failed write.
#include <cerrno>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "console/standard_streams.h"
#include "runtime/runtime.h"

namespace console::streams {
namespace {

constexpr size_t block_size = 8192;
// On a console one line write (8192 characters, an LF before and after it)
// must fit whole, every LF doubled by text mode.
constexpr size_t staging_size = 2 * (block_size + 2);

struct Output {
  int fd = 1;
  bool decided = false;
  bool terminal = false;
  bool broken = false;  // a write failed: the rest of the run's output is dropped
  size_t used = 0;
  char bytes[staging_size];
};
Output output;

void decide_kind() {
  if (output.decided) return;
  output.decided = true;
  output.terminal = is_terminal(output.fd);
  // A closed pipe or a full file must show as a failed write with its
  // diagnostic, not as a silent death by signal.
  runtime::ignore_write_signals();
}

runtime::Outcome write_failure(int error_number) {
  output.broken = true;
  output.used = 0;
  runtime::FailureFacts facts;
  facts.kind = runtime::FailureKind::console_output;
  facts.level = runtime::LegacyLevel::serious;
  facts.location = "console output";
  facts.operation = "write";
  facts.error_number = error_number;
  return runtime::Outcome(std::move(facts));
}

runtime::Outcome put(char byte) {
  size_t capacity = output.terminal ? staging_size : block_size;
  if (output.used == capacity) {
    runtime::Outcome written = write_out();
    if (!written.ok()) return written;
  }
  if (!output.broken) output.bytes[output.used++] = byte;
  return {};
}

}  // namespace

bool is_terminal(int fd) {
  termios mode;
  return runtime::retry_interrupted([&] { return tcgetattr(fd, &mode); }) == 0;
}

bool output_is_terminal() {
  decide_kind();
  return output.terminal;
}

runtime::Outcome write_text(const char* bytes, size_t length) {
  decide_kind();
  for (size_t i = 0; i < length && !output.broken; ++i) {
    if (bytes[i] == '\n') {
      runtime::Outcome put_cr = put('\r');
      if (!put_cr.ok()) return put_cr;
    }
    runtime::Outcome put_byte = put(bytes[i]);
    if (!put_byte.ok()) return put_byte;
  }
  if (output.terminal) return write_out();
  return {};
}

runtime::Outcome write_out() {
  size_t done = 0;
  while (done < output.used && !output.broken) {
    ssize_t written =
        runtime::retry_interrupted([&] { return write(output.fd, output.bytes + done, output.used - done); });
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor handed down by the caller: wait, do not fail.
      pollfd wanted{output.fd, POLLOUT, 0};
      if (runtime::retry_interrupted([&] { return poll(&wanted, 1, -1); }) < 0) return write_failure(errno);
    } else {
      return write_failure(written < 0 ? errno : EIO);
    }
  }
  output.used = 0;
  return {};
}

void reset_output(int output_fd) {
  output.fd = output_fd;
  output.decided = false;
  output.terminal = false;
  output.broken = false;
  output.used = 0;
}

}  // namespace console::streams
