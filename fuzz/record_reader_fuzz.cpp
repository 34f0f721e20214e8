// Fuzz target: arbitrary bytes as a data file, through the line cutting,
// the record layout and the whole reading of stream 15.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/records/fast_paths.h"
#include "files/records/line_cut_model_test_support.h"
#include "files/records/records.h"
#include "files/streams/streams.h"
#include "flowtable/flowtable.h"
#include "fuzz/fuzz_support.h"
#include "runtime/runtime.h"

namespace {

using files::records::DataLine;
using files::records::FieldOutcome;
using files::records::LineProblem;
using files::records::LineReader;

LineReader reader;  // 260 KB: static, as in the program

// Reads every line of `fd` and compares it with the cut of `data`.
void check_line_reader(int fd, const std::vector<ModelLine>& expected, const char* source) {
  reader.attach(fd);
  size_t index = 0;
  for (;;) {
    DataLine line;
    const LineReader::Next next = reader.next(line);
    FUZZ_CHECK(next != LineReader::Next::error, source);
    if (next == LineReader::Next::end) break;
    FUZZ_CHECK(index < expected.size(), source);
    const ModelLine& want = expected[index];
    const auto detail = [&] {
      return std::string(source) + " line " + std::to_string(index) + ": " + fuzz::shown(want.bytes);
    };
    FUZZ_CHECK(line.length == want.bytes.size(), detail());
    const size_t kept = want.bytes.size() < LineReader::max_kept ? want.bytes.size() : LineReader::max_kept;
    FUZZ_CHECK(line.kept == kept, detail());
    FUZZ_CHECK(kept == 0 || std::memcmp(line.text, want.bytes.data(), kept) == 0, detail());
    FUZZ_CHECK(line.lone_cr == want.lone_cr, detail());
    FUZZ_CHECK(line.skipped == want.skipped, detail());
    FUZZ_CHECK(line.skipped_pieces == want.skipped_pieces, detail());
    FUZZ_CHECK(line.skipped_to_end == want.skipped_to_end, detail());
    ++index;
  }
  FUZZ_CHECK(index == expected.size(), source);
  // The end stays the end.
  DataLine after;
  FUZZ_CHECK(reader.next(after) == LineReader::Next::end, source);
}

// The record read from one line, or its problem; the buffer is untouched by
// an unreadable line.
struct Parsed {
  LineProblem problem;
  flowtable::RecordBuffer record;
};

bool same_record(const flowtable::RecordBuffer& a, const flowtable::RecordBuffer& b) {
  if (a.year != b.year) return false;
  for (int m = 0; m < flowtable::NMONTHS; ++m) {
    if (std::bit_cast<uint32_t>(a.value[m]) != std::bit_cast<uint32_t>(b.value[m])) return false;
    if (a.flag[m] != b.flag[m]) return false;
  }
  return true;
}

flowtable::RecordBuffer marked_buffer() {
  flowtable::RecordBuffer record;
  record.year = -123456;
  for (int m = 0; m < flowtable::NMONTHS; ++m) {
    record.value[m] = std::bit_cast<float>(0x7FA00000u + static_cast<uint32_t>(m));
    record.flag[m] = static_cast<char>(0x80 + m);
  }
  return record;
}

Parsed parse_line(const std::string& kept_bytes) {
  Parsed parsed;
  parsed.record = marked_buffer();
  parsed.problem = files::records::parse_record(kept_bytes.data(), kept_bytes.size(), parsed.record);
  const LineProblem& p = parsed.problem;
  const auto detail = [&] { return fuzz::shown(kept_bytes.substr(0, 120)); };
  // Every fast path, the general field readers alone among them, reads the
  // line as the chosen one does, bit for bit.
  for (const files::records::fast::Path path : files::records::fast::EVERY_PATH) {
    if (!files::records::fast::runs(path)) continue;
    flowtable::RecordBuffer other = marked_buffer();
    const LineProblem q = files::records::fast::parse_record(files::records::fast::readers_of(path), kept_bytes.data(),
                                                             kept_bytes.size(), other);
    FUZZ_CHECK(q.outcome == p.outcome && q.column == p.column && q.width == p.width,
               files::records::fast::name(path) + (": " + detail()));
    FUZZ_CHECK(same_record(other, parsed.record), files::records::fast::name(path) + (": " + detail()));
  }
  if (p.outcome == FieldOutcome::ok) {
    // Four columns hold the year: -999 to 9999.
    FUZZ_CHECK(parsed.record.year >= -999 && parsed.record.year <= 9999, detail());
    for (int m = 1; m <= flowtable::NMONTHS; ++m) {
      const size_t column = static_cast<size_t>(files::records::flag_column(m));
      const char flag = column <= kept_bytes.size() ? kept_bytes[column - 1] : ' ';
      FUZZ_CHECK(parsed.record.flag[m - 1] == flag, detail());
    }
    return parsed;
  }
  FUZZ_CHECK(same_record(parsed.record, marked_buffer()), detail());
  // The problem lies inside the year field or one value field.
  int first = 0;
  if (p.width == files::records::YEAR_WIDTH) {
    first = files::records::YEAR_COLUMN;
  } else {
    FUZZ_CHECK(p.width == files::records::VALUE_WIDTH, detail());
    const int month = (p.column - 2) / 8;
    FUZZ_CHECK(month >= 1 && month <= 12, detail());
    first = files::records::value_column(month);
  }
  if (p.outcome == FieldOutcome::invalid_character) {
    FUZZ_CHECK(p.column >= first && p.column < first + p.width, detail());
    // A blank (also a column past the line's end) is never invalid.
    FUZZ_CHECK(static_cast<size_t>(p.column) <= kept_bytes.size(), detail());
    FUZZ_CHECK(kept_bytes[static_cast<size_t>(p.column) - 1] != ' ', detail());
  } else {
    FUZZ_CHECK(p.outcome == FieldOutcome::out_of_range, detail());
    FUZZ_CHECK(p.column == first, detail());
  }
  // A line reads as its first 105 columns, blank-filled.
  std::string padded = kept_bytes.substr(0, files::records::RECORD_COLUMNS);
  padded.resize(files::records::RECORD_COLUMNS, ' ');
  flowtable::RecordBuffer again;
  const LineProblem q = files::records::parse_record(padded.data(), padded.size(), again);
  FUZZ_CHECK(q.outcome == p.outcome && q.column == p.column && q.width == p.width, detail());
  return parsed;
}

// The diagnostic of an unreadable line `number` of the file `name`, as the
// failure ending writes it: the location names the file, line, column and field.
std::string expected_diagnostic(const std::string& kept_bytes, const LineProblem& p, const std::string& name,
                                size_t number) {
  static const char* const MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
  const std::string field_name = p.width == files::records::YEAR_WIDTH
                                     ? std::string("the year")
                                     : "the " + std::string(MONTHS[(p.column - 2) / 8 - 1]) + " value";
  const std::string location = "Location: \"" + name + "\", line " + std::to_string(number) + ", column " +
                               std::to_string(p.column) + ", " + field_name + " ";
  if (p.outcome == FieldOutcome::invalid_character) {
    const unsigned char c = static_cast<unsigned char>(kept_bytes[static_cast<size_t>(p.column) - 1]);
    char shown[8];
    if (c >= 0x21 && c <= 0x7E) {
      std::snprintf(shown, sizeof shown, "'%c'", c);
    } else {
      std::snprintf(shown, sizeof shown, "0x%02X", c);
    }
    return "Invalid character " + std::string(shown) + " in a numeric field of a data line, stream 15.\n" +
           "The character is at position " + std::to_string(p.column) + " of the data line:\n" + kept_bytes + "\n" +
           std::string(static_cast<size_t>(p.column) - 1, ' ') + "?\n" + location + "(warning, level 4).\n";
  }
  std::string field = kept_bytes.size() > static_cast<size_t>(p.column) - 1
                          ? kept_bytes.substr(static_cast<size_t>(p.column) - 1, static_cast<size_t>(p.width))
                          : "";
  field.resize(static_cast<size_t>(p.width), ' ');
  return "Number out of range for single precision in a data line: \"" + field + "\", stream 15.\n" + location +
         "(error, level 8).\n";
}

std::string data_path;  // the data file, by an absolute name of less than 50 characters
int data_fd = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setup_reporting();
  runtime::floating_point_setup();
  data_path = fuzz::scratch_directory() + "/data";
  data_fd = ::open(data_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (data_fd < 0) fuzz::fail("open data", __FILE__, __LINE__, "");
  return 0;
}

// The line cutting must agree with a plain reading of the line rules (from
// a regular file and from a pipe whose reads end at arbitrary places); every
// line gives a record or one problem inside a field; reading the file on
// stream 15 returns those records up to the end of the data or ends the run
// with that problem's diagnostic and status.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<ModelLine> lines = cut_lines(bytes);

  // The line cutting, from a regular file and from a pipe in odd chunks.
  fuzz::refill(data_fd, data, size);
  const int file = ::open(data_path.c_str(), O_RDONLY);
  check_line_reader(file, lines, "regular file");
  ::close(file);
  {
    fuzz::ChunkedPipe pipe(bytes, fuzz::chunk_sizes(fuzz::hash_bytes(data, size), size, 300));
    check_line_reader(pipe.read_fd(), lines, "pipe");
  }

  // Each line's record or problem; the first problem ends a stream-15 read,
  // and so does the end of the data (an empty line or a year-0 record).
  std::vector<Parsed> parsed;
  size_t first_problem = lines.size();
  size_t data_end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string kept = lines[i].bytes.substr(0, LineReader::max_kept);
    parsed.push_back(parse_line(kept));
    if (parsed.back().problem.outcome != FieldOutcome::ok) {
      first_problem = i;
      break;
    }
    if (parsed.back().record.year == 0) {
      data_end = i;
      break;
    }
  }

  // The whole stream-15 path: opening, records, and the ending at a bad line.
  size_t records = 0;
  flowtable::RecordBuffer record = marked_buffer();
  bool at_end = false;
  const fuzz::Outcome outcome = fuzz::observe([&] {
    FUZZ_CHECK(files::streams::open_data_file(fuzz::text50(data_path)), "");
    while (fuzz::dialogue_calls::read_record(record)) {
      FUZZ_CHECK(records < parsed.size(), "more records than lines");
      FUZZ_CHECK(same_record(record, parsed[records].record), "record " + std::to_string(records));
      ++records;
    }
    at_end = true;
    FUZZ_CHECK(!fuzz::dialogue_calls::read_record(record), "a record after the end");
    fuzz::dialogue_calls::close_data_file();
  });
  if (first_problem == lines.size()) {
    FUZZ_CHECK(outcome.status == -1 && at_end, outcome.diagnostic);
    FUZZ_CHECK(outcome.diagnostic.empty(), outcome.diagnostic);
    FUZZ_CHECK(records == data_end, "records " + std::to_string(records));
    // At the end the buffer keeps the last record read (the year-0 one, when that ended the data).
    if (!parsed.empty()) FUZZ_CHECK(same_record(record, parsed.back().record), "buffer after the end");
  } else {
    const LineProblem& p = parsed[first_problem].problem;
    const int expected_status = p.outcome == FieldOutcome::invalid_character ? 4 : 8;
    FUZZ_CHECK(outcome.status == expected_status, "status " + std::to_string(outcome.status));
    FUZZ_CHECK(records == first_problem, "records " + std::to_string(records));
    const std::string kept = lines[first_problem].bytes.substr(0, LineReader::max_kept);
    const std::string want = expected_diagnostic(kept, p, data_path, first_problem + 1);
    FUZZ_CHECK(outcome.diagnostic == want, fuzz::shown(outcome.diagnostic) + "\nwanted\n" + fuzz::shown(want));
  }
  return 0;
}
