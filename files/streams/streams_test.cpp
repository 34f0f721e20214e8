// The end-of-run closing of both streams, as every ending of the run makes it.
#include <gtest/gtest.h>

#include <string>

#include "files/render/render.h"
#include "files/streams/streams.h"
#include "files/streams/streams_test_support.h"

namespace {

using namespace streams_test;

flowtable::YearRow row_of(int year) {
  flowtable::YearRow row;
  row.year = year;
  for (int month = 0; month < flowtable::NMONTHS; ++month) row.value[month] = 1.5f * static_cast<float>(month);
  row.annual = 99.0f;
  return row;
}

std::string rows_text(int first_year, int count) {
  std::string out;
  for (int year = first_year; year < first_year + count; ++year) {
    char bytes[files::render::ANSWER_ROW_BYTES];
    files::render::format_answer_row(row_of(year), bytes);
    out.append(bytes, sizeof bytes);
  }
  return out;
}

using EndOfRun = StreamsTest;

TEST_F(EndOfRun, EveryEndingWritesOutCutsAndClosesBothStreams) {
  const std::string data = "    1950    1250 \n";
  write_file("data.txt", data);
  const int descriptors = open_descriptor_count();

  // The stop message ending, with a data file open and rows still buffered.
  write_file("answer.txt", std::string(10000, 'o'));
  dialogue_calls::open_answer_file(text50("answer.txt"), nullptr);
  ASSERT_TRUE(files::streams::open_data_file(text50("data.txt")));
  flowtable::RecordBuffer record;
  ASSERT_TRUE(dialogue_calls::read_record(record));
  for (int year = 1950; year < 1953; ++year) dialogue_calls::write_answer_row(row_of(year));
  Outcome outcome = observe([] { runtime::stop_end("ERROR OPENING DATA FILE"); });
  EXPECT_EQ(outcome.status, 8);
  EXPECT_EQ(outcome.diagnostic, "ERROR OPENING DATA FILE\n");
  EXPECT_EQ(read_file("answer.txt"), rows_text(1950, 3));
  EXPECT_EQ(read_file("data.txt"), data);  // a data file is never cut
  EXPECT_EQ(open_descriptor_count(), descriptors);

  // A failure ending before any row: the answer file stays as it was.
  dialogue_calls::open_answer_file(text50("answer.txt"), nullptr);
  ASSERT_TRUE(files::streams::open_data_file(text50("data.txt")));
  ASSERT_TRUE(dialogue_calls::read_record(record));
  outcome = observe([] { dialogue_calls::exists(text50("a//b")); });
  EXPECT_EQ(outcome.status, 8);
  EXPECT_EQ(read_file("answer.txt"), rows_text(1950, 3));
  EXPECT_EQ(open_descriptor_count(), descriptors);

  // The normal end: the streams can be connected again afterwards.
  dialogue_calls::open_answer_file(text50("answer.txt"), nullptr);
  dialogue_calls::write_answer_row(row_of(2000));
  outcome = observe([] { runtime::normal_end(); });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.diagnostic, "");
  EXPECT_EQ(read_file("answer.txt"), rows_text(2000, 1));
  EXPECT_EQ(open_descriptor_count(), descriptors);
}

}  // namespace
