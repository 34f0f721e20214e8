// Export: the records a run merges, as long and wide CSV with exact bytes;
// what a run passes over is noted, what stops a run fails the file; and
// the round trips through import on the bundled examples and random files.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "csv/csv.h"
#include "files/render/render.h"
#include "test_support/test_support.h"

namespace {

// Fixture files in a directory of their own, removed after the test.
class TempDir : public test_support::TempDir {
 public:
  TempDir() : test_support::TempDir("qarlent-csv-test") {}
};

// Binary mode keeps the CR LF pairs as they stand on disk, which the byte comparisons need. A file
// that does not open reads as an empty string.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Joins the notes as "line:column: message" in their stored order, so one comparison checks place,
// wording and order together, and a note too many fails it as well.
std::string notes_of(const csv::DataFile& file) {
  std::string out;
  for (const csv::Finding& n : file.notes) {
    out += std::to_string(n.line) + ":" + std::to_string(n.column) + ": " + n.message + "\n";
  }
  return out;
}

// Header and rows go into one string, since append_rows adds to what is there. The name fills the
// file column of the long form; the wide form has no such column.
std::string exported(const csv::DataFile& file, csv::Shape shape, std::string_view name = "in.dat") {
  std::string out = csv::header(shape);
  csv::append_rows(out, shape, name, file);
  return out;
}

TEST(Export, RecordsAsARunMergesThem) {
  TempDir dir;
  const std::string path = dir.file("in.dat",
                                    "    1950   12.34+  -0.50#  1.5E2*1234.56X\r\n"  // a flag a run does not keep
                                    "    1951    0.01\r\n"                           // a short line: blank fields
                                    "    1952 1\rskipped\n"                          // a lone CR; "1" reads as 0.01
                                    "\n"                                             // the end of the data
                                    "    1953    1.00\n");
  const csv::DataFile file = csv::read_data_file(path.c_str());
  ASSERT_FALSE(file.failed) << file.failure.message;
  // The scanner's warnings (the lone CR and the record after the end of the
  // data are its errors, which a strict export refuses before this).
  EXPECT_EQ(notes_of(file),
            "1:41: April flag 'X' is not blank, \"+\", \"#\" or \"*\": a run ignores it\n"
            "1:42: the May-December values are blank: a run reads them as 0.0\n"
            "2:18: the February-December values are blank: a run reads them as 0.0\n"
            "3:18: the February-December values are blank: a run reads them as 0.0\n");
  std::string long_csv = exported(file, csv::Shape::long_form, "a, \"b\".dat");
  const std::string name = "\"a, \"\"b\"\".dat\"";
  std::string expected = "file,year,month,value,flag,blank\r\n";
  expected += name + ",1950,1,12.34,+,0\r\n" + name + ",1950,2,-0.5,#,0\r\n" + name + ",1950,3,150,*,0\r\n" + name +
              ",1950,4,1234.56,,0\r\n";
  for (int month = 5; month <= 12; ++month) expected += name + ",1950," + std::to_string(month) + ",,,1\r\n";
  expected += name + ",1951,1,0.01,,0\r\n";
  for (int month = 2; month <= 12; ++month) expected += name + ",1951," + std::to_string(month) + ",,,1\r\n";
  expected += name + ",1952,1,0.01,,0\r\n";  // "1" in column 10 only: hundredths, not blank
  for (int month = 2; month <= 12; ++month) expected += name + ",1952," + std::to_string(month) + ",,,1\r\n";
  EXPECT_EQ(long_csv, expected);

  const std::string wide = exported(file, csv::Shape::wide_form);
  EXPECT_EQ(wide.substr(0, wide.find("\r\n")),
            "year,jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec,annual,jan_flag,feb_flag,mar_flag,apr_flag,"
            "may_flag,jun_flag,jul_flag,aug_flag,sep_flag,oct_flag,nov_flag,dec_flag,jan_blank,feb_blank,mar_blank,"
            "apr_blank,may_blank,jun_blank,jul_blank,aug_blank,sep_blank,oct_blank,nov_blank,dec_blank");
  EXPECT_NE(wide.find("\r\n1950,12.34,-0.5,150,1234.56,,,,,,,,,1396.4,+,#,*,,,,,,,,,,0,0,0,0,1,1,1,1,1,1,1,1\r\n"),
            std::string::npos)
      << wide;
}

TEST(Export, FileNamesThatAreNotUtf8AreWrittenAsUtf8WithTheirBytesInFileHex) {
  TempDir dir;
  const csv::DataFile file = csv::read_data_file(dir.file("in.dat", "    1950    1.00\r\n").c_str());
  ASSERT_FALSE(file.failed);
  const std::string fffd = "\xEF\xBF\xBD";
  std::string nine_fffd;
  for (int i = 0; i < 9; ++i) nine_fffd += fffd;
  const struct {
    std::string name;
    std::string shown;  // the file cell
    std::string hex;    // the file_hex cell
  } cases[] = {
      {"caf\xC3\xA9 \xF0\x9F\x8C\x8A.dat", "caf\xC3\xA9 \xF0\x9F\x8C\x8A.dat", ""},  // UTF-8 as it is
      {"caf\xE9.dat", "caf" + fffd + ".dat", "636166e92e646174"},                    // Latin-1
      {"\xE2\x82.", fffd + fffd + ".", "e2822e"},                                    // a sequence cut short
      {"\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", nine_fffd, "c0afeda080f4908080"},  // overlong, surrogate, past U+10FFFF
  };
  for (const auto& c : cases) {
    const std::string& shown = c.shown;
    EXPECT_EQ(csv::needs_file_hex(c.name), !c.hex.empty());
    const std::string out = exported(file, csv::Shape::long_form, c.name);
    std::string plain = csv::header(csv::Shape::long_form, true);
    csv::append_rows(plain, csv::Shape::long_form, c.name, file, true);
    EXPECT_EQ(plain.substr(0, plain.find("\r\n") + 2), "file,year,month,value,flag,blank,file_hex\r\n");
    const size_t first = plain.find("\r\n") + 2;
    EXPECT_EQ(plain.substr(first, plain.find("\r\n", first) - first), shown + ",1950,1,1,,0," + c.hex);
    EXPECT_EQ(out.substr(out.find("\r\n") + 2, shown.size() + 1), shown + ",");
    // The exact bytes choose the file again.
    csv::ImportOptions options;
    options.file = c.name;
    const csv::Imported back = csv::read_flow_csv(plain, options);
    EXPECT_TRUE(back.errors.empty()) << (back.errors.empty() ? "" : back.errors[0].message);
    EXPECT_EQ(back.files, std::vector<std::string>{c.name});
  }
}

TEST(Export, WhatStopsARunFailsTheFile) {
  TempDir dir;
  const struct {
    const char* bytes;
    const char* failure;
    int level;  // as a run ends with it
  } cases[] = {
      {"    1950   12.34\n    1951   1,5\n", "2:13: invalid character ',' in the January value: a run stops here", 4},
      {"    1850    1.00\n", "1:5: year 1850 is outside 1901-2050: a run stops here", 4},
      {"    2051\n", "1:5: year 2051 is outside 1901-2050: a run stops here", 4},
      {"    19.5\n", "1:7: invalid character '.' in the year: a run stops here", 4},
      {"    1950 1.0E+39\n", "1:10: '1.0E+39' in the January value is beyond single precision: a run stops here", 8},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("bad.dat", c.bytes);
    const csv::DataFile file = csv::read_data_file(path.c_str());
    EXPECT_TRUE(file.failed) << c.bytes;
    // The first case has a good 1950 line ahead of the bad one, so this also checks that records
    // read before the failure are not handed out.
    EXPECT_TRUE(file.records.empty());
    EXPECT_EQ(
        std::to_string(file.failure.line) + ":" + std::to_string(file.failure.column) + ": " + file.failure.message,
        c.failure);
    EXPECT_EQ(file.level, c.level) << c.bytes;
  }
  // A path that gives no bytes at all reports through the same two members, failure and level, but
  // with different levels for a directory and for an absent file.
  const csv::DataFile directory = csv::read_data_file(dir.path().c_str());
  EXPECT_EQ(directory.failure.message, "is a directory");
  EXPECT_EQ(directory.level, 8);
  const csv::DataFile absent = csv::read_data_file((dir.path() + "/absent").c_str());
  EXPECT_EQ(absent.failure.message, "cannot open: No such file or directory");
  EXPECT_EQ(absent.level, 12);
}

// The first 105 columns of every line: the records, without the annual total.
std::string records_of(const std::string& file) {
  std::string out;
  for (size_t start = 0; start < file.size();) {
    const size_t end = file.find("\r\n", start);
    // The year ends at column 8, one column is skipped, and 12 months of 8 columns follow: 8 + 1 +
    // 96 = 105. The total behind them is dropped because rendering works it out anew from the
    // months, so the one in the original need not come back.
    out += file.substr(start, std::min<size_t>(end - start, 105)) + "\n";
    start = end + 2;
  }
  return out;
}

// Takes the path file, records, CSV, years, file. The checks are EXPECT and not ASSERT because
// ASSERT can only be used in a function that returns void.
std::string round_trip(const std::string& path, csv::Shape shape) {
  const csv::DataFile file = csv::read_data_file(path.c_str());
  EXPECT_FALSE(file.failed) << path;
  const csv::Imported back = csv::read_flow_csv(exported(file, shape));
  EXPECT_TRUE(back.errors.empty()) << path << ": " << (back.errors.empty() ? "" : back.errors[0].message);
  return csv::render_flow_file(back.years);
}

TEST(RoundTrip, ExportThenImportGivesTheExamplesBackByteForByte) {
  for (const auto& entry : std::filesystem::directory_iterator(QARLENT_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".dat") continue;
    const std::string original = read_whole(entry.path());
    for (const csv::Shape shape : {csv::Shape::long_form, csv::Shape::wide_form}) {
      EXPECT_EQ(records_of(round_trip(entry.path(), shape)), records_of(original)) << entry.path();
    }
  }
}

// Found by fuzzing: the binary32 nearest 0.525 is written as 0.52, but the
// annual total was added from the unrounded value (-45.47), so importing
// the exported rows added -46 + 0.52 and wrote -45.48. The total is of the
// fields as written.
TEST(RoundTrip, ImportExportImportKeepsTheAnnualTotalOfValuesCutToTwoDecimals) {
  TempDir dir;
  for (const char* text : {"year month value\n 1950 1 -46\n\"1950\" \"2\" \"0.525\"",
                           "year,jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec\n"
                           "1950,0.005,0.015,0.025,1.125,-0.335,2.675,0.004,-0.006,1e-3,9999.994,-999.985,3.14159\n"}) {
    const csv::Imported first = csv::read_flow_csv(text);
    ASSERT_TRUE(first.errors.empty()) << text;
    const std::string rows = csv::render_flow_file(first.years);
    const csv::DataFile file = csv::read_data_file(dir.file("first.dat", rows).c_str());
    ASSERT_FALSE(file.failed) << text;
    for (const csv::Shape shape : {csv::Shape::long_form, csv::Shape::wide_form}) {
      const csv::Imported again = csv::read_flow_csv(exported(file, shape));
      ASSERT_TRUE(again.errors.empty()) << text;
      EXPECT_EQ(csv::render_flow_file(again.years), rows) << text;
    }
  }
  EXPECT_EQ(csv::render_flow_file(csv::read_flow_csv("year month value\n1950 1 -46\n1950 2 0.525\n").years).substr(105),
            "   -45.48\r\n");
}

// A random canonical flow file: years in order, two-decimal values across
// the whole of 7 columns, the four flags, some blank fields.
std::string random_flow_file(std::mt19937& random) {
  std::string out;
  // A start in 1901 to 1950 and steps of 1 to 4 leave gaps but keep the years rising. The import
  // returns years in rising order, so a file in another order could not come back byte for byte.
  for (int year = 1901 + static_cast<int>(random() % 50); year <= 2050; year += 1 + static_cast<int>(random() % 4)) {
    csv::FlowYear record;
    record.year = year;
    for (int m = 0; m < 12; ++m) {
      const int hundredths = static_cast<int>(random() % 1099999) - 99999;  // -999.99 .. 9999.99
      // The text has six decimals, so 1234 hundredths become "12.340000", and from_chars then
      // takes the float nearest to that decimal number.
      const std::string text = std::to_string(hundredths / 100.0);
      std::from_chars(text.data(), text.data() + text.size(), record.value[m]);
      // The flag is drawn apart from the blank mark, so some blank fields carry a flag, and the
      // round trip has to keep it.
      record.flag[m] = " +#*"[random() % 4];
      record.blank[m] = random() % 10 == 0;
      // The annual total adds blank months too, and the import gives them the value 0. A leftover
      // random value would change the total and break the byte comparison.
      if (record.blank[m]) record.value[m] = 0.0f;
    }
    out += csv::render_flow_file({record});
  }
  return out;
}

TEST(RoundTrip, RandomFilesBothWays) {
  TempDir dir;
  // A fixed seed gives the same files on every run. The draws use remainders and not the standard
  // distributions, whose results differ between libraries.
  std::mt19937 random(2026);
  for (int round = 0; round < 40; ++round) {
    // Export then import: the same bytes.
    const std::string original = random_flow_file(random);
    const std::string path = dir.file("random.dat", original);
    for (const csv::Shape shape : {csv::Shape::long_form, csv::Shape::wide_form}) {
      // Whole rows are compared here, annual total included, because the original came from the
      // same rendering as the result.
      ASSERT_EQ(round_trip(path, shape), original) << "round " << round;
    }
    // Import then export: the CSV's values to two decimals.
    std::string csv_text = "year,month,value\n";
    std::vector<std::string> values;
    for (int month = 1; month <= 12; ++month) {
      char value[32];
      // The draw has three decimals and the text four: 876543 gives 876.543 - 1000, written
      // "-123.4570". The third decimal makes the import round when it writes two.
      std::snprintf(value, sizeof value, "%.4f", static_cast<double>(random() % 10000000) / 1000.0 - 1000.0);
      values.push_back(value);
      csv_text += "1990," + std::to_string(month) + "," + value + "\n";
    }
    const csv::Imported imported = csv::read_flow_csv(csv_text);
    ASSERT_TRUE(imported.errors.empty()) << csv_text;
    const std::string rows = csv::render_flow_file(imported.years);
    const csv::DataFile back = csv::read_data_file(dir.file("imported.dat", rows).c_str());
    // The twelve CSV rows share one year and must merge into one record; the loop below reads
    // records[0], so the test stops here otherwise.
    ASSERT_EQ(back.records.size(), 1u);
    for (int month = 1; month <= 12; ++month) {
      // Both sides rendered at two decimals by the answer-row rendering.
      float written;
      const std::string& text = values[month - 1];
      std::from_chars(text.data(), text.data() + text.size(), written);
      char expected[7], got[7];
      // The file holds two decimals, so the CSV's number is brought to the same form before
      // comparing. The buffers have room for the 7 columns and no terminator, hence the explicit
      // length below.
      files::render::render_fixed(written, 7, 2, expected);
      files::render::render_fixed(back.records[0].record.value[month - 1], 7, 2, got);
      EXPECT_EQ(std::string(got, 7), std::string(expected, 7)) << text;
    }
  }
}

}  // namespace
