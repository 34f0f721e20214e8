// Test support for the endings: runs a piece of code in a child process with
// its standard output and standard error captured at the descriptor level,
// and reports how the child ended.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "runtime/runtime.h"

namespace runtime_test {

struct ChildOutcome {
  bool exited = false;  // false: killed by a signal (or not waited for)
  int status = -1;      // exit status, or the signal number
  std::string out;      // standard output
  std::string err;      // standard error
};

// Reads both pipes to their ends together, so a child that fills one while
// the other is being read cannot block.
inline void drain(int first_fd, std::string& first, int second_fd, std::string& second) {
  pollfd fds[2] = {{first_fd, POLLIN, 0}, {second_fd, POLLIN, 0}};
  std::string* sinks[2] = {&first, &second};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// Runs `body` in a fresh child with the runtime's state cleared (no closing
// steps, no exit handler). Exit status 99 means the body returned.
inline ChildOutcome run_in_child(const std::function<void()>& body) {
  std::fflush(nullptr);  // so that no stdio buffer of the parent is written twice
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    runtime::set_close_streams(nullptr);
    runtime::set_finish_console(nullptr);
    runtime::set_exit_handler(nullptr);
    body();
    ::_exit(99);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ChildOutcome outcome;
  drain(out_pipe[0], outcome.out, err_pipe[0], outcome.err);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int wait_status = 0;
  if (::waitpid(pid, &wait_status, 0) != pid) return outcome;
  if (WIFEXITED(wait_status)) {
    outcome.exited = true;
    outcome.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    outcome.status = WTERMSIG(wait_status);
  }
  return outcome;
}

// Writes `text` to standard output unbuffered: a closing step's trace.
inline void trace(const char* text) {
  const std::string line = std::string(text) + "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace runtime_test
