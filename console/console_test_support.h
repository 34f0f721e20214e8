// Test helpers for the console: temporary files as standard input and
// output, a pseudo-terminal, standard error captured, and endings turned
// into exceptions so that a test sees their exit status.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "runtime/runtime.h"
#include "test_support/test_support.h"

namespace console_test {

using test_support::Ended;
using test_support::file_content;
using test_support::StderrCapture;
using test_support::temp_file;
using test_support::throw_ended;
namespace dialogue_calls = test_support::dialogue_calls;

// Every byte available now on a non-blocking descriptor.
inline std::string drain(int fd) {
  std::string content;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) content.append(chunk, got);
  return content;
}

// A pseudo-terminal whose terminal side passes bytes unchanged (no output
// processing, no echo, no signal keys, CR not turned into LF) and hands over one typed line
// per read. The test types on and reads from the other side.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(terminal_, 0);
    termios mode{};
    tcgetattr(terminal_, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ISIG);
    mode.c_lflag |= ICANON;
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    tcsetattr(terminal_, TCSANOW, &mode);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PseudoTerminal() {
    close(terminal_);
    close(master_);
  }
  int terminal() const { return terminal_; }
  void type(const std::string& keys) const {
    EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // What the program has shown since the last call.
  std::string shown() const { return drain(master_); }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

// Every test starts with fresh console state on its own descriptors, and an
// ending throws Ended instead of leaving the process.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime::set_exit_handler(&throw_ended); }
  void TearDown() override {
    runtime::set_exit_handler(nullptr);
    console::reset_for_testing(STDIN_FILENO, STDOUT_FILENO);
    for (int fd : opened_) close(fd);
  }
  // Standard input holds `input`; standard output is an empty file.
  void use_files(const std::string& input) {
    in_ = keep(temp_file(input));
    out_ = keep(temp_file());
    console::reset_for_testing(in_, out_);
  }
  int keep(int fd) {
    opened_.push_back(fd);
    return fd;
  }
  std::string output() const { return console_test::file_content(out_); }

  // Runs `step`, which must end the run, and returns the exit status
  // (-1 when it returned). The runtime is then ready for another run.
  template <typename Step>
  int ending_status(Step step) {
    int status = -1;
    try {
      step();
    } catch (const Ended& ended) {
      status = ended.status;
    }
    runtime::set_exit_handler(&throw_ended);
    return status;
  }

  int in_ = -1;
  int out_ = -1;
  std::vector<int> opened_;
};

}  // namespace console_test
