// Fuzz target: arbitrary bytes as a data file for qarlent-check. Every
// finding is one well-formed line and the summary counts them; --quiet
// shows the same lines without the warnings; and whenever a run on the file
// would end at a bad line or drop records without a word, the check reports
// an error; when it reports none, it counts the records a run merges.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/check.h"
#include "files/records/line_cut_model_test_support.h"
#include "files/records/records.h"
#include "fuzz/fuzz_support.h"

namespace {

int scratch = -1;
std::string path;

std::string output_of(check::Detail detail, check::FileSummary& summary) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&buffer, &size);
  summary = check::check_file(path.c_str(), out, detail);
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    lines.push_back(text.substr(from, end - from));
  }
  FUZZ_CHECK(from == text.size(), "output ends with a line end");
  return lines;
}

// "error" or "warning" for a finding line "PATH:LINE:COLUMN: KIND: ..." or
// "PATH: KIND: ...", else "".
std::string kind_of(const std::string& line) {
  if (line.compare(0, path.size(), path) != 0) return "";
  size_t at = path.size();
  if (line[at] == ':' && at + 1 < line.size() && line[at + 1] != ' ') {
    for (int part = 0; part < 2; ++part) {
      size_t digits = ++at;
      while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
      if (at == digits || at >= line.size() || line[at] != ':') return "";
    }
  }
  for (const char* kind : {"error", "warning"}) {
    const std::string mark = std::string(": ") + kind + ": ";
    if (line.compare(at, mark.size(), mark) == 0) return kind;
  }
  return "";
}

// What a run does with the file: the records it merges, and whether it ends
// at a bad line or silently loses records (after the end of the data, or
// after a lone CR).
struct RunView {
  int64_t records = 0;
  bool fails = false;
  bool loses = false;
};

RunView run_view(const std::string& data) {
  RunView view;
  bool ended = false;
  for (const ModelLine& line : cut_lines(data)) {
    flowtable::RecordBuffer record;
    const bool readable = files::records::parse_record(line.bytes.data(), line.bytes.size(), record).outcome ==
                          files::records::FieldOutcome::ok;
    if (ended) {
      view.loses = view.loses || !readable || record.year != 0;
      continue;
    }
    if (!readable || (record.year != 0 && (record.year < 1901 || record.year > 2050))) {
      view.fails = true;
      return view;
    }
    if (record.year == 0) {
      ended = true;
      continue;
    }
    ++view.records;
    if (line.lone_cr && line.skipped_pieces > 0) view.loses = true;
  }
  return view;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setup_reporting();
  scratch = fuzz::scratch_file();
  path = "/proc/self/fd/" + std::to_string(scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::refill(scratch, data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check::FileSummary summary;
  const std::vector<std::string> all = lines_of(output_of(check::Detail::all, summary));
  FUZZ_CHECK(!all.empty() && kind_of(all.back()).empty(), fuzz::shown(bytes));
  int64_t errors = 0;
  int64_t warnings = 0;
  std::vector<std::string> without_warnings;
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    const std::string kind = kind_of(all[i]);
    FUZZ_CHECK(!kind.empty(), all[i] + "\n" + fuzz::shown(bytes));
    (kind == "error" ? errors : warnings) += 1;
    if (kind == "error") without_warnings.push_back(all[i]);
  }
  without_warnings.push_back(all.back());
  FUZZ_CHECK(errors == summary.errors && warnings == summary.warnings, fuzz::shown(bytes));

  check::FileSummary quiet_summary;
  const std::vector<std::string> quiet = lines_of(output_of(check::Detail::errors_only, quiet_summary));
  FUZZ_CHECK(quiet == without_warnings, fuzz::shown(bytes));

  const RunView run = run_view(bytes);
  if (run.fails || run.loses) FUZZ_CHECK(summary.errors > 0, fuzz::shown(bytes));
  if (summary.errors == 0) FUZZ_CHECK(summary.records == run.records, fuzz::shown(bytes));
  return 0;
}
