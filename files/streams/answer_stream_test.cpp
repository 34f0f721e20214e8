// Stream 16: the answer file opening (creation, the blank-name prompt, the
// name rule), the first write with its access fallbacks, the write buffer,
// the cut at closing and the failures of each step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "files/render/render.h"
#include "files/streams/streams.h"
#include "files/streams/streams_test_support.h"

namespace {

using namespace streams_test;

constexpr const char* OPENING = "opening of the answer file";
constexpr const char* WRITING = "writing an answer row, stream 16";
constexpr const char* CLOSING = "closing of the answer file, stream 16";

// The location line's text of a system failure: the step, then the file.
std::string at(const std::string& step, const std::string& name) { return step + ", \"" + name + "\""; }

flowtable::YearRow row_of(int index) {
  flowtable::YearRow row;
  row.year = 1900 + index;
  for (int month = 0; month < flowtable::NMONTHS; ++month) {
    row.value[month] = static_cast<float>(index * 10 + month) / 4.0f;
    row.flag[month] = month == 3 ? '#' : ' ';
  }
  row.annual = static_cast<float>(index);
  return row;
}

// The first `count` rows as the stream must write them.
std::string rows_text(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    char bytes[files::render::ANSWER_ROW_BYTES];
    files::render::format_answer_row(row_of(i), bytes);
    out.append(bytes, sizeof bytes);
  }
  return out;
}

void write_rows(int count) {
  for (int i = 1; i <= count; ++i) dialogue_calls::write_answer_row(row_of(i));
}

mode_t permission_bits(const std::string& path) {
  struct stat attributes;
  return ::stat(path.c_str(), &attributes) == 0 ? (attributes.st_mode & 07777) : 0;
}

files::streams::AskName unused_ask = [](std::string_view, char*, size_t, size_t& length) -> runtime::Outcome {
  ADD_FAILURE() << "no prompt expected";
  length = 0;
  return {};
};

using AnswerStream = StreamsTest;

TEST_F(AnswerStream, AbsentFileIsCreatedEmptyAtTheOpeningWithMode0664UnderTheMask) {
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    const mode_t previous = ::umask(mask);
    const std::string name = "new" + std::to_string(mask) + ".txt";
    const Outcome outcome = observe([&] { dialogue_calls::open_answer_file(text50(name), unused_ask); });
    ::umask(previous);
    EXPECT_FALSE(outcome.ended);
    ASSERT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
    EXPECT_EQ(permission_bits(name), 0664 & ~mask) << name;
    files::streams::close_streams_at_end();
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
  }
}

TEST_F(AnswerStream, ExistingFileWithoutRowsIsLeftByteForByte) {
  std::string old_content(10000, 'x');
  old_content[5000] = '\r';
  write_file("old.txt", old_content);
  ::chmod("old.txt", 0640);
  const int descriptors = open_descriptor_count();
  dialogue_calls::open_answer_file(text50("old.txt"), unused_ask);
  EXPECT_EQ(open_descriptor_count(), descriptors);  // connected, not opened
  files::streams::close_streams_at_end();
  EXPECT_EQ(read_file("old.txt"), old_content);
  EXPECT_EQ(permission_bits("old.txt"), 0640u);
}

TEST_F(AnswerStream, FileHoldsExactlyTheRowsWrittenWhateverItHeldBefore) {
  for (const size_t old_size : {size_t{0}, size_t{10}, size_t{348}, size_t{10000}}) {
    write_file("answer.txt", std::string(old_size, 'o'));
    dialogue_calls::open_answer_file(text50("answer.txt"), unused_ask);
    write_rows(3);
    files::streams::close_streams_at_end();
    EXPECT_EQ(read_file("answer.txt"), rows_text(3)) << "old size " << old_size;
  }
}

TEST_F(AnswerStream, RowsGoToTheFileInFullBuffersOf8192Bytes) {
  write_file("answer.txt", std::string(10000, 'o'));
  dialogue_calls::open_answer_file(text50("answer.txt"), unused_ask);
  write_rows(70);  // 8120 bytes: all still in the buffer
  EXPECT_EQ(read_file("answer.txt"), std::string(10000, 'o'));
  dialogue_calls::write_answer_row(row_of(71));  // 8236 bytes: the first 8192 go out
  EXPECT_EQ(read_file("answer.txt"), rows_text(71).substr(0, 8192) + std::string(10000 - 8192, 'o'));
  files::streams::close_streams_at_end();
  EXPECT_EQ(read_file("answer.txt"), rows_text(71));
}

TEST_F(AnswerStream, DeviceFullFailsWhenTheRowsAreWrittenOut) {
  // At the end of the run: noted by the closing, which goes on.
  dialogue_calls::open_answer_file(text50("/dev/full"), unused_ask);
  write_rows(3);
  Outcome outcome = observe([] { runtime::normal_end(); });
  EXPECT_EQ(outcome.status, 12);
  EXPECT_EQ(outcome.diagnostic,
            system_failure(ENOSPC, "write", 16, "/dev/full") + location_line(at(CLOSING, "/dev/full"), 12));

  // When the buffer fills: the run ends there, and its closing does not try
  // the same bytes again.
  dialogue_calls::open_answer_file(text50("/dev/full"), unused_ask);
  outcome = observe([] { write_rows(71); });
  EXPECT_EQ(outcome.status, 12);
  EXPECT_EQ(outcome.diagnostic,
            system_failure(ENOSPC, "write", 16, "/dev/full") + location_line(at(WRITING, "/dev/full"), 12));
}

TEST_F(AnswerStream, FileMarkedReadOnlyIsOpenedReadOnlyAndFailsAtTheWriteOut) {
  write_file("locked.txt", "old content\r\n");
  ::chmod("locked.txt", 0444);
  dialogue_calls::open_answer_file(text50("locked.txt"), unused_ask);
  write_rows(3);
  const Outcome outcome = observe([] { runtime::normal_end(); });
  EXPECT_EQ(outcome.status, 12);
  EXPECT_EQ(outcome.diagnostic,
            system_failure(EBADF, "write", 16, "locked.txt") + location_line(at(CLOSING, "locked.txt"), 12));
  EXPECT_EQ(read_file("locked.txt"), "old content\r\n");
}

// Files owned by root that the user "nobody" may only partly use: the
// access asked for falls back from read and write to read only to write only.
TEST_F(AnswerStream, AccessFallsBackWhenRefused) {
  const struct {
    mode_t mode;
    int status;
    std::string diagnostic;
    std::string content;
  } cases[] = {
      // Read only: the rows cannot go out, for the reason the read-write open was refused.
      {0644, 12, system_failure(EACCES, "open", 16, "shared.txt") + location_line(at(CLOSING, "shared.txt"), 12),
       "old content"},
      {0622, 0, "", rows_text(3)},  // write only: written and cut
      {0600, 12, system_failure(EACCES, "open", 16, "shared.txt") + location_line(at(WRITING, "shared.txt"), 12),
       "old content"},
  };
  for (const auto& c : cases) {
    write_file("shared.txt", "old content");
    ::chmod("shared.txt", c.mode);
    bool skipped = false;
    const Outcome outcome = observe_unprivileged(
        [] {
          dialogue_calls::open_answer_file(text50("shared.txt"), unused_ask);
          write_rows(3);
          runtime::normal_end();
        },
        skipped);
    if (skipped) GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(outcome.status, c.status) << std::oct << c.mode;
    EXPECT_EQ(outcome.diagnostic, c.diagnostic) << std::oct << c.mode;
    EXPECT_EQ(read_file("shared.txt"), c.content) << std::oct << c.mode;
  }
}

TEST_F(AnswerStream, DirectoryFailsAtTheFirstRow) {
  std::filesystem::create_directory("dir");
  dialogue_calls::open_answer_file(text50("dir"), unused_ask);
  const Outcome outcome = observe([] { write_rows(1); });
  EXPECT_EQ(outcome.status, 8);
  EXPECT_EQ(outcome.diagnostic, "A read or write cannot be done on a directory, stream 16: \"dir\".\n" +
                                    location_line(at(WRITING, "dir"), 8));
}

TEST_F(AnswerStream, OpeningFailures) {
  std::filesystem::create_directory("dir");
  const struct {
    std::string name;
    int status;
    std::string first_line;
    std::string shown;  // the name as the location line shows it
  } cases[] = {
      {"a//b", 8, "Invalid file name given to an opening, stream 16: \"a//b\".\n", ""},
      {"dir /x", 8, "Invalid file name given to an opening, stream 16: \"dir /x\".\n", ""},
      {"dir/", 12, system_failure(EISDIR, "create", 16, "dir/"), "dir/"},
      {"nodir/answer.txt", 12, system_failure(ENOENT, "create", 16, "nodir/answer.txt"), "nodir/answer.txt"},
      // Never cut short at the NUL, which would create "ab"; shown escaped where the run ends.
      {std::string("ab\0c", 4), 12, system_failure(EINVAL, "create", 16, std::string("ab\0c", 4)), "ab\\x00c"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = observe([&] { dialogue_calls::open_answer_file(text50(c.name), unused_ask); });
    EXPECT_EQ(outcome.status, c.status) << c.name;
    // A failed creation names the file after the step; a refused name is in the first line.
    const std::string where = c.status == 8 ? OPENING : at(std::string(OPENING) + ", stream 16", c.shown);
    EXPECT_EQ(outcome.diagnostic, c.first_line + location_line(where, c.status)) << c.name;
  }
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(".")) entries.push_back(entry.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"dir"});  // nothing created
}

// The fake console: hands out the replies in order and records each prompt.
std::vector<std::string> REPLIES;
std::vector<std::string> PROMPTS;
std::vector<size_t> CAPACITIES;

runtime::Outcome fake_ask(std::string_view prompt, char* buffer, size_t capacity, size_t& length) {
  PROMPTS.emplace_back(prompt);
  CAPACITIES.push_back(capacity);
  const std::string reply = REPLIES.at(PROMPTS.size() - 1);
  reply.copy(buffer, capacity);
  length = std::min(reply.size(), capacity);
  return {};
}

TEST_F(AnswerStream, BlankNameIsAskedForUntilAUsableNameComes) {
  REPLIES = {"", "   ", "a//b", "x /y", "  answer.txt  "};
  PROMPTS.clear();
  CAPACITIES.clear();
  const Outcome outcome = observe([] { dialogue_calls::open_answer_file(text50(""), fake_ask); });
  EXPECT_FALSE(outcome.ended);
  EXPECT_EQ(PROMPTS, std::vector<std::string>(5, "Please enter file name\n UNIT 16:"));
  EXPECT_EQ(CAPACITIES, std::vector<size_t>(5, 255));
  EXPECT_TRUE(std::filesystem::exists("  answer.txt"));
  files::streams::close_streams_at_end();

  // The reply is not cut to 50 characters.
  const std::string long_name(200, 'n');
  REPLIES = {long_name};
  PROMPTS.clear();
  dialogue_calls::open_answer_file(text50(""), fake_ask);
  EXPECT_TRUE(std::filesystem::exists(long_name));
}

}  // namespace
