// Fuzz target: arbitrary bytes as a CSV table. The reader's cells lie
// inside the text; an import that succeeds renders rows that a run reads
// back (years in order, each value bit for bit the one imported: import
// holds a value as its two-decimal field is read), and exporting those rows
// and importing them again gives the same bytes, annual totals included,
// also when chosen by a name that is not UTF-8 from a table of two files.
#include <cstdint>
#include <cstring>
#include <string>

#include "csv/csv.h"
#include "files/render/render.h"
#include "fuzz/fuzz_support.h"

namespace {

int scratch = -1;

void check_reader(const std::string& text) {
  for (const char separator : {',', ';', '\t', ' '}) {
    csv::Reader reader(text, separator);
    csv::Row row;
    csv::Finding problem;
    uint64_t last_line = 0;
    csv::Reader::Next next;
    while ((next = reader.next(row, problem)) == csv::Reader::Next::row) {
      FUZZ_CHECK(!row.cells.empty() && row.line >= last_line && row.line >= 1, fuzz::shown(text));
      for (const csv::Cell& cell : row.cells) {
        FUZZ_CHECK(cell.line >= row.line && cell.column >= 1 && cell.text.size() <= text.size(), fuzz::shown(text));
      }
      last_line = row.line;
    }
    if (next == csv::Reader::Next::error) FUZZ_CHECK(problem.line >= 1 && problem.column >= 1, fuzz::shown(text));
  }
}

void check_import(const std::string& text) {
  const csv::Imported imported = csv::read_flow_csv(text);
  // Choosing the one file a long table holds reads it as not choosing does.
  if (imported.files.size() == 1) {
    csv::ImportOptions options;
    options.file = imported.files.front();
    const csv::Imported chosen = csv::read_flow_csv(text, options);
    FUZZ_CHECK(chosen.errors.size() == imported.errors.size() &&
                   csv::render_flow_file(chosen.years) == csv::render_flow_file(imported.years),
               fuzz::shown(text));
  }
  if (!imported.errors.empty()) {
    FUZZ_CHECK(imported.years.empty(), fuzz::shown(text));
    return;
  }
  const std::string rows = csv::render_flow_file(imported.years);
  FUZZ_CHECK(rows.size() == imported.years.size() * files::render::ANSWER_ROW_BYTES, fuzz::shown(text));

  // A run reads the rows back.
  fuzz::refill(scratch, reinterpret_cast<const uint8_t*>(rows.data()), rows.size());
  const std::string path = "/proc/self/fd/" + std::to_string(scratch);
  const csv::DataFile file = csv::read_data_file(path.c_str());
  FUZZ_CHECK(!file.failed, fuzz::shown(text) + "\n" + file.failure.message + "\n" + fuzz::shown(rows));
  FUZZ_CHECK(file.records.size() == imported.years.size(), fuzz::shown(text));
  for (size_t i = 0; i < file.records.size(); ++i) {
    const csv::FlowYear& back = file.records[i].record;
    const csv::FlowYear& written = imported.years[i];
    FUZZ_CHECK(back.year == written.year && (i == 0 || written.year > imported.years[i - 1].year), fuzz::shown(text));
    for (int m = 0; m < 12; ++m) {
      FUZZ_CHECK(back.flag[m] == written.flag[m] && back.blank[m] == written.blank[m], fuzz::shown(text));
      FUZZ_CHECK(std::memcmp(&back.value[m], &written.value[m], sizeof(float)) == 0, fuzz::shown(text));
    }
  }

  // Export and import again: the same bytes, in both shapes, and from
  // beside another file by a name that is not UTF-8.
  for (const csv::Shape shape : {csv::Shape::long_form, csv::Shape::wide_form}) {
    std::string exported = csv::header(shape);
    csv::append_rows(exported, shape, "fuzz.dat", file);
    const csv::Imported again = csv::read_flow_csv(exported);
    FUZZ_CHECK(again.errors.empty() && again.warnings.empty(), fuzz::shown(exported));
    FUZZ_CHECK(csv::render_flow_file(again.years) == rows, fuzz::shown(text));
  }
  const std::string name = "caf\xE9.dat";
  std::string several = csv::header(csv::Shape::long_form, true);
  csv::append_rows(several, csv::Shape::long_form, "other.dat", file, true);
  csv::append_rows(several, csv::Shape::long_form, name, file, true);
  csv::ImportOptions options;
  options.file = name;
  const csv::Imported chosen = csv::read_flow_csv(several, options);
  if (file.records.empty()) {
    // A table without rows holds no file to choose.
    FUZZ_CHECK(chosen.errors.size() == 1 && chosen.files.empty(), fuzz::shown(text));
    return;
  }
  FUZZ_CHECK(chosen.errors.empty() && chosen.files.size() == 2, fuzz::shown(text));
  FUZZ_CHECK(csv::render_flow_file(chosen.years) == rows, fuzz::shown(text));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setup_reporting();
  scratch = fuzz::scratch_file();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_reader(text);
  check_import(text);
  // The hint reads any head without harm.
  (void)files::records::looks_separated(text);
  return 0;
}
