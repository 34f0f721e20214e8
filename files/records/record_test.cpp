// The monthly flow record layout: fields in their columns, short and long
// lines, flag bytes, and the column reported for an unreadable line.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/records/fast_paths.h"
#include "files/records/fields_internal.h"
#include "files/records/findings_internal.h"
#include "files/records/records.h"

namespace files::records {
namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// A data line as written by hand: the year, then each value field with its flag.
std::string make_line(const std::string& year, const std::string (&fields)[12], const std::string& flags) {
  std::string line = "    " + year + " ";
  for (int m = 0; m < 12; ++m) line += fields[m] + flags[m];
  return line;
}

flowtable::RecordBuffer filled_with_garbage() {
  flowtable::RecordBuffer record;
  record.year = 7777;
  for (int m = 0; m < 12; ++m) {
    record.value[m] = 99.0f;
    record.flag[m] = '?';
  }
  return record;
}

flowtable::RecordBuffer read_line(const std::string& line) {
  flowtable::RecordBuffer record = filled_with_garbage();
  const LineProblem problem = parse_record(line.data(), line.size(), record);
  EXPECT_EQ(problem.outcome, FieldOutcome::ok) << line << " at column " << problem.column;
  return record;
}

void expect_same(const flowtable::RecordBuffer& a, const flowtable::RecordBuffer& b) {
  EXPECT_EQ(a.year, b.year);
  for (int m = 0; m < 12; ++m) {
    EXPECT_EQ(bits(a.value[m]), bits(b.value[m])) << "month " << m + 1;
    EXPECT_EQ(a.flag[m], b.flag[m]) << "month " << m + 1;
  }
}

TEST(Record, ReadsEveryFieldFromItsColumns) {
  const std::string fields[12] = {"  17.61", "   1234", "-999.99", "   0.00", "1234.56", "  -1.5 ",
                                  "1.5E+02", "      5", "  -0.00", " 1 2 5 ", "    NaN", "  -inf "};
  const std::string line = make_line("1971", fields, " +#*A9\t\x01\xFF\x1Az ") + "  1234.50";
  ASSERT_EQ(line.size(), 114u);
  const flowtable::RecordBuffer record = read_line(line);
  EXPECT_EQ(record.year, 1971);
  const float expected[12] = {17.61f, 12.34f, -999.99f, 0.0f, 1234.56f, -1.5f, 150.0f, 0.05f, 0.0f, 1.25f, 0.0f, 0.0f};
  for (int m = 0; m < 10; ++m) EXPECT_EQ(bits(record.value[m]), bits(expected[m])) << "month " << m + 1;
  EXPECT_EQ(bits(record.value[10]), 0x7FC00000u);
  EXPECT_EQ(bits(record.value[11]), 0xFF800000u);
  // Flags are the bytes as they stand, whatever they are.
  EXPECT_EQ(std::string(record.flag, 12), std::string(" +#*A9\t\x01\xFF\x1Az ", 12));
}

TEST(Record, ShortLinesReadAsIfFilledWithBlanks) {
  flowtable::RecordBuffer empty = read_line("");
  EXPECT_EQ(empty.year, 0);
  for (int m = 0; m < 12; ++m) {
    EXPECT_EQ(bits(empty.value[m]), 0u);
    EXPECT_EQ(empty.flag[m], ' ');
  }

  const flowtable::RecordBuffer year_only = read_line("    1950");
  EXPECT_EQ(year_only.year, 1950);
  for (int m = 0; m < 12; ++m) {
    EXPECT_EQ(bits(year_only.value[m]), 0u);
    EXPECT_EQ(year_only.flag[m], ' ');
  }

  // A line that ends inside the February field: the rest of that field is blank.
  const flowtable::RecordBuffer cut = read_line("    1950   12.34*  1");
  EXPECT_EQ(cut.year, 1950);
  EXPECT_EQ(bits(cut.value[0]), bits(12.34f));
  EXPECT_EQ(cut.flag[0], '*');
  EXPECT_EQ(bits(cut.value[1]), bits(0.01f));  // "  1    ": blanks are not zeros
  EXPECT_EQ(cut.flag[1], ' ');

  // The end-of-file byte alone on a last line lies in skipped column 1.
  EXPECT_EQ(read_line("\x1A").year, 0);
  EXPECT_EQ(read_line("  57").year, 0);  // the year lies in columns 5-8
}

TEST(Record, ColumnsAfter105AndSkippedColumnsAreIgnored) {
  const std::string fields[12] = {"  17.61", "  18.70", "  21.83", "  47.00", "  82.39", "  65.16",
                                  "  43.02", "  24.65", "  21.04", "  17.14", "  18.83", "  22.73"};
  const std::string line = make_line("1971", fields, "            ");
  ASSERT_EQ(line.size(), 105u);
  const std::string long_line = line + "9.9,\t" + std::string(90, 'x');  // anything at all after column 105
  ASSERT_EQ(long_line.size(), 200u);
  expect_same(read_line(long_line), read_line(line));

  // A byte-order mark fills columns 1-3; column 9 may hold anything too.
  std::string marked = line;
  marked.replace(0, 3, "\xEF\xBB\xBF");
  marked[8] = '\t';
  expect_same(read_line(marked), read_line(line));
}

TEST(Record, UnreadableLineNamesTheColumnAndLeavesTheBufferAlone) {
  const std::string good[12] = {"   1.00", "   2.00", "   3.00", "   4.00", "   5.00", "   6.00",
                                "   7.00", "   8.00", "   9.00", "  10.00", "  11.00", "  12.00"};
  struct Case {
    int month;  // 0: the year field
    std::string field;
    FieldOutcome outcome;
    int column;
  };
  const Case cases[] = {
      {0, "195.", FieldOutcome::invalid_character, 8},      {0, "19a5", FieldOutcome::invalid_character, 7},
      {1, "  12,50", FieldOutcome::invalid_character, 14},  {3, " 1.2.3 ", FieldOutcome::invalid_character, 30},
      {5, "  1\t2  ", FieldOutcome::invalid_character, 45}, {7, " 12-3x ", FieldOutcome::invalid_character, 63},
      {12, "*******", FieldOutcome::invalid_character, 98},  // an over-wide value as written in an answer row
      {12, "1.0E+39", FieldOutcome::out_of_range, 98},
  };
  for (const Case& c : cases) {
    std::string fields[12];
    std::copy(std::begin(good), std::end(good), fields);
    std::string year = "1950";
    if (c.month == 0) {
      year = c.field;
    } else {
      fields[c.month - 1] = c.field;
    }
    const std::string line = make_line(year, fields, "            ");
    flowtable::RecordBuffer record = filled_with_garbage();
    const LineProblem problem = parse_record(line.data(), line.size(), record);
    EXPECT_EQ(problem.outcome, c.outcome) << line;
    EXPECT_EQ(problem.column, c.column) << line;
    EXPECT_EQ(problem.width, c.month == 0 ? 4 : 7) << line;
    expect_same(record, filled_with_garbage());
  }

  // The first unreadable field in line order is the one reported.
  std::string fields[12];
  std::copy(std::begin(good), std::end(good), fields);
  fields[2] = "  1x.00";
  fields[1] = "  x1.00";
  const std::string line = make_line("1950", fields, "            ");
  flowtable::RecordBuffer record;
  EXPECT_EQ(parse_record(line.data(), line.size(), record).column, 20);
}

// An answer row reads back as a data line: its annual total in columns
// 106-114 plays no part.
TEST(Record, EveryFieldIsVisitedPastItsProblems) {
  // The year unreadable, March out of range, a short line: every field still comes, in column order.
  std::string line = "    19x0    1.50    2.00 1.0E+39    4.00+";
  std::vector<std::string> seen;
  for_each_field(line.data(), line.size(), [&seen](const LineField& field) {
    std::string entry = std::to_string(field.column) + ":" + std::string(field.columns + field.column - 1, field.width);
    if (field.kind != LineField::Kind::flag && field.result.outcome != FieldOutcome::ok) entry += "!";
    seen.push_back(entry);
  });
  ASSERT_EQ(seen.size(), 25u);
  EXPECT_EQ(seen[0], "5:19x0!");
  EXPECT_EQ(seen[1], "10:   1.50");
  EXPECT_EQ(seen[5], "26:1.0E+39!");
  EXPECT_EQ(seen[8], "41:+");
  EXPECT_EQ(seen[24], "105: ");
}

TEST(Record, AnswerRowReadsBack) {
  const std::string row =
      "    1972   23.34   21.94   34.77   70.55  117.48   97.36   65.62   33.07   31.79   24.65+  25.64   "
      "27.53    573.74";
  ASSERT_EQ(row.size(), 114u);
  const flowtable::RecordBuffer record = read_line(row);
  EXPECT_EQ(record.year, 1972);
  const float expected[12] = {23.34f, 21.94f, 34.77f, 70.55f, 117.48f, 97.36f,
                              65.62f, 33.07f, 31.79f, 24.65f, 25.64f,  27.53f};
  for (int m = 0; m < 12; ++m) EXPECT_EQ(bits(record.value[m]), bits(expected[m])) << "month " << m + 1;
  EXPECT_EQ(record.flag[9], '+');
}

// ---------------------------------------------------------------- every fast path against the general readers

// The readers of every path this build has and this processor runs.
std::vector<fast::Readers> every_path() {
  std::vector<fast::Readers> paths;
  for (const fast::Path path : fast::EVERY_PATH) {
    if (fast::runs(path)) paths.push_back(fast::readers_of(path));
  }
  return paths;
}

// The paths with a whole-line reader (all but off).
std::vector<fast::Readers> line_reading_paths() {
  std::vector<fast::Readers> paths = every_path();
  std::erase_if(paths, [](const fast::Readers& readers) { return readers.read_record == nullptr; });
  return paths;
}

// The line read field by field with the general readers only: the integer
// field for the year, the general fixed-decimal reader for every value.
LineProblem read_by_general_fields(const std::string& text, flowtable::RecordBuffer& record) {
  std::string line = text.substr(0, std::min<size_t>(text.size(), RECORD_COLUMNS));
  line.resize(RECORD_COLUMNS, ' ');
  flowtable::RecordBuffer read = record;
  FieldResult result = read_integer_field(&line[YEAR_COLUMN - 1], YEAR_WIDTH, read.year);
  if (result.outcome != FieldOutcome::ok) {
    return {result.outcome, YEAR_COLUMN + (result.bad_offset < 0 ? 0 : result.bad_offset), YEAR_WIDTH};
  }
  for (int m = 1; m <= 12; ++m) {
    result = fields::read_fixed_general(&line[value_column(m) - 1], VALUE_WIDTH, 2, read.value[m - 1]);
    if (result.outcome != FieldOutcome::ok) {
      return {result.outcome, value_column(m) + (result.bad_offset < 0 ? 0 : result.bad_offset), VALUE_WIDTH};
    }
    read.flag[m - 1] = line[flag_column(m) - 1];
  }
  record = read;
  return {};
}

bool same_record(const flowtable::RecordBuffer& a, const flowtable::RecordBuffer& b) {
  if (a.year != b.year) return false;
  for (int m = 0; m < 12; ++m) {
    if (bits(a.value[m]) != bits(b.value[m]) || a.flag[m] != b.flag[m]) return false;
  }
  return true;
}

// Collects value fields into lines of twelve and checks each line through
// the whole-line reader of every path against the general field readers,
// which read it once.
class FastLines {
 public:
  FastLines() : paths_(line_reading_paths()), failures_(paths_.size()) {}
  void add(const char* field) {
    fields_.append(field, VALUE_WIDTH);
    if (fields_.size() == 12 * VALUE_WIDTH) check();
  }
  void finish() {
    while (!fields_.empty()) add("   0.00");
  }
  long lines() const { return lines_; }
  // "" when every path took every line and gave the general readers' bits.
  std::string failures() const {
    std::string all;
    for (size_t i = 0; i < paths_.size(); ++i) {
      if (!failures_[i].empty()) all += std::string(fast::name(paths_[i].path)) + ": [" + failures_[i] + "]\n";
    }
    return all;
  }

 private:
  void check() {
    static const char* const years[] = {"1950", "2050", "  57", "-  7", "0000", "19 5"};
    std::string line = std::string("\xEF\xBB\xBF") + "\t" + years[lines_ % 6] + static_cast<char>(lines_ % 256);
    for (int m = 0; m < 12; ++m) {
      line.append(fields_, static_cast<size_t>(VALUE_WIDTH * m), VALUE_WIDTH);
      line += static_cast<char>((lines_ * 12 + m) % 256);  // every byte value as a flag
    }
    fields_.clear();
    ++lines_;
    flowtable::RecordBuffer general_read = filled_with_garbage();
    const LineProblem problem = read_by_general_fields(line, general_read);
    for (size_t i = 0; i < paths_.size(); ++i) {
      flowtable::RecordBuffer fast_read = filled_with_garbage();
      const bool taken = paths_[i].read_record(line.data(), fast_read);
      if (failures_[i].empty() &&
          (!taken || problem.outcome != FieldOutcome::ok || !same_record(fast_read, general_read))) {
        failures_[i] = line.substr(9, 96);
      }
    }
  }

  std::vector<fast::Readers> paths_;
  std::vector<std::string> failures_;
  std::string fields_;
  long lines_ = 0;
};

// Every value field of the shapes the fast readers take: blanks, then a
// "-", a "+" or no sign, then digits with the point in any column or none;
// every digit combination of every such shape, twelve to a line, on every
// path.
TEST(FastPaths, AgreeWithTheGeneralReadersOnEveryFieldTheyTake) {
  FastLines lines;
  long fields = 0;
  for (int blanks = 0; blanks <= VALUE_WIDTH; ++blanks) {
    for (const char sign : {'\0', '-', '+'}) {
      const int body = VALUE_WIDTH - blanks - (sign ? 1 : 0);
      if (body < 0) continue;
      for (int point = -1; point < body; ++point) {  // -1: no point
        char field[VALUE_WIDTH + 1] = "       ";
        if (sign) field[blanks] = sign;
        std::vector<int> digit_columns;
        for (int col = VALUE_WIDTH - body; col < VALUE_WIDTH; ++col) {
          if (col == VALUE_WIDTH - body + point) {
            field[col] = '.';
          } else {
            field[col] = '0';
            digit_columns.push_back(col);
          }
        }
        for (;;) {
          lines.add(field);
          ++fields;
          // Next digit combination: an odometer over the digit columns.
          size_t turned = digit_columns.size();
          while (turned > 0 && field[digit_columns[turned - 1]] == '9') field[digit_columns[--turned]] = '0';
          if (turned == 0) break;
          ++field[digit_columns[turned - 1]];
        }
      }
    }
  }
  lines.finish();
  EXPECT_EQ(lines.failures(), "");
  EXPECT_EQ(fields, 22296296);  // 1.7 x 10^7 with seven digit columns (point or not), and the shorter ones
}

// Fields just outside those shapes leave the line to the field readers: no
// whole-line reader takes it or changes the buffer.
TEST(FastPaths, LeaveEveryOtherShapeAlone) {
  const char* const near_misses[] = {
      "  12.5 ",  " 1.234 ",  "  1.2  ",  "+  1.00",    " +-1.00",    "  -+1.0", "  1.0E1", "   1e5 ",
      "  -  12",  " --1.00",  " ++1.00",  " 12-.00",    "  1-.00",    " -12-00", "  1+.00", "  1 .00",
      " 1 2.00",  "1234. 0",  "  12..0",  " 1.2.3 ",    "..     ",    "  12,50", "   NaN ", "  -inf ",
      "\t  1.00", "   1.0\r", "   1.0\n", "\x80 12.00", "  12.3\x80", "  /1.00", "  :1.00", " \x00 1.00",
  };
  const std::string good = "   1.00";
  for (const fast::Readers& readers : line_reading_paths()) {
    for (const char* miss : near_misses) {
      for (int month = 1; month <= 12; ++month) {
        std::string line = "    1950 ";
        for (int m = 1; m <= 12; ++m) line += (m == month ? std::string(miss, VALUE_WIDTH) : good) + " ";
        flowtable::RecordBuffer record = filled_with_garbage();
        EXPECT_FALSE(readers.read_record(line.data(), record))
            << fast::name(readers.path) << " [" << std::string(miss, VALUE_WIDTH) << "] month " << month;
        expect_same(record, filled_with_garbage());
      }
    }
    // A year that does not read: the line goes to the field readers, which report it.
    std::string line = "    19.5 ";
    for (int m = 1; m <= 12; ++m) line += good + " ";
    flowtable::RecordBuffer record = filled_with_garbage();
    EXPECT_FALSE(readers.read_record(line.data(), record)) << fast::name(readers.path);
    expect_same(record, filled_with_garbage());
  }
}

// Lines of random fields drawn from the characters the grammar cares about,
// most of them of the fixed-decimal shapes: parse_record on every path
// (whichever way it reads a line) answers as the general field readers do,
// problems included.
TEST(FastPaths, ParseRecordAgreesWithTheGeneralFieldReadersOnRandomLines) {
  const char alphabet[] = " 0123456789 0123456789.-+eEdDqQinfaNAF\t\x1A\x80,";
  const char* const common[] = {"  12.34", "   0.00", " -45.60", "   1234", "       ", "9999.99", "  -0.00",
                                " 12.345", "  +1.5 ", " -123.4", "123456.", "     .5", "+0.0001", "  1.2  "};
  constexpr int COMMON = sizeof common / sizeof common[0];
  for (const fast::Readers& readers : every_path()) {
    std::mt19937_64 random(20240607);
    long unreadable = 0;
    std::string failure;
    const long total = 100000;
    for (long n = 0; n < total && failure.empty(); ++n) {
      std::string line = "    1950 ";
      const int odd_fields = static_cast<int>(random() % 3);  // 0, 1 or 2 fields of any shape
      for (int m = 1; m <= 12; ++m) {
        if (static_cast<int>(random() % 12) < odd_fields) {
          for (int i = 0; i < VALUE_WIDTH; ++i) line += alphabet[random() % (sizeof alphabet - 1)];
        } else {
          line += common[random() % COMMON];
        }
        line += static_cast<char>(random() % 256);
      }
      if (random() % 50 == 0) line.resize(random() % line.size());  // a short line
      flowtable::RecordBuffer read = filled_with_garbage();
      flowtable::RecordBuffer expected = filled_with_garbage();
      const LineProblem problem = fast::parse_record(readers, line.data(), line.size(), read);
      const LineProblem expected_problem = read_by_general_fields(line, expected);
      unreadable += expected_problem.outcome != FieldOutcome::ok;
      if (problem.outcome != expected_problem.outcome || problem.column != expected_problem.column ||
          problem.width != expected_problem.width || !same_record(read, expected)) {
        failure = line;
      }
    }
    EXPECT_EQ(failure, "") << fast::name(readers.path);
    EXPECT_GT(unreadable, total / 5);  // both outcomes were met often
    EXPECT_GT(total - unreadable, total / 5);
  }
}

// The line-end scan of the paths that have one finds a CR or an LF in any
// place of a line of any length, and only those bytes.
TEST(FastPaths, LineEndScanFindsEveryCrAndLf) {
  for (const fast::Readers& readers : every_path()) {
    if (readers.free_of_line_ends == nullptr) continue;
    for (size_t length = 32; length <= 200; ++length) {
      std::string bytes(length, '7');
      EXPECT_TRUE(readers.free_of_line_ends(bytes.data(), length)) << length;
      for (size_t at = 0; at < length; ++at) {
        for (const char c : {'\r', '\n', '\t', '\0', '\x0B', '\x0C', '\x0E', '\x8D'}) {
          bytes[at] = c;
          const bool line_end = c == '\r' || c == '\n';
          EXPECT_EQ(readers.free_of_line_ends(bytes.data(), length), !line_end)
              << fast::name(readers.path) << " length " << length << " at " << at << " byte " << int{c};
        }
        bytes[at] = '7';
      }
    }
  }
}

// The choice at start-up, seen from a fresh process of this program: with
// SHOW_CHOSEN_PATH in its environment it prints the chosen path's name
// before main and exits.
constexpr const char* SHOW_CHOSEN_PATH = "QARLENT_TEST_SHOW_CHOSEN_PATH";
[[maybe_unused]] const bool SHOWN_CHOSEN_PATH = [] {
  if (std::getenv(SHOW_CHOSEN_PATH) == nullptr) return false;
  std::fputs(fast::name(fast::chosen().path), stdout);
  std::fflush(stdout);
  ::_exit(0);
}();

// The path a fresh process of this program chooses with QARLENT_FAST_PATH
// set to `asked` (nullptr: not set), whatever this process's environment.
std::string path_chosen_with(const char* asked) {
  std::string show = std::string(SHOW_CHOSEN_PATH) + "=1";
  std::string ask = std::string("QARLENT_FAST_PATH=") + (asked != nullptr ? asked : "");
  char* environment[] = {show.data(), asked != nullptr ? ask.data() : nullptr, nullptr};
  char program[] = "/proc/self/exe";
  char* arguments[] = {program, nullptr};
  int out[2];
  if (::pipe(out) != 0) return "(no pipe)";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program, &actions, nullptr, arguments, environment);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string shown;
  char chunk[64];
  for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) > 0;) shown.append(chunk, static_cast<size_t>(got));
  ::close(out[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "(failed)";
  }
  return shown;
}

// The fastest path that runs unless the environment names a slower one
// that runs; a faster or an unknown name changes nothing. And the build's
// cap on the paths that run.
TEST(FastPaths, StartUpTakesTheFastestPathThatRunsOrASlowerOneAskedFor) {
  fast::Path fastest = fast::Path::off;
  for (const fast::Path path : fast::EVERY_PATH) {
    if (fast::runs(path)) fastest = path;
  }
  EXPECT_EQ(path_chosen_with(nullptr), fast::name(fastest));
  for (const char* ignored : {"", "fastest", "AVX2", "scalar "}) {
    EXPECT_EQ(path_chosen_with(ignored), fast::name(fastest)) << "[" << ignored << "]";
  }
  for (const fast::Path path : fast::EVERY_PATH) {
    EXPECT_EQ(path_chosen_with(fast::name(path)), fast::name(fast::runs(path) ? path : fastest)) << fast::name(path);
  }
  EXPECT_TRUE(fast::runs(fast::Path::off));
  EXPECT_EQ(fast::runs(fast::Path::scalar), QARLENT_FAST_PATH_LEVEL >= 1);
#if defined(__x86_64__)
  EXPECT_EQ(fast::runs(fast::Path::sse2), QARLENT_FAST_PATH_LEVEL >= 2);
#endif
}

}  // namespace
}  // namespace files::records
