// Data and answer files read as a run reads them, and their records written
// as long or wide CSV with values that read back to the same binary32.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "csv/csv.h"
#include "csv/words.h"
#include "files/records/records.h"
#include "files/render/render.h"

namespace csv {

namespace {

constexpr int32_t FIRST_YEAR = flowtable::BASE_YEAR + 1;
constexpr int32_t LAST_YEAR = flowtable::BASE_YEAR + flowtable::NYIDX;

constexpr std::string_view MONTH_WORDS[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

bool is_kept_flag(char flag) { return flag == flowtable::CPLUS || flag == flowtable::CHASH || flag == flowtable::CSTAR; }

// Every byte of month m's value field is a blank, or lies past the line's end.
bool blank_field(const files::records::DataLine& line, int month) {
  const size_t first = static_cast<size_t>(files::records::value_column(month) - 1);
  for (size_t at = first; at < first + files::records::VALUE_WIDTH && at < line.kept; ++at) {
    if (line.text[at] != ' ') return false;
  }
  return true;
}

std::string field_name(int column) {
  if (column >= files::records::YEAR_COLUMN && column < files::records::YEAR_COLUMN + files::records::YEAR_WIDTH) return "the year";
  const int month = (column - 2) / 8;
  return "the " + std::string(MONTH_WORDS[month - 1]) + " value";
}

std::string problem_text(const files::records::DataLine& line, const files::records::LineProblem& problem) {
  if (problem.outcome == files::records::FieldOutcome::invalid_character) {
    const char byte = static_cast<size_t>(problem.column) <= line.kept ? line.text[problem.column - 1] : ' ';
    return "invalid character " + words::show(std::string_view(&byte, 1)) + " in " + field_name(problem.column) +
           ": a run stops here";
  }
  const size_t first = static_cast<size_t>(problem.column - 1);
  const std::string_view text(line.text, line.kept);
  const std::string field(first < text.size() ? text.substr(first, static_cast<size_t>(problem.width)) : "");
  return words::show(words::trim(field)) + " in " + field_name(problem.column) +
         " is beyond single precision: a run stops here";
}

void append_number(std::string& out, float value) {
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  out.append(text, written.ptr);
}

}  // namespace

DataFile read_data_file(const char* path) {
  DataFile file;
  const auto fail = [&](uint64_t line, uint64_t column, std::string message) {
    file.failed = true;
    file.failure = {line, column, std::move(message)};
    file.records.clear();
    return file;
  };
  // Read only, as a run opens a data file.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(0, 0, std::string("cannot open: ") + std::strerror(errno));
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    return fail(0, 0, "is a directory");
  }
  // The reader's buffer is large: on the heap, one per file.
  const auto reader = std::make_unique<files::records::LineReader>();
  reader->attach(fd);
  files::records::DataLine line;
  uint64_t number = 0;
  uint64_t end_line = 0;  // where the data ended for a run; 0 while it goes on
  std::string end_what;
  uint64_t after_end = 0;
  for (;;) {
    const files::records::LineReader::Next next = reader->next(line);
    if (next == files::records::LineReader::Next::end) break;
    if (next == files::records::LineReader::Next::error) {
      const int error = reader->error_number();
      ::close(fd);
      return fail(0, 0, "cannot read after line " + std::to_string(number) + ": " + std::strerror(error));
    }
    ++number;
    if (end_line != 0) {
      ++after_end;
      continue;
    }
    if (line.lone_cr && line.skipped > 0) {
      file.notes.push_back({number, line.length + 1,
                            "lone CR: a run skips the " + words::counted(line.skipped, "byte", "bytes") +
                                " after it, through the next LF"});
    }
    ExportedRecord exported;
    exported.line = number;
    flowtable::RecordBuffer record;
    const files::records::LineProblem problem = files::records::parse_record(line.text, line.kept, record);
    if (problem.outcome != files::records::FieldOutcome::ok) {
      ::close(fd);
      return fail(number, static_cast<uint64_t>(problem.column), problem_text(line, problem));
    }
    if (record.IYEAR == 0) {
      // An empty line or a year-0 record ends the data of a file.
      end_line = number;
      bool blanks = line.kept == line.length;
      for (size_t at = 0; at < line.kept; ++at) blanks = blanks && line.text[at] == ' ';
      end_what = line.length == 0 ? "an empty line" : blanks ? "a blank line" : "year 0";
      continue;
    }
    if (record.IYEAR < FIRST_YEAR || record.IYEAR > LAST_YEAR) {
      ::close(fd);
      return fail(number, files::records::YEAR_COLUMN,
                  "year " + std::to_string(record.IYEAR) + " is outside " + std::to_string(FIRST_YEAR) + "-" +
                      std::to_string(LAST_YEAR) + ": a run stops here");
    }
    exported.record.year = record.IYEAR;
    for (int month = 1; month <= flowtable::NMONTHS; ++month) {
      const char flag = record.CCODE[month - 1];
      exported.record.value[month - 1] = record.FLOW[month - 1];
      exported.record.blank[month - 1] = blank_field(line, month);
      exported.record.flag[month - 1] = is_kept_flag(flag) ? flag : flowtable::CBLANK;
      if (flag != flowtable::CBLANK && !is_kept_flag(flag)) {
        file.notes.push_back({number, static_cast<uint64_t>(files::records::flag_column(month)),
                              "flag " + words::show(std::string_view(&flag, 1)) + " of " +
                                  std::string(MONTH_WORDS[month - 1]) + " is not one a run keeps: exported blank"});
      }
    }
    file.records.push_back(exported);
  }
  ::close(fd);
  if (after_end > 0) {
    file.notes.push_back({end_line, 1,
                          end_what + " ends the data: a run ignores the " +
                              words::counted(after_end, "line", "lines") + " after it, and so does the export"});
  }
  return file;
}

std::string header(Shape shape) {
  if (shape == Shape::long_form) return "file,year,month,value,flag,blank\r\n";
  std::string out = "year";
  for (int month = 1; month <= flowtable::NMONTHS; ++month) out += "," + std::string(words::month_key(month));
  out += ",annual";
  for (int month = 1; month <= flowtable::NMONTHS; ++month) out += "," + std::string(words::month_key(month)) + "_flag";
  for (int month = 1; month <= flowtable::NMONTHS; ++month) out += "," + std::string(words::month_key(month)) + "_blank";
  return out + "\r\n";
}

void append_rows(std::string& out, Shape shape, std::string_view file_name, const DataFile& file) {
  const auto flag_cell = [&](char flag) {
    if (flag != flowtable::CBLANK) out += flag;
  };
  for (const ExportedRecord& exported : file.records) {
    const FlowYear& record = exported.record;
    if (shape == Shape::long_form) {
      for (int month = 1; month <= flowtable::NMONTHS; ++month) {
        append_cell(out, file_name);
        out += ',' + std::to_string(record.year) + ',' + std::to_string(month) + ',';
        if (!record.blank[month - 1]) append_number(out, record.value[month - 1]);
        out += ',';
        flag_cell(record.flag[month - 1]);
        out += record.blank[month - 1] ? ",1\r\n" : ",0\r\n";
      }
      continue;
    }
    out += std::to_string(record.year);
    for (int month = 1; month <= flowtable::NMONTHS; ++month) {
      out += ',';
      if (!record.blank[month - 1]) append_number(out, record.value[month - 1]);
    }
    out += ',';
    append_number(out, annual_total(record));
    for (int month = 1; month <= flowtable::NMONTHS; ++month) {
      out += ',';
      flag_cell(record.flag[month - 1]);
    }
    for (int month = 1; month <= flowtable::NMONTHS; ++month) out += record.blank[month - 1] ? ",1" : ",0";
    out += "\r\n";
  }
}

}  // namespace csv
