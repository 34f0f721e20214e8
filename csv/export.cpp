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

// Month 0 stands for the year field and 1 to 12 for the value fields, the numbering the scanner's
// failure facts use.
std::string field_name(int month) {
  return month == 0 ? "the year" : "the " + std::string(runtime::month_name(month)) + " value";
}

// A failure of the scanner as one finding: where a run stops, and why.
Finding finding_of(const runtime::FailureFacts& facts) {
  switch (facts.kind) {
    case runtime::FailureKind::invalid_character: {
      // The column is 1-based, so column 13 of "    1951   1,5" is index 12, the comma. A column
      // past the end of the line's text is shown as a blank instead of being read out of bounds.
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
  // Every remaining kind is described by its system error number. The operation tells a failed
  // read from a failed open.
  const std::string reason = std::strerror(facts.error_number);
  if (facts.operation == "read")
    return {0, 0, "cannot read after line " + std::to_string(facts.line - 1) + ": " + reason};
  return {0, 0, "cannot open: " + reason};
}

// Without a format or precision, to_chars gives the shortest text that reads back to the same
// float, whatever the locale: 150 for 1.5E2. 32 bytes hold any float written this way. No
// terminator is written, so the end comes from the returned pointer.
void append_number(std::string& out, float value) {
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  out.append(text, written.ptr);
}

}  // namespace

DataFile data_file_of(const core::Input& input, const runtime::Outcome& outcome, flowtable::Years years) {
  DataFile file;
  // What a run passes over, as the record scanner found it.
  for (const core::InputFinding& finding : input.findings) {
    // Findings of other severities are not copied. The notes are gathered before the failure
    // checks, so a failed file has them too.
    if (finding.severity == files::records::FindingSeverity::warning)
      file.notes.push_back({finding.line, finding.column, finding.message});
  }
  // Returning here leaves `records` empty even if the input already holds some.
  if (!outcome.ok()) {
    file.failed = true;
    file.failure = finding_of(outcome.facts());
    file.level = static_cast<int>(outcome.level());
    return file;
  }
  for (const core::KeptRecord& kept : input.records) {
    // Records are checked in file order, so the first year outside the range is the one reported.
    if (!years.holds(kept.record.year)) {
      // The merge refuses it: a run stops at this record.
      file.failed = true;
      file.failure = {kept.line, static_cast<uint64_t>(files::records::YEAR_COLUMN),
                      "year " + std::to_string(kept.record.year) + " is outside " + std::to_string(years.first) + "-" +
                          std::to_string(years.last) + ": a run stops here"};
      file.level = static_cast<int>(runtime::LegacyLevel::warning);  // the level of the table's subscript failure
      // Records before the refused one have already been added. They are dropped because a failed
      // file exports nothing.
      file.records.clear();
      return file;
    }
    ExportedRecord exported;
    exported.line = kept.line;
    exported.record.year = kept.record.year;
    for (int month = 1; month <= flowtable::NMONTHS; ++month) {
      const char flag = kept.record.flag[month - 1];
      exported.record.value[month - 1] = kept.record.value[month - 1];
      // Bit 0 is January. With only January to April filled in, the mask is 0xFF0: May shifts it
      // by 4 and gets 1, April shifts it by 3 and gets 0.
      exported.record.blank[month - 1] = (kept.blank_months >> (month - 1)) & 1u;
      // A flag that is not carried, such as 'X', becomes a blank here and so an empty cell in the
      // CSV.
      exported.record.flag[month - 1] = flowtable::carried_flag(flag) ? flag : flowtable::CBLANK;
    }
    file.records.push_back(exported);
  }
  return file;
}

DataFile read_data_file(const char* path, flowtable::Years years) {
  core::Input input;
  core::ReadOptions options;
  // The notes are built from these findings.
  options.findings = true;
  options.years = years;
  const runtime::Outcome outcome = core::read_input(path, input, options);
  return data_file_of(input, outcome, years);
}

bool needs_file_hex(std::string_view file_name) { return !words::is_utf8(file_name); }

// Pass the same `with_file_hex` here and to append_rows, or the long rows and their header differ
// in width. The wide shape ignores it.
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
  // A UTF-8 name leaves this empty, but its rows still get the last cell, so files with both sorts
  // of name can share one table.
  const std::string name_bytes = with_file_hex && needs_file_hex(file_name) ? words::hex(file_name) : "";
  for (const ExportedRecord& exported : file.records) {
    const FlowYear& record = exported.record;
    if (shape == Shape::long_form) {
      for (int month = 1; month <= flowtable::NMONTHS; ++month) {
        // A file name may hold a comma or a quote, so it needs the quoting. The other cells are
        // numbers, kept flags or hexadecimal and are appended directly.
        append_cell(out, shown_name);
        out += ',' + std::to_string(record.year) + ',' + std::to_string(month) + ',';
        // A blank field leaves the cell empty, which keeps it apart from a written 0: a blank May
        // gives `1950,5,,,1`.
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
    // The total is added up from the twelve values, with blanks as 0.0: 12.34, -0.5, 150 and
    // 1234.56 give 1396.4.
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
