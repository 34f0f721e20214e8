// Cutting a data file into lines: line ends, the lone CR, the last line,
// lines longer than the buffer, files that arrive a few bytes at a time, and
// a failed read. Each input is checked against a plain model of the rules.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/records/line_cut_model_test_support.h"
#include "files/records/records.h"

namespace files::records {
namespace {

struct Line {
  std::string kept;
  uint64_t length = 0;
  bool lone_cr = false;
  uint64_t skipped = 0;
  uint64_t skipped_pieces = 0;
  bool skipped_to_end = false;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << "{kept " << line.kept.size() << " bytes \"" << line.kept.substr(0, 20) << "\", length " << line.length
             << (line.lone_cr ? ", lone CR" : "") << ", skipped " << line.skipped << " (" << line.skipped_pieces
             << " pieces" << (line.skipped_to_end ? ", to the end" : "") << ")}";
}

// The line rules read plainly, as the reader reports them: the first
// max_kept bytes of each line and its whole length.
std::vector<Line> model(const std::string& data) {
  std::vector<Line> lines;
  for (const ModelLine& cut : cut_lines(data)) {
    Line line;
    line.kept = cut.bytes.substr(0, LineReader::max_kept);
    line.length = cut.bytes.size();
    line.lone_cr = cut.lone_cr;
    line.skipped = cut.skipped;
    line.skipped_pieces = cut.skipped_pieces;
    line.skipped_to_end = cut.skipped_to_end;
    lines.push_back(line);
  }
  return lines;
}

// Reads every line from `fd` until the end; a failed read fails the test.
std::vector<Line> read_all(int fd) {
  auto reader = std::make_unique<LineReader>();
  reader->attach(fd);
  std::vector<Line> lines;
  DataLine line;
  for (;;) {
    const LineReader::Next next = reader->next(line);
    if (next == LineReader::Next::end) break;
    EXPECT_EQ(next, LineReader::Next::line) << "error " << reader->error_number();
    if (next != LineReader::Next::line) break;
    lines.push_back({std::string(line.text, line.kept), line.length, line.lone_cr, line.skipped, line.skipped_pieces,
                     line.skipped_to_end});
  }
  EXPECT_EQ(reader->next(line), LineReader::Next::end);  // the end stays the end
  return lines;
}

std::vector<Line> read_through_file(const std::string& data) {
  char path[] = "/tmp/line_reader_test_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  unlink(path);
  EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  lseek(fd, 0, SEEK_SET);
  std::vector<Line> lines = read_all(fd);
  close(fd);
  return lines;
}

// Through a pipe, written in pieces of 1 to `max_piece` bytes, so that reads
// return a few bytes at a time and a line arrives in parts.
std::vector<Line> read_through_pipe(const std::string& data, size_t max_piece, unsigned seed) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&data, max_piece, seed, out = fds[1]] {
    std::mt19937 random(seed);
    for (size_t at = 0; at < data.size();) {
      const size_t piece = std::min<size_t>(1 + random() % max_piece, data.size() - at);
      if (write(out, data.data() + at, piece) != static_cast<ssize_t>(piece)) break;
      at += piece;
    }
    close(out);
  });
  std::vector<Line> lines = read_all(fds[0]);
  writer.join();
  close(fds[0]);
  return lines;
}

void expect_lines(const std::string& data, const std::vector<Line>& expected) {
  EXPECT_EQ(model(data), expected) << "the model itself";
  EXPECT_EQ(read_through_file(data), expected);
  EXPECT_EQ(read_through_pipe(data, 3, 1), expected);
}

TEST(LineReader, LineEnds) {
  expect_lines("A\r\nB\nC", {{"A", 1}, {"B", 1}, {"C", 1}});  // the last line needs no end
  expect_lines("", {});
  expect_lines("\n\n", {{"", 0}, {"", 0}});
  expect_lines("\r\n", {{"", 0}});
  expect_lines("\x1A", {{"\x1A", 1}});  // an ordinary byte
  expect_lines(std::string("a\0\x1A\tb\n", 6), {{std::string("a\0\x1A\tb", 5), 5}});
}

TEST(LineReader, LoneCrSkipsTheRestOfThePhysicalLine) {
  expect_lines("A\rB\nC\n", {{"A", 1, true, 2, 1}, {"C", 1}});
  expect_lines("A\r\rB\n", {{"A", 1, true, 3, 1}});
  expect_lines("A\n\rB\nC", {{"A", 1}, {"", 0, true, 2, 1}, {"C", 1}});
  expect_lines("A\r", {{"A", 1, true, 0, 0, true}});
  expect_lines("A\rBBB", {{"A", 1, true, 3, 1, true}});
  // The skipped pieces with text: the records a CR-only file never gives.
  expect_lines("A\rB \r  \rC\r", {{"A", 1, true, 8, 2, true}});
}

TEST(LineReader, LinesLongerThanTheBufferKeepTheirStart) {
  std::string huge(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < huge.size(); ++i) huge[i] = static_cast<char>('a' + i % 23);
  const std::string data = huge + "\nZ\n" + huge + "\r" + huge + "\nY";
  const std::vector<Line> expected = {
      {huge.substr(0, LineReader::max_kept), huge.size()},
      {"Z", 1},
      {huge.substr(0, LineReader::max_kept), huge.size(), true, huge.size() + 1, 1},
      {"Y", 1},
  };
  EXPECT_EQ(model(data), expected);
  EXPECT_EQ(read_through_file(data), expected);
  EXPECT_EQ(read_through_pipe(data, 70000, 2), expected);
}

// A CR in the last byte of a full buffer, its LF in the next read; and a
// line that begins in one buffer and ends in the next.
TEST(LineReader, LineEndsAcrossBufferBoundaries) {
  for (size_t before : {LineReader::buffer_size - 1, LineReader::buffer_size - 2, LineReader::buffer_size}) {
    const std::string data = std::string(before, 'x') + "\r\nnext line\r\n";
    EXPECT_EQ(read_through_file(data), model(data)) << before;
  }
  std::string lines;
  while (lines.size() < 3 * LineReader::buffer_size)
    lines += "    1950   12.34   56.78 " + std::to_string(lines.size()) + "\r\n";
  EXPECT_EQ(read_through_file(lines), model(lines));
}

// Random bytes rich in line ends, of every line length up to beyond the
// buffer, through a file and through a pipe in random pieces.
TEST(LineReader, AgreesWithTheModelOnRandomInput) {
  std::mt19937 random(7);
  std::string data;
  while (data.size() < 4 * LineReader::buffer_size) {
    const unsigned kind = random() % 100;
    const size_t length = kind < 90   ? random() % 130
                          : kind < 99 ? random() % 9000
                                      : LineReader::buffer_size + random() % 5000;
    for (size_t i = 0; i < length; ++i) {
      const unsigned byte = random() % 64;
      data += byte == 0 ? '\r' : byte == 1 ? '\n' : static_cast<char>(' ' + byte);
    }
    const char* ends[] = {"\n", "\r\n", "\r", "\r\r\n", "\n\r"};
    data += ends[random() % 5];
  }
  const std::vector<Line> expected = model(data);
  EXPECT_EQ(read_through_file(data), expected);
  EXPECT_EQ(read_through_pipe(data, 5000, 3), expected);
  EXPECT_EQ(read_through_pipe(data.substr(0, 100000), 2, 4), model(data.substr(0, 100000)));
}

// Runs of lines of one length, as in a data file, the way the reader takes
// them fastest, with a CR, an LF, a tab or a NUL now and then anywhere in a
// line: every length from short to beyond 128, CR LF and LF ends.
TEST(LineReader, RunsOfEqualLinesWithStrayControlBytes) {
  std::mt19937 random(11);
  std::string data;
  for (size_t length = 1; length <= 140; ++length) {
    const std::string end = length % 2 ? "\r\n" : "\n";
    for (int n = 0; n < 40; ++n) {
      std::string line(length, 'x');
      for (size_t i = 0; i < length; ++i) line[i] = static_cast<char>('0' + random() % 40);
      if (random() % 4 == 0) {
        const char strays[] = {'\r', '\n', '\t', '\0', '\x0B', '\x0E'};
        line[random() % length] = strays[random() % 6];
      }
      data += line + end;
    }
  }
  const std::vector<Line> expected = model(data);
  EXPECT_EQ(read_through_file(data), expected);
  EXPECT_EQ(read_through_pipe(data, 20000, 5), expected);
}

TEST(LineReader, FailedReadReportsItsErrorNumber) {
  const int directory = open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  auto reader = std::make_unique<LineReader>();
  reader->attach(directory);
  DataLine line;
  EXPECT_EQ(reader->next(line), LineReader::Next::error);
  EXPECT_EQ(reader->error_number(), EISDIR);
  close(directory);
}

void ignore_signal(int) {}

// A signal that interrupts a waiting read does not end the file.
TEST(LineReader, InterruptedReadIsRepeated) {
  struct sigaction action = {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: the read returns EINTR
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pthread_t reader_thread = pthread_self();
  std::thread writer([reader_thread, out = fds[1]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(reader_thread, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(out, "A\nB", 3), 3);
    close(out);
  });
  const std::vector<Line> lines = read_all(fds[0]);
  writer.join();
  close(fds[0]);
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(lines, (std::vector<Line>{{"A", 1}, {"B", 1}}));
}

}  // namespace
}  // namespace files::records
