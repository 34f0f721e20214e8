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

namespace console_test {

struct Ended {
  int status;
};
[[noreturn]] inline void throw_ending(int status) { throw Ended{status}; }

// An unlinked temporary file holding `bytes`, positioned at its start.
inline int temp_file(const std::string& bytes = "") {
  char path[] = "/tmp/qarlent_console_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  unlink(path);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// The whole content of a file, whatever its position.
inline std::string file_content(int fd) {
  std::string content;
  char chunk[4096];
  off_t at = 0;
  for (ssize_t got; (got = pread(fd, chunk, sizeof chunk, at)) > 0; at += got) content.append(chunk, got);
  return content;
}

// Every byte available now on a non-blocking descriptor.
inline std::string drain(int fd) {
  std::string content;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) content.append(chunk, got);
  return content;
}

// Standard error goes to a temporary file while this lives.
class StderrCapture {
 public:
  StderrCapture() : file_(temp_file()), saved_(dup(STDERR_FILENO)) { dup2(file_, STDERR_FILENO); }
  ~StderrCapture() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(file_);
  }
  std::string text() const { return file_content(file_); }

 private:
  int file_;
  int saved_;
};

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
  void SetUp() override { runtime::set_exit_handler(&throw_ending); }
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
    runtime::set_exit_handler(&throw_ending);
    return status;
  }

  int in_ = -1;
  int out_ = -1;
  std::vector<int> opened_;
};

}  // namespace console_test
