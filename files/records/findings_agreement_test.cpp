// The findings' field-by-field reading of a line agrees with the run's
// record reading: line by line the same record or the same unreadable
// column, and up to where a run stops, the same Flow table bit for bit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "files/records/findings_internal.h"
#include "files/records/records.h"
#include "flowtable/flowtable.h"
#include "test_support/test_support.h"

namespace {

bool same_record(const flowtable::RecordBuffer& a, const flowtable::RecordBuffer& b) {
  return a.year == b.year && std::memcmp(a.value, b.value, sizeof a.value) == 0 &&
         std::memcmp(a.flag, b.flag, sizeof a.flag) == 0;
}

bool same_table(const flowtable::FlowTable& a, const flowtable::FlowTable& b) {
  return std::memcmp(a.value, b.value, sizeof a.value) == 0 && std::memcmp(a.flag, b.flag, sizeof a.flag) == 0 &&
         a.first_index == b.first_index && a.last_index == b.last_index;
}

bool year_in_table(int32_t year) { return year >= 1901 && year <= 2050; }

using files::records::FindingKind;
namespace findings = files::records::findings;

// The first error that the run's record reading also sees: an unreadable
// field (not the year outside 1901-2050, which only the merge refuses, nor
// a value one column off or with its minus after the digits, which a run
// misreads without a word).
int first_field_error_column(const findings::LineReading& reading) {
  for (const findings::FieldFinding& finding : reading.findings) {
    if (finding.kind == FindingKind::invalid_character || finding.kind == FindingKind::out_of_range ||
        finding.kind == FindingKind::asterisks) {
      return finding.column;
    }
  }
  return 0;
}

struct Merged {
  std::unique_ptr<flowtable::FlowTable> table = std::make_unique<flowtable::FlowTable>();
  uint64_t records = 0;
  uint64_t stop_line = 0;  // where a run stops reading: an end record, an unreadable line, a year outside; 0 at EOF
  bool stopped = false;
  Merged() { flowtable::start_state(*table); }
  void add(flowtable::RecordBuffer record) {
    if (stopped) return;
    ASSERT_TRUE(flowtable::merge(*table, record, 1.0f).ok());
    ++records;
  }
  void stop(uint64_t line) {
    if (!stopped) stop_line = line;
    stopped = true;
  }
};

// Reads `path` through the run's line cutting and compares both readings of every line.
void expect_agreement(const std::string& path) {
  SCOPED_TRACE(path);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const auto reader = std::make_unique<files::records::LineReader>();
  reader->attach(fd);
  Merged by_run;
  Merged by_check;
  files::records::DataLine line;
  uint64_t number = 0;
  while (reader->next(line) == files::records::LineReader::Next::line) {
    ++number;
    SCOPED_TRACE("line " + std::to_string(number));
    flowtable::RecordBuffer run_record;
    const files::records::LineProblem problem = files::records::parse_record(line.text, line.kept, run_record);
    const findings::LineReading reading = findings::read_line(line.text, line.kept);

    ASSERT_EQ(reading.readable, problem.outcome == files::records::FieldOutcome::ok);
    if (problem.outcome != files::records::FieldOutcome::ok) {
      EXPECT_EQ(first_field_error_column(reading), problem.column);
      by_run.stop(number);
    } else {
      EXPECT_TRUE(same_record(reading.record, run_record));
      if (run_record.year == 0 || !year_in_table(run_record.year)) {
        by_run.stop(number);
      } else {
        by_run.add(run_record);
      }
    }
    if (!reading.readable || reading.end_of_data || !reading.in_table) {
      by_check.stop(number);
    } else {
      by_check.add(reading.record);
    }
  }
  ::close(fd);
  EXPECT_EQ(by_check.stop_line, by_run.stop_line);
  EXPECT_EQ(by_check.records, by_run.records);
  EXPECT_TRUE(same_table(*by_check.table, *by_run.table));
}

// Field shapes a data line may hold: the usual, the legacy oddities, and
// the ones that end a run.
const char* const VALUES[] = {"  12.34", "   1234", "      5", "    -.5", " 1 2 5 ", "  12.5 ", "1.5E+02", "   1+2 ",
                              "  1.5-2", "  1.5E ", "       ", "     . ", "    NaN", "  -inf ", " 1.E-46", "1.0D-03",
                              "  .5q+1", "9999.99", "-999.99", "1000000", "0000001", "  1e-45", "1.4E-45", "  -0.00",
                              " 12.50-", "      -", "1.0E+39", "  12,50", " 1.2.3 ", "  \t1.0", " 12-3x "};
constexpr int GOOD_VALUES = 26;  // the shapes before this index read without error
const char* const YEARS[] = {"1950", "  57", "19 5", "-  7", "+190", "2050", "1901", "1900", "2051", "195.", "19x0"};
const char FLAGS[] = {' ', '+', '#', '*', 'X', '\t', '-', '0'};

std::string random_line(std::mt19937& random, double bad_share) {
  std::uniform_real_distribution<double> share(0.0, 1.0);
  auto pick = [&random](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
  std::string text = "    ";
  if (share(random) < bad_share) {
    text += YEARS[pick(std::size(YEARS))];
  } else {
    text += std::to_string(1901 + pick(150));
  }
  text += FLAGS[pick(std::size(FLAGS))];
  for (int month = 1; month <= 12; ++month) {
    const bool bad = share(random) < bad_share / 4;
    text += VALUES[bad ? GOOD_VALUES + pick(std::size(VALUES) - GOOD_VALUES) : pick(GOOD_VALUES)];
    text += FLAGS[pick(std::size(FLAGS))];
  }
  // Short lines (the year kept), and long ones with blanks after column 105.
  if (share(random) < 0.1) text.resize(9 + pick(111));
  return text;
}

TEST(Agreement, ExampleFiles) {
  for (const char* name : {"gauged_inflow.dat", "abstraction.dat", "tributary.dat"}) {
    expect_agreement(std::string(QARLENT_EXAMPLES_DIR) + "/" + name);
  }
}

TEST(Agreement, GeneratedFilesOfEveryFieldShape) {
  test_support::TempDir dir;
  std::mt19937 random(20260627);
  const char* const ENDINGS[] = {"\n", "\r\n", "\n", "\rlost\n"};
  for (int file = 0; file < 40; ++file) {
    // Half of the files hold only readable lines, so that a run merges all of them.
    const double bad_share = file % 2 == 0 ? 0.0 : 0.03;
    std::string bytes;
    for (int n = 0; n < 300; ++n) {
      bytes += random_line(random, bad_share) + ENDINGS[std::uniform_int_distribution<int>(0, 3)(random)];
    }
    if (file % 4 == 3) {  // an end of data, then a line
      bytes += "\n";
      bytes += test_support::record(1950, {"1.00"});
      bytes += "\n";
    }
    expect_agreement(dir.file("generated" + std::to_string(file) + ".dat", bytes));
  }
}

}  // namespace
