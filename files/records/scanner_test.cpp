// The record scanner on small files: records with their lines, the end of
// the data, and the lines after it read one by one or skipped together.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "files/records/records.h"

namespace files::records {
namespace {

// A file holding `bytes`, unlinked at once, open at its first byte.
int file_of(const std::string& bytes) {
  char path[] = "/tmp/scanner_test_XXXXXX";
  const int fd = ::mkstemp(path);
  ::unlink(path);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

const std::string R1950 = "    1950   12.34";
const std::string R1951 = "    1951    1.00";
const std::string AFTER = "    1952    5.00\rlost\n       0\n";

TEST(RecordScanner, LinesAfterTheEndOfTheDataOneByOne) {
  const int fd = file_of(R1950 + "\n" + R1951 + "\n\n" + AFTER);
  auto scanner = std::make_unique<RecordScanner>();
  scanner->attach(fd, "data.dat");
  flowtable::RecordBuffer record;
  runtime::Outcome failure;
  ASSERT_EQ(scanner->next(record, failure), RecordScanner::Step::record);
  EXPECT_EQ(std::string(scanner->last_line().text, scanner->last_line().kept), R1950);
  ASSERT_EQ(scanner->next(record, failure), RecordScanner::Step::record);
  EXPECT_EQ(record.year, 1951);
  ASSERT_EQ(scanner->next(record, failure), RecordScanner::Step::end);
  EXPECT_EQ(scanner->facts().end_line, 3u);
  EXPECT_EQ(scanner->last_line().length, 0u);  // the empty line that ended the data

  ASSERT_EQ(scanner->skip_line(failure), RecordScanner::Step::record);
  EXPECT_EQ(scanner->line_number(), 4u);
  EXPECT_EQ(std::string(scanner->last_line().text, scanner->last_line().kept), "    1952    5.00");
  EXPECT_TRUE(scanner->last_line().lone_cr);
  ASSERT_EQ(scanner->skip_line(failure), RecordScanner::Step::record);
  EXPECT_EQ(scanner->line_number(), 5u);
  EXPECT_EQ(scanner->skip_line(failure), RecordScanner::Step::end);
  EXPECT_TRUE(failure.ok());
  EXPECT_EQ(scanner->facts().ignored_lines, 2u);
  EXPECT_TRUE(scanner->facts().ignored_data);
  EXPECT_EQ(scanner->facts().lone_cr_segments, 1u);
  EXPECT_EQ(scanner->facts().records, 2u);
  ::close(fd);
}

TEST(RecordScanner, SkipRestCountsWhatSkipLineReads) {
  const int fd = file_of(R1950 + "\n       0\n" + AFTER);
  auto scanner = std::make_unique<RecordScanner>();
  scanner->attach(fd, "data.dat");
  flowtable::RecordBuffer record;
  runtime::Outcome failure;
  ASSERT_EQ(scanner->next(record, failure), RecordScanner::Step::record);
  ASSERT_EQ(scanner->next(record, failure), RecordScanner::Step::end);
  EXPECT_EQ(scanner->facts().end_line, 2u);
  EXPECT_TRUE(scanner->skip_rest().ok());
  EXPECT_EQ(scanner->facts().ignored_lines, 2u);
  EXPECT_EQ(scanner->line_number(), 4u);
  EXPECT_EQ(scanner->next(record, failure), RecordScanner::Step::end);  // the end stays the end
  ::close(fd);
}

// What the facts keep of each record, by the scanner's setting; the lines
// and the end of the data are counted whatever it is.
TEST(RecordScanner, RecordFactsKeptAsAsked) {
  using Kept = RecordScanner::RecordFacts;
  const struct {
    Kept kept;
    uint64_t records;
    int32_t first_year, last_year;
    uint64_t blank_fields;
    uint16_t blank_months;  // of the last record
  } cases[] = {
      {Kept::all, 2, 1950, 1951, 22, 0xFFE},
      {Kept::without_blank_fields, 2, 1950, 1951, 0, 0},
      {Kept::none, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const int fd = file_of(R1950 + "\n" + R1951 + "\n       0\n");
    auto scanner = std::make_unique<RecordScanner>();
    scanner->attach(fd, "data.dat");
    scanner->keep_record_facts(c.kept);
    flowtable::RecordBuffer record;
    runtime::Outcome failure;
    while (scanner->next(record, failure) == RecordScanner::Step::record) {
    }
    const ScanFacts& facts = scanner->facts();
    const int kept = static_cast<int>(c.kept);
    EXPECT_TRUE(failure.ok()) << kept;
    EXPECT_EQ(facts.records, c.records) << kept;
    EXPECT_EQ(facts.first_year, c.first_year) << kept;
    EXPECT_EQ(facts.last_year, c.last_year) << kept;
    EXPECT_EQ(facts.years.count(), c.records) << kept;
    EXPECT_EQ(facts.blank_fields, c.blank_fields) << kept;
    EXPECT_EQ(scanner->blank_months(), c.blank_months) << kept;
    EXPECT_EQ(facts.end_line, 3u) << kept;
    EXPECT_EQ(scanner->line_number(), 3u) << kept;
    ::close(fd);
  }
}

// What a sink receives: each finding's kind, severity, place and month, in order.
class Collected final : public FindingSink {
 public:
  void add(const Finding& finding) override {
    seen += std::to_string(static_cast<int>(finding.kind)) + (finding.severity == FindingSeverity::error ? "E" : "W") +
            " " + std::string(finding.file) + ":" + std::to_string(finding.line) + ":" +
            std::to_string(finding.column) + " m" + std::to_string(finding.month) + "\n";
  }
  std::string seen;
};

std::string seen_as(FindingKind kind, const char* rest) { return std::to_string(static_cast<int>(kind)) + rest + "\n"; }

// Findings come as values while the scanner reads, those of the whole file
// at its end; the records read are the same with findings asked for or not.
TEST(RecordScanner, FindingsWhileReadingWhenAskedFor) {
  const std::string bytes = "    1950    1.00    2.0x\n" + std::string("     1953    1.00\n") + "    1954       -\n";
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    const int fd = file_of(bytes);
    auto scanner = std::make_unique<RecordScanner>();
    Collected sink;
    if (asked) scanner->report_findings(&sink);
    scanner->attach(fd, "data.dat");
    flowtable::RecordBuffer record;
    runtime::Outcome failure;
    EXPECT_EQ(scanner->next(record, failure), RecordScanner::Step::failure);  // February's 'x'
    EXPECT_EQ(scanner->next(record, failure), RecordScanner::Step::record);   // 195 read from columns 5-8
    EXPECT_EQ(record.year, 195);
    EXPECT_EQ(scanner->next(record, failure), RecordScanner::Step::record);
    EXPECT_EQ(record.year, 1954);
    EXPECT_EQ(scanner->next(record, failure), RecordScanner::Step::end);
    ::close(fd);
    EXPECT_EQ(sink.seen, !asked ? ""
                                : seen_as(FindingKind::invalid_character, "E data.dat:1:24 m2") +
                                      seen_as(FindingKind::no_digit, "W data.dat:3:10 m1") +
                                      seen_as(FindingKind::blank_values, "W data.dat:3:18 m2") +
                                      seen_as(FindingKind::shifted_lines, "E data.dat:2:1 m0"));
    EXPECT_EQ(scanner->findings_tally().records, asked ? 1 : 0);
    EXPECT_EQ(scanner->findings_tally().first_year, asked ? 1954 : 0);
  }
}

// A file that cannot be read as data is one finding for the file.
TEST(RecordScanner, FindingsOfAFileThatCannotBeRead) {
  char directory[] = "/tmp/scanner_test_XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string absent = std::string(directory) + "/absent.dat";
  auto scanner = std::make_unique<RecordScanner>();
  Collected sink;
  scanner->report_findings(&sink);
  EXPECT_FALSE(scanner->open(directory).ok());
  EXPECT_FALSE(scanner->open(absent).ok());
  ::rmdir(directory);
  EXPECT_EQ(sink.seen, seen_as(FindingKind::directory, (std::string("E ") + directory + ":0:0 m0").c_str()) +
                           seen_as(FindingKind::cannot_open, ("E " + absent + ":0:0 m0").c_str()));
}

}  // namespace
}  // namespace files::records
