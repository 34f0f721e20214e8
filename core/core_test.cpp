// The combination run from code, with no console: rows, report figures and
// each input's reading in the run's result, and failures as values while
// the process goes on.
#include "core/core.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/render/render.h"
#include "test_support/test_support.h"

namespace {

using test_support::record;

// Each test works in a temporary directory of its own, made before it and removed with its
// contents after it. The process id in the name keeps test processes that run at the same time
// apart.
class CoreRun : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qarlent-core-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The temporary stream is closed at the end of its statement, so the whole text is in the file
  // before a run opens the path. Binary mode keeps each "\n" as written, and a file of the same
  // name is replaced.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path dir_;
};

// What a run gave, as the answer file and the summary show it.
struct Collected {
  std::vector<std::string> rows;  // as the answer file holds them
  std::vector<flowtable::YearRow> years;
  std::vector<files::records::ScanFacts> facts;  // of the sources read whole
  // Stays -1 after a failed run, which no count of years can be.
  int32_t nyears = -1;
  // The average's bit pattern, so that a difference in the last binary digit fails a comparison.
  uint32_t average_bits = 0;
};

// Resets `sink` on each call, so one Collected can serve several runs. After a failure only the
// facts of the sources before the failed one are filled in.
runtime::Outcome run(const core::Combination& combination, Collected& sink) {
  core::RunResult result;
  const runtime::Outcome outcome = core::run(combination, result);
  sink = Collected{};
  for (size_t i = 0; i < result.inputs.size(); ++i) {
    // The result also holds the input of the failed source, perhaps read only in part, so the
    // copying stops there. A failed_source of -1 matches no index, and all inputs are taken.
    if (static_cast<int>(i) == result.failed_source) break;
    sink.facts.push_back(result.inputs[i].facts);
  }
  if (!outcome.ok()) return outcome;
  for (const core::AnswerRow& answer : result.rows) {
    char bytes[files::render::ANSWER_ROW_BYTES];
    files::render::format_answer_row(answer.row, bytes);
    // The row is a fixed number of bytes, so its length is given and no terminating null is relied
    // on.
    sink.rows.emplace_back(bytes, sizeof bytes);
    sink.years.push_back(answer.row);
  }
  sink.nyears = result.nyears;
  sink.average_bits = std::bit_cast<uint32_t>(result.average);
  return outcome;
}

TEST_F(CoreRun, MergesSourcesInOrderAndYieldsRowsWithGapsAndTheReport) {
  core::Combination combination;
  combination.sources.push_back(
      core::single_factor(write("a.dat", record(1950, {"  12.50", "   -100"}) + "\n" + record(1952, {"   1.00"}) +
                                             "\n\n" + "   not data after the end\n"),
                          2.0f));
  // January 1950 is 12.50 * 2 from the first file plus 0.25 * -1 from this one: 25.00 - 0.25 =
  // 24.75. February 1950 comes out negative and is set to 0.00 by zero_negatives.
  combination.sources.push_back(core::single_factor(write("b.dat", record(1950, {"   0.25"}) + "\n"), -1.0f));
  combination.zero_negatives = true;
  Collected sink;
  ASSERT_TRUE(run(combination, sink).ok());

  ASSERT_EQ(sink.rows.size(), 3u);  // 1950, the empty 1951, 1952
  EXPECT_EQ(sink.rows[0].substr(0, 25), "    1950   24.75    0.00+");
  EXPECT_EQ(sink.rows[1].substr(0, 16), "    1951    0.00");
  // The annual total starts at byte 105, after the year and twelve months of eight bytes each. For
  // 1952 it is 1.00 * 2 = 2.00.
  EXPECT_EQ(sink.rows[2].substr(105), "     2.00\r\n");
  EXPECT_EQ(sink.rows[0].substr(105), "    24.75\r\n");
  EXPECT_EQ(sink.nyears, 3);
  // The empty 1951 counts as a year: (24.75 + 0 + 2.00) / 3. Both totals and their sum are exact
  // in binary32, so only the division rounds.
  EXPECT_EQ(sink.average_bits, std::bit_cast<uint32_t>(26.75f / 3.0f));

  ASSERT_EQ(sink.facts.size(), 2u);
  EXPECT_EQ(sink.facts[0].records, 2u);
  EXPECT_EQ(sink.facts[0].first_year, 1950);
  EXPECT_EQ(sink.facts[0].last_year, 1952);
  EXPECT_EQ(sink.facts[0].end_line, 3u);
  EXPECT_EQ(sink.facts[0].ignored_lines, 1u);
  EXPECT_TRUE(sink.facts[0].ignored_data);
  // The 1950 record writes two of its twelve months and the 1952 record one, which leaves 10 and
  // 11 blank.
  EXPECT_EQ(sink.facts[0].blank_fields, 10u + 11u);
  EXPECT_EQ(sink.facts[1].end_line, 0u);  // the end of the file ended it
}

TEST_F(CoreRun, FailuresComeBackAsValuesWithTheirFacts) {
  struct Case {
    const char* label;
    std::string text;  // the second source's content; none: the file is missing
    bool missing;
    runtime::FailureKind kind;
    runtime::LegacyLevel level;
    // Line and column count from 1; a 0 means that the failure has no such position.
    uint64_t line;
    int column;
  };
  // The first month's field starts at column 10. The comma in "  12,50" is its fifth character,
  // hence column 14, while 1.0E+39, beyond the binary32 range, is reported at the start of its
  // field.
  const Case cases[] = {
      {"invalid character", record(1950, {"   1.00"}) + "\n" + record(1951, {"  12,50"}) + "\n", false,
       runtime::FailureKind::invalid_character, runtime::LegacyLevel::warning, 2, 14},
      {"out of range", record(1950, {"1.0E+39"}) + "\n", false, runtime::FailureKind::out_of_range,
       runtime::LegacyLevel::error, 1, 10},
      {"year outside the table", record(1950, {"   1.00"}) + "\n" + record(2051, {"   1.00"}) + "\n", false,
       runtime::FailureKind::subscript, runtime::LegacyLevel::warning, 2, 0},
      {"missing file", "", true, runtime::FailureKind::system, runtime::LegacyLevel::serious, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::Combination combination;
    // Source 0 is good in each case, so the failure falls on source 1 and must carry that file's
    // name.
    combination.sources.push_back(core::single_factor(write("good.dat", record(1960, {"   1.00"})), 1.0f));
    const std::string path = c.missing ? (dir_ / "absent.dat").string() : write("bad.dat", c.text);
    combination.sources.push_back(core::single_factor(path, 1.0f));
    Collected sink;
    const runtime::Outcome outcome = run(combination, sink);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.kind(), c.kind);
    EXPECT_EQ(outcome.level(), c.level);
    EXPECT_EQ(outcome.facts().file, path);
    EXPECT_EQ(outcome.facts().line, c.line);
    EXPECT_EQ(outcome.facts().column, c.column);
    EXPECT_TRUE(sink.rows.empty());
    EXPECT_EQ(sink.facts.size(), 1u);  // the good source was read
  }
}

TEST_F(CoreRun, AnOpenFailureNamesTheSystemErrorAndADirectoryIsRefused) {
  std::filesystem::create_directory(dir_ / "folder");
  core::Combination combination;
  combination.sources.push_back(core::single_factor((dir_ / "folder").string(), 1.0f));
  Collected sink;
  runtime::Outcome outcome = run(combination, sink);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.kind(), runtime::FailureKind::directory);

  // Only the path changes; the same combination then fails for another reason, which shows that a
  // failed run leaves it usable.
  combination.sources[0].path = (dir_ / "absent.dat").string();
  outcome = run(combination, sink);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.facts().operation, "open");
  EXPECT_EQ(outcome.facts().error_number, ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "absent.dat"));  // read only, never created
}

// Twelve equal factors are the single factor; per-month factors and the
// days of the month apply month by month, each product rounded once.
TEST_F(CoreRun, PerMonthFactorsAndDaysInMonth) {
  std::vector<std::string> ones(12, "   1.10");
  const std::string data = record(1999, ones) + "\n" + record(2000, ones) + "\n";
  const std::string path = write("m.dat", data);

  const auto run_with = [&](const core::Source& source) {
    core::Combination combination;
    combination.sources.push_back(source);
    Collected sink;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The size checks below guard the indexing instead.
    EXPECT_TRUE(run(combination, sink).ok());
    return sink.years;
  };
  const float factor = 0.3f;
  const std::vector<flowtable::YearRow> single = run_with(core::single_factor(path, factor));
  core::Source per_month = core::single_factor(path, factor);
  // Element 4 is May; the other eleven months keep 0.3.
  per_month.factor[4] = 2.0f;
  const std::vector<flowtable::YearRow> months = run_with(per_month);
  core::Source days = core::single_factor(path, factor);
  days.days_in_month = true;
  const std::vector<flowtable::YearRow> by_days = run_with(days);

  ASSERT_EQ(single.size(), 2u);
  ASSERT_EQ(months.size(), 2u);
  ASSERT_EQ(by_days.size(), 2u);
  const float value = 1.1f;
  for (int m = 0; m < 12; ++m) {
    // Compared as bits: the merge must give exactly the one rounded binary32 product of value and
    // factor.
    EXPECT_EQ(std::bit_cast<uint32_t>(single[0].value[m]), std::bit_cast<uint32_t>(value * factor));
    const float month_factor = m == 4 ? 2.0f : factor;
    EXPECT_EQ(std::bit_cast<uint32_t>(months[0].value[m]), std::bit_cast<uint32_t>(value * month_factor));
  }
  // February: 28 days in 1999, 29 in 2000; each product of factor and days is rounded once.
  EXPECT_EQ(std::bit_cast<uint32_t>(by_days[0].value[1]), std::bit_cast<uint32_t>(value * (factor * 28.0f)));
  // The parentheses matter: factor and days are multiplied and rounded first, and (value * factor)
  // * 29 could differ in the last bit.
  EXPECT_EQ(std::bit_cast<uint32_t>(by_days[1].value[1]), std::bit_cast<uint32_t>(value * (factor * 29.0f)));
  EXPECT_EQ(std::bit_cast<uint32_t>(by_days[0].value[0]), std::bit_cast<uint32_t>(value * (factor * 31.0f)));
  EXPECT_EQ(std::bit_cast<uint32_t>(by_days[0].value[3]), std::bit_cast<uint32_t>(value * (factor * 30.0f)));
  // 1900 is divisible by 100 but not by 400, so it is no leap year; 2000 is divisible by 400 and
  // is one.
  EXPECT_EQ(core::days_in_month(2, 1900), 28);
  EXPECT_EQ(core::days_in_month(2, 2000), 29);
  EXPECT_EQ(core::days_in_month(2, 2024), 29);
}

}  // namespace
