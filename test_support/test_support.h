// What the tests and the fuzz targets share: endings observed in the test's
// own process (the exit hook throws), standard error captured at the
// descriptor level, temporary directories that are removed again, and the
// console's and the file streams' calls as the dialogue makes them (a
// failure goes to the ending), data lines and 50-character names. Header
// only; nothing here is a test itself.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/records/records.h"
#include "files/streams/streams.h"
#include "flowtable/flowtable.h"
#include "runtime/runtime.h"

namespace test_support {

// ---------------------------------------------------------------- endings

// An ending of the run, thrown by the exit hook instead of leaving the process.
struct Ended {
  int status;
};
[[noreturn]] inline void throw_ended(int status) { throw Ended{status}; }

// Where scratch files go: memory (/dev/shm) when there is one, else $TMPDIR
// or /tmp.
inline std::string temporary_directory() {
  if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

// An unlinked temporary file holding `bytes`, positioned at its start; -1
// when none can be made.
inline int temp_file(std::string_view bytes = {}) {
  std::string path = temporary_directory() + "/qarlent-test-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return -1;
  ::unlink(path.c_str());
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// The whole content of a file, whatever its position.
inline std::string file_content(int fd) {
  std::string content;
  char chunk[4096];
  off_t at = 0;
  for (ssize_t got; (got = ::pread(fd, chunk, sizeof chunk, at)) > 0; at += got) {
    content.append(chunk, static_cast<size_t>(got));
  }
  return content;
}

// Standard error goes to a temporary file while this lives.
class StderrCapture {
 public:
  StderrCapture() : file_(temp_file()), saved_(::dup(STDERR_FILENO)) { ::dup2(file_, STDERR_FILENO); }
  ~StderrCapture() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string text() const { return file_content(file_); }

 private:
  int file_;
  int saved_;
};

// How an action ended: it returned (ended false, status -1) or the run
// ended with `status`; and what it wrote to standard error meanwhile.
struct Observed {
  bool ended = false;
  int status = -1;
  std::string diagnostic;
};

// Runs `action` with standard error captured and the ending of the run
// thrown as Ended; the runtime is ready for a new run afterwards.
template <typename Action>
Observed observe(Action action) {
  Observed observed;
  {
    const StderrCapture capture;
    runtime::set_exit_handler(throw_ended);
    try {
      action();
    } catch (const Ended& ended) {
      observed.ended = true;
      observed.status = ended.status;
    }
    observed.diagnostic = capture.text();
  }
  runtime::set_exit_handler(throw_ended);
  return observed;
}

// ---------------------------------------------------------------- files

// A fresh directory, removed with everything in it when this goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "qarlent-test") {
    std::string pattern = temporary_directory() + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `bytes` to the file `name` in the directory and returns its path.
  std::string file(const std::string& name, const std::string& bytes) const {
    const std::string path = path_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  const std::string& path() const { return path_; }  // empty when it could not be made

 private:
  std::string path_;
};

// ---------------------------------------------------------------- data lines and names

// A data line of `year`: the year right-aligned in its columns, then for
// each of the twelve months its value right-aligned in the columns of its
// field (a longer one written whole) and its flag (blank past the end of
// `flags`); the months past `values` are blank.
inline std::string record(int year, const std::vector<std::string>& values = {}, const std::string& flags = "") {
  namespace records = files::records;
  char year_text[16];
  std::snprintf(year_text, sizeof year_text, "%*d", records::YEAR_WIDTH, year);
  std::string line = std::string(records::YEAR_COLUMN - 1, ' ') + year_text +
                     std::string(records::FIRST_VALUE_COLUMN - records::YEAR_COLUMN - records::YEAR_WIDTH, ' ');
  for (size_t m = 0; m < flowtable::NMONTHS; ++m) {
    const std::string value = m < values.size() ? values[m] : "";
    const size_t width = records::VALUE_WIDTH;
    line += std::string(value.size() < width ? width - value.size() : 0, ' ') + value;
    line += m < flags.size() ? flags[m] : ' ';
  }
  return line;
}

// A 50-character name variable holding `text`, blank-filled, cut at 50.
inline files::streams::Text50 text50(std::string_view text) {
  files::streams::Text50 name;
  std::memset(name.bytes, ' ', sizeof name.bytes);
  std::memcpy(name.bytes, text.data(), text.size() < sizeof name.bytes ? text.size() : sizeof name.bytes);
  return name;
}

// ---------------------------------------------------------------- the dialogue's calls

// The console's and the streams' calls as the dialogue makes them: a failure
// goes to the ending, which writes its diagnostic, closes and ends the run.
namespace dialogue_calls {

inline void end_on(const runtime::Outcome& outcome) {
  if (!outcome.ok()) runtime::end_run(outcome);
}

inline void write_line(std::string_view text) { end_on(console::write_line(text)); }
inline void write_inner_line(std::string_view line) { end_on(console::write_inner_line(line)); }
inline void write_closing_line(std::string_view line) { end_on(console::write_closing_line(line)); }
inline void write_average_report(int32_t nyears, float average) {
  end_on(console::write_average_report(nyears, average));
}

template <typename Read>
console::Reply reply(Read read) {
  runtime::Outcome failure;
  const console::Reply got = read(failure);
  if (got == console::Reply::failed) runtime::end_run(failure);
  return got;
}
inline console::Reply read_text(files::streams::Text50& variable) {
  return reply([&](runtime::Outcome& failure) { return console::read_text(variable, failure); });
}
inline console::Reply read_character(char& variable) {
  return reply([&](runtime::Outcome& failure) { return console::read_character(variable, failure); });
}
inline console::Reply read_number(float& variable) {
  return reply([&](runtime::Outcome& failure) { return console::read_number(variable, failure); });
}
inline size_t ask_name(std::string_view prompt, char* buffer, size_t capacity) {
  size_t length = 0;
  end_on(console::ask_name(prompt, buffer, capacity, length));
  return length;
}

inline bool exists(const files::streams::Text50& name) {
  bool found = false;
  end_on(files::streams::exists(name, found));
  return found;
}
inline bool read_record(flowtable::RecordBuffer& record) {
  runtime::Outcome failure;
  switch (files::streams::read_record(record, failure)) {
    case files::records::RecordScanner::Step::record:
      return true;
    case files::records::RecordScanner::Step::end:
      return false;
    case files::records::RecordScanner::Step::failure:
      break;
  }
  runtime::end_run(failure);
}
inline void close_data_file() { end_on(files::streams::close_data_file()); }
inline void open_answer_file(const files::streams::Text50& name, files::streams::AskName ask) {
  end_on(files::streams::open_answer_file(name, ask));
}
inline void write_answer_row(const flowtable::YearRow& row) { end_on(files::streams::write_answer_row(row)); }

}  // namespace dialogue_calls

}  // namespace test_support
