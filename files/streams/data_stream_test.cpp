// Stream 15: the existence check, the opening's lookup, reading records on
// real files, and every way the first read or a data line ends the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "files/streams/streams.h"
#include "files/streams/streams_test_support.h"

namespace {

using namespace streams_test;

// The tests compare whole diagnostics, so this text must stay identical to the location constant
// that start_reading passes on.
constexpr const char* READING = "reading a monthly flow record, stream 15";
// Being a std::string, it lets READING, a plain pointer, be joined with +. Two literals or
// pointers could not be, hence the std::string(READING) where another file name follows.
const std::string DATA_TXT = ", \"data.txt\"";  // the file, after the step, in the location line

// A data line: the year in columns 5-8, then the twelve 7-column values,
// each followed by its flag.
std::string data_line(const std::string& year, const std::string& january, char flag = ' ') {
  // The year must come as exactly 4 characters and January as exactly 7, or later columns shift.
  // The blank fills column 9, January takes columns 10-16 and its flag column 17. Eleven groups of
  // 8 follow, so the line is 17 + 88 = 105 characters long.
  std::string line = "    " + year + " " + january + flag;
  for (int month = 2; month <= 12; ++month) line += "   -300 ";
  return line;
}

// Comparing bit patterns demands the exact float, and tells 0.0 from -0.0, which == would not.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

class DataStream : public StreamsTest {
 protected:
  void SetUp() override {
    StreamsTest::SetUp();
    // The two lines end differently, LF and CR LF, and both must read as records. They also cover
    // both number forms: 1250 without a point is read as 12.50, while -0.25 keeps its own point.
    write_file("data.txt", data_line("1950", "   1250", '#') + "\n" + data_line("1951", "  -0.25") + "\r\n");
    std::filesystem::create_directory("dir");
    write_file("f*?", "");
  }
};

TEST_F(DataStream, ExistenceCheckFindsFilesAndDirectoriesOnly) {
  // The texts with a NUL need the explicit length, since a std::string built from the bare literal
  // would stop at that byte.
  const struct {
    std::string text;
    bool exists;
  } cases[] = {
      {"data.txt", true},
      {"dir", true},
      {"dir/", true},         // the attributes of a directory are found with a final separator too
      {"  data.txt", false},  // leading blanks belong to the name
      {"data.txt   ", true},
      {"f*?", true},  // no wildcards here: ordinary name characters
      {"missing.txt", false},
      {"data.txt/x", false},  // not a directory
      {"", false},
      {std::string("data.txt\0", 9), false},  // cut at the NUL it would name data.txt
      {std::string("data.txt\0x", 10), false},
  };
  for (const auto& c : cases) {
    bool found = false;
    // A blank name, or one with a NUL, is simply not found. Only a name breaking the separator
    // rule ends the run here.
    const Outcome outcome = observe([&] { found = dialogue_calls::exists(text50(c.text)); });
    EXPECT_FALSE(outcome.ended) << c.text;
    EXPECT_EQ(found, c.exists) << "\"" << c.text << "\"";
  }
}

TEST_F(DataStream, ExistenceCheckOfARejectedNameEndsTheRun) {
  // One text for each way to break the rule: a separator before a slash (twice, with slash and
  // with backslash), a blank before a separator, and a separator in position 50, the last of the
  // text.
  for (const std::string& text :
       {std::string("a//b"), std::string("data.txt\\/x"), std::string("dir /x"), std::string(49, 'd') + "/"}) {
    const Outcome outcome = observe([&] { dialogue_calls::exists(text50(text)); });
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 8);
    EXPECT_EQ(outcome.diagnostic, "Invalid file name given to the existence check: \"" + text + "\".\n" +
                                      location_line("existence check of a data file", 8));
  }
}

TEST_F(DataStream, OpeningLooksUpADirectoryEntry) {
  const struct {
    std::string text;
    // Unlike the existence check, the opening answers false for a rejected name such as a//b
    // instead of ending the run. It also refuses dir/, because look_up takes a final slash only
    // when the name is the root alone.
    bool opened;
  } cases[] = {
      {"data.txt", true}, {"dir", true},   {"/", true}, {"dir/", false},
      {"missing", false}, {"a//b", false}, {"", false}, {std::string("data.txt\0", 9), false},
      {"f*?", true},
  };
  for (const auto& c : cases) {
    bool opened = false;
    const Outcome outcome = observe([&] { opened = files::streams::open_data_file(text50(c.text)); });
    EXPECT_FALSE(outcome.ended) << c.text;
    EXPECT_EQ(opened, c.opened) << "\"" << c.text << "\"";
    // Closing is harmless after a refused opening too: with no descriptor held, close_stream only
    // resets the stream's state.
    dialogue_calls::close_data_file();
  }
}

TEST_F(DataStream, ReadsEveryRecordThenTheEndAndAgainFromTheFirstLine) {
  // Opening takes no descriptor, the first read does. Equal counts after each pass show that the
  // closing gave it back.
  const int descriptors = open_descriptor_count();
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(files::streams::open_data_file(text50("data.txt")));
    flowtable::RecordBuffer record;
    ASSERT_TRUE(dialogue_calls::read_record(record));
    EXPECT_EQ(record.year, 1950);
    EXPECT_EQ(bits(record.value[0]), bits(12.5f));
    EXPECT_EQ(record.flag[0], '#');
    // December is written as -300, which the two implied decimals make -3.00.
    EXPECT_EQ(bits(record.value[11]), bits(-3.0f));

    ASSERT_TRUE(dialogue_calls::read_record(record));
    EXPECT_EQ(record.year, 1951);
    EXPECT_EQ(bits(record.value[0]), bits(-0.25f));

    EXPECT_FALSE(dialogue_calls::read_record(record));
    EXPECT_EQ(record.year, 1951);  // the end leaves the buffer as it was
    // Reading on after the end must give the end again, not a failure.
    EXPECT_FALSE(dialogue_calls::read_record(record));
    dialogue_calls::close_data_file();
    EXPECT_EQ(open_descriptor_count(), descriptors);
  }
}

TEST_F(DataStream, ReadOnlyDataFileIsReadNormally) {
  ::chmod("data.txt", 0444);
  ASSERT_TRUE(files::streams::open_data_file(text50("data.txt")));
  flowtable::RecordBuffer record;
  const Outcome outcome = observe([&] { EXPECT_TRUE(dialogue_calls::read_record(record)); });
  EXPECT_FALSE(outcome.ended);
  EXPECT_EQ(record.year, 1950);
}

TEST_F(DataStream, DirectoryFailsAtTheFirstRead) {
  // The opening accepts a directory and only remembers that it is one. start_reading then fails
  // before calling open, at level error, hence status 8 and not the 12 of a failed system call.
  ASSERT_TRUE(files::streams::open_data_file(text50("dir")));
  flowtable::RecordBuffer record;
  const Outcome outcome = observe([&] { dialogue_calls::read_record(record); });
  EXPECT_EQ(outcome.status, 8);
  EXPECT_EQ(outcome.diagnostic, "A read or write cannot be done on a directory, stream 15: \"dir\".\n" +
                                    location_line(std::string(READING) + ", \"dir\"", 8));
}

TEST_F(DataStream, FileRemovedAfterTheOpeningFailsToOpenAndIsNotCreated) {
  // The lookup succeeds here, so the removal falls between the two stages of the opening. The
  // later open has no O_CREAT and fails with ENOENT.
  ASSERT_TRUE(files::streams::open_data_file(text50("data.txt")));
  std::filesystem::remove("data.txt");
  flowtable::RecordBuffer record;
  const Outcome outcome = observe([&] { dialogue_calls::read_record(record); });
  EXPECT_EQ(outcome.status, 12);
  EXPECT_EQ(outcome.diagnostic, system_failure(ENOENT, "open", 15, "data.txt") + location_line(READING + DATA_TXT, 12));
  EXPECT_FALSE(std::filesystem::exists("data.txt"));
}

TEST_F(DataStream, FileReplacedByADirectoryFailsToRead) {
  ASSERT_TRUE(files::streams::open_data_file(text50("data.txt")));
  std::filesystem::remove("data.txt");
  // The stream still holds the lookup's answer that this is no directory, so the directory
  // diagnostic is not given. Opening a directory read only succeeds, and the failure comes from
  // read, as EISDIR with status 12.
  std::filesystem::create_directory("data.txt");
  flowtable::RecordBuffer record;
  const Outcome outcome = observe([&] { dialogue_calls::read_record(record); });
  EXPECT_EQ(outcome.status, 12);
  EXPECT_EQ(outcome.diagnostic, system_failure(EISDIR, "read", 15, "data.txt") + location_line(READING + DATA_TXT, 12));
}

TEST_F(DataStream, FileWithoutReadPermissionFailsToOpen) {
  // Mode 0200 leaves the owner write permission only. The lookup uses stat, which needs no read
  // permission on the file itself, so the refusal appears at the first read.
  write_file("secret.txt", data_line("1950", "   1250"));
  ::chmod("secret.txt", 0200);
  bool skipped = false;
  // Root passes over permission bits, so the body has to run without those privileges, and the
  // test is skipped where they cannot be dropped.
  const Outcome outcome = observe_unprivileged(
      [] {
        if (!files::streams::open_data_file(text50("secret.txt"))) return;
        flowtable::RecordBuffer record;
        dialogue_calls::read_record(record);
      },
      skipped);
  if (skipped) GTEST_SKIP() << "cannot drop root privileges here";
  EXPECT_EQ(outcome.status, 12);
  EXPECT_EQ(outcome.diagnostic, system_failure(EACCES, "open", 15, "secret.txt") +
                                    location_line(std::string(READING) + ", \"secret.txt\"", 12));
}

struct UnreadableCase {
  const char* label;
  std::string line;
  int status;
  std::string lines;  // the diagnostic before its location line
  std::string field;  // where on line 2 the location line puts it
};

// WithParamInterface adds the parameter to an existing fixture. TestWithParam would bring in
// testing::Test a second time.
class UnreadableLine : public DataStream, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableLine, EndsTheRunWithItsDiagnosticAndClosesTheFile) {
  const UnreadableCase& c = GetParam();
  write_file("bad.txt", data_line("1950", "   1250") + "\n" + c.line + "\n");
  const int descriptors = open_descriptor_count();
  ASSERT_TRUE(files::streams::open_data_file(text50("bad.txt")));
  flowtable::RecordBuffer record;
  ASSERT_TRUE(dialogue_calls::read_record(record));
  const Outcome outcome = observe([&] { dialogue_calls::read_record(record); });
  EXPECT_EQ(outcome.status, c.status);
  // Failures of a line are located by file, line and column, without the READING step used when
  // the file cannot be opened or read.
  EXPECT_EQ(outcome.diagnostic, c.lines + location_line("\"bad.txt\", line 2, " + c.field, c.status));
  EXPECT_EQ(open_descriptor_count(), descriptors);  // the ending closed stream 15
}

const std::string LONG_COMMA_LINE = data_line("1950", "  12,50") + std::string(15, 'z');

// A bad character gives status 4 and its own column, with the mark set under it after column - 1
// blanks. A number out of range gives status 8 and the first column of its field: 1.0E+39 exceeds
// the largest float, about 3.4E+38. In the short line the field is shown filled with blanks to its
// 7 columns.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableLine,
    testing::Values(UnreadableCase{"comma_in_a_long_line", LONG_COMMA_LINE, 4,
                                   "Invalid character ',' in a numeric field of a data line, stream 15.\n"
                                   "The character is at position 14 of the data line:\n" +
                                       LONG_COMMA_LINE + "\n" + std::string(13, ' ') + "?\n",
                                   "column 14, the January value"},
                    UnreadableCase{"tab_in_the_year", "    19\t0", 4,
                                   "Invalid character 0x09 in a numeric field of a data line, stream 15.\n"
                                   "The character is at position 7 of the data line:\n"
                                   "    19\t0\n"
                                   "      ?\n",
                                   "column 7, the year"},
                    UnreadableCase{"byte_above_0x7E", "    1950   1\xE9", 4,
                                   "Invalid character 0xE9 in a numeric field of a data line, stream 15.\n"
                                   "The character is at position 13 of the data line:\n"
                                   "    1950   1\xE9\n" +
                                       std::string(12, ' ') + "?\n",
                                   "column 13, the January value"},
                    UnreadableCase{"out_of_range", data_line("1950", "1.0E+39"), 8,
                                   "Number out of range for single precision in a data line: \"1.0E+39\", stream 15.\n",
                                   "column 10, the January value"},
                    UnreadableCase{"out_of_range_in_a_short_line", "    1950 1E99", 8,
                                   "Number out of range for single precision in a data line: \"1E99   \", stream 15.\n",
                                   "column 10, the January value"}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.label); });

}  // namespace
