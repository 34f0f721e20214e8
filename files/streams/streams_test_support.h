// Test support for the file streams: a fresh working directory per test,
// endings observed in-process (exit status and the exact bytes on standard
// error), and a child process without root's privileges.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "files/streams/streams.h"
#include "runtime/runtime.h"
#include "test_support/test_support.h"

namespace streams_test {

using test_support::observe;
using test_support::throw_ended;
using Outcome = test_support::Observed;
namespace dialogue_calls = test_support::dialogue_calls;

using test_support::text50;

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline int open_descriptor_count() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// "Location: <where> (<word>, level <n>)." as the failure ending writes it.
inline std::string location_line(const std::string& where, int level) {
  const char* word = level == 4 ? "warning" : level == 8 ? "error" : "serious error";
  return "Location: " + where + " (" + word + ", level " + std::to_string(level) + ").\n";
}

// The line of a failed system operation.
inline std::string system_failure(int error_number, const std::string& operation, int stream, const std::string& name) {
  return std::string(std::strerror(error_number)) + ": " + operation + " failed, error number " +
         std::to_string(error_number) + ", stream " + std::to_string(stream) + ": \"" + name + "\".\n";
}

// Each test works in its own empty directory, so that names stay short and
// relative; every stream is closed again at the end.
class StreamsTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qarlent-streams-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
    ::chmod(pattern, 0777);  // a child without privileges works here too
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    runtime::set_exit_handler(throw_ended);
  }

  void TearDown() override {
    observe([] { files::streams::close_streams_at_end(); });
    runtime::set_exit_handler(nullptr);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  std::filesystem::path directory_;
  std::filesystem::path previous_;
};

// Runs `action` in a child process as the user "nobody" (65534) when this
// process is root, so that permission bits are obeyed. The child's ending
// becomes its exit status; `skipped` is set when privileges cannot be dropped.
template <typename Action>
Outcome observe_unprivileged(Action action, bool& skipped) {
  skipped = false;
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    const Outcome outcome = observe(action);
    const ssize_t ignored = ::write(pipe_ends[1], outcome.diagnostic.data(), outcome.diagnostic.size());
    (void)ignored;
    ::_exit(outcome.ended ? outcome.status : 0);
  }
  ::close(pipe_ends[1]);
  Outcome outcome;
  char chunk[4096];
  ssize_t count;
  while ((count = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0) outcome.diagnostic.append(chunk, count);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  skipped = code == 99;
  outcome.ended = code != 0;
  outcome.status = code;
  return outcome;
}

}  // namespace streams_test
