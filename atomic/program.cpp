// The batch programs' start: signal dispositions and standard streams.
#include "atomic/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "atomic/atomic.h"
#include "runtime/runtime.h"

namespace atomic {

namespace {

constexpr size_t STDOUT_BUFFER = 64 * 1024;
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void end_by_signal(int signal_number) {
  remove_temporaries();
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  // Held while the handler runs: delivered, with its default action, on return.
  ::raise(signal_number);
}

// The error of the last failed write to standard output, for the message
// at the end (the stream keeps only that one failed).
int standard_output_error = 0;

// The stdio streams' writes: every byte, whatever interrupts them.
ssize_t write_descriptor(void* cookie, const char* data, size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  size_t done = 0;
  while (done < size) {
    const ssize_t put = runtime::retry_interrupted([&] { return ::write(fd, data + done, size - done); });
    if (put < 0 && fd == STDOUT_FILENO) standard_output_error = errno;
    if (put < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(put);
  }
  return static_cast<ssize_t>(done);
}

std::FILE* retrying_stream(int fd, int buffering, size_t size) {
  cookie_io_functions_t calls = {};
  calls.write = write_descriptor;
  std::FILE* stream = ::fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", calls);
  if (stream != nullptr) std::setvbuf(stream, nullptr, buffering, size);
  return stream;
}

}  // namespace

void start_program() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal_number : {SIGPIPE, SIGXFSZ})
    runtime::retry_interrupted([&] { return ::sigaction(signal_number, &ignore, nullptr); });

  struct sigaction ending = {};
  ending.sa_handler = end_by_signal;
  sigemptyset(&ending.sa_mask);
  for (int signal_number : ENDING_SIGNALS) sigaddset(&ending.sa_mask, signal_number);
  for (int signal_number : ENDING_SIGNALS) {
    struct sigaction found = {};
    if (runtime::retry_interrupted([&] { return ::sigaction(signal_number, nullptr, &found); }) != 0) continue;
    if (found.sa_handler == SIG_IGN) continue;  // nohup and background jobs keep theirs
    runtime::retry_interrupted([&] { return ::sigaction(signal_number, &ending, nullptr); });
  }

  // Opened in order, each lands on the lowest closed descriptor: its own.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (runtime::retry_interrupted([fd] { return ::fcntl(fd, F_GETFD); }) >= 0 || errno != EBADF) continue;
    const int placeholder = runtime::retry_interrupted([] { return ::open("/dev/null", O_PATH | O_CLOEXEC); });
    if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
  }

  if (std::FILE* out = retrying_stream(STDOUT_FILENO, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, STDOUT_BUFFER))
    stdout = out;
  if (std::FILE* err = retrying_stream(STDERR_FILENO, _IONBF, 0)) stderr = err;
}

int finish_program(std::string_view program, int status) {
  // A standard error that refused a write lost only its own messages.
  std::fflush(stderr);
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  // A run that failed has said so already; one that thought it went well
  // learns here that its standard output is incomplete.
  if (status == 0) {
    const int error = standard_output_error != 0 ? standard_output_error : EIO;
    std::string line(program);
    line += ": cannot write standard output: ";
    line += std::strerror(error);
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return status > OUTPUT_FAILED ? status : OUTPUT_FAILED;
}

}  // namespace atomic
