// Data and answer files read as a run reads them, and their records written
// as long or wide CSV with values that read back to the same binary32.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "csv/csv.h"
#include "csv/words.h"
#include "files/records/records.h"
#include "files/render/render.h"
#include "runtime/runtime.h"

namespace csv {

namespace {

constexpr std::string_view MONTH_WORDS[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

std::string field_name(int month) {
  return month == 0 ? "the year" : "the " + std::string(MONTH_WORDS[month - 1]) + " value";
}

// A failure of the scanner as one finding: where a run stops, and why.
Finding finding_of(const runtime::FailureFacts& facts) {
  switch (facts.kind) {
    case runtime::FailureKind::invalid_character: {
      const size_t at = static_cast<size_t>(facts.column - 1);
      const char byte = at < facts.line_text.size() ? facts.line_text[at] : ' ';
      return {facts.line, static_cast<uint64_t>(facts.column),
              "invalid character " + words::show(std::string_view(&byte, 1)) + " in " + field_name(facts.month) +
                  ": a run stops here"};
    }
    case runtime::FailureKind::out_of_range:
      return {facts.line, static_cast<uint64_t>(facts.column),
              words::show(words::trim(facts.field)) + " in " + field_name(facts.month) +
                  " is beyond single precision: a run stops here"};
    case runtime::FailureKind::directory:
      return {0, 0, "is a directory"};
    default:
      break;
  }
  const std::string reason = std::strerror(facts.error_number);
  if (facts.operation == "read")
    return {0, 0, "cannot read after line " + std::to_string(facts.line - 1) + ": " + reason};
  return {0, 0, "cannot open: " + reason};
}

void append_number(std::string& out, float value) {
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  out.append(text, written.ptr);
}

}  // namespace

DataFile read_data_file(const char* path, flowtable::Years years) {
  DataFile file;
  const auto fail = [&](Finding failure, runtime::LegacyLevel severity) {
    file.failed = true;
    file.failure = std::move(failure);
    file.level = static_cast<int>(severity);
    file.records.clear();
    return file;
  };
  // One scanner per file, on the heap: its buffer is large.
  const auto scanner = std::make_unique<files::records::RecordScanner>();
  if (runtime::Outcome opened = scanner->open(path); !opened)
    return fail(finding_of(opened.facts()), opened.facts().level);
  uint64_t lone_crs = 0;
  for (;;) {
    flowtable::RecordBuffer record;
    runtime::Outcome failure;
    const files::records::RecordScanner::Step step = scanner->next(record, failure);
    const files::records::DataLine& line = scanner->last_line();
    if (step == files::records::RecordScanner::Step::failure)
      return fail(finding_of(failure.facts()), failure.facts().level);
    const uint64_t number = scanner->line_number();
    if (scanner->facts().lone_cr_segments > lone_crs) {
      lone_crs = scanner->facts().lone_cr_segments;
      file.notes.push_back({number, line.length + 1,
                            "lone CR: a run skips the " + words::counted(line.skipped, "byte", "bytes") +
                                " after it, through the next LF"});
    }
    if (step == files::records::RecordScanner::Step::end) break;
    if (!years.holds(record.year)) {
      // The merge refuses it: a run stops at this record.
      return fail({number, files::records::YEAR_COLUMN,
                   "year " + std::to_string(record.year) + " is outside " + std::to_string(years.first) + "-" +
                       std::to_string(years.last) + ": a run stops here"},
                  runtime::LegacyLevel::warning);  // the level of the table's subscript failure
    }
    ExportedRecord exported;
    exported.line = number;
    exported.record.year = record.year;
    for (int month = 1; month <= flowtable::NMONTHS; ++month) {
      const char flag = record.flag[month - 1];
      exported.record.value[month - 1] = record.value[month - 1];
      exported.record.blank[month - 1] = (scanner->blank_months() >> (month - 1)) & 1u;
      exported.record.flag[month - 1] = flowtable::carried_flag(flag) ? flag : flowtable::CBLANK;
      if (flag != flowtable::CBLANK && !flowtable::carried_flag(flag)) {
        file.notes.push_back({number, static_cast<uint64_t>(files::records::flag_column(month)),
                              "flag " + words::show(std::string_view(&flag, 1)) + " of " +
                                  std::string(MONTH_WORDS[month - 1]) + " is not one a run keeps: exported blank"});
      }
    }
    file.records.push_back(exported);
  }
  // What follows the end of the data is read only to be reported.
  const uint64_t end_line = scanner->facts().end_line;
  if (end_line != 0) {
    const files::records::DataLine& line = scanner->last_line();
    bool blanks = line.kept == line.length;
    for (size_t at = 0; at < line.kept; ++at) blanks = blanks && line.text[at] == ' ';
    const std::string end_what = line.length == 0 ? "an empty line" : blanks ? "a blank line" : "year 0";
    if (runtime::Outcome rest = scanner->skip_rest(); !rest) return fail(finding_of(rest.facts()), rest.facts().level);
    const uint64_t ignored = scanner->facts().ignored_lines;
    if (ignored > 0) {
      file.notes.push_back({end_line, 1,
                            end_what + " ends the data: a run ignores the " + words::counted(ignored, "line", "lines") +
                                " after it, and so does the export"});
    }
  }
  return file;
}

bool needs_file_hex(std::string_view file_name) { return !words::is_utf8(file_name); }

std::string header(Shape shape, bool with_file_hex) {
  if (shape == Shape::long_form)
    return with_file_hex ? "file,year,month,value,flag,blank,file_hex\r\n" : "file,year,month,value,flag,blank\r\n";
  std::string out = "year";
  for (int month = 1; month <= flowtable::NMONTHS; ++month) out += "," + std::string(words::month_key(month));
  out += ",annual";
  for (int month = 1; month <= flowtable::NMONTHS; ++month) out += "," + std::string(words::month_key(month)) + "_flag";
  for (int month = 1; month <= flowtable::NMONTHS; ++month)
    out += "," + std::string(words::month_key(month)) + "_blank";
  return out + "\r\n";
}

void append_rows(std::string& out, Shape shape, std::string_view file_name, const DataFile& file, bool with_file_hex) {
  const auto flag_cell = [&](char flag) {
    if (flag != flowtable::CBLANK) out += flag;
  };
  const std::string shown_name = words::as_utf8(file_name);
  const std::string name_bytes = with_file_hex && needs_file_hex(file_name) ? words::hex(file_name) : "";
  for (const ExportedRecord& exported : file.records) {
    const FlowYear& record = exported.record;
    if (shape == Shape::long_form) {
      for (int month = 1; month <= flowtable::NMONTHS; ++month) {
        append_cell(out, shown_name);
        out += ',' + std::to_string(record.year) + ',' + std::to_string(month) + ',';
        if (!record.blank[month - 1]) append_number(out, record.value[month - 1]);
        out += ',';
        flag_cell(record.flag[month - 1]);
        out += record.blank[month - 1] ? ",1" : ",0";
        if (with_file_hex) out += ',' + name_bytes;
        out += "\r\n";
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
