// `qarlent batch MANIFEST`: many combinations from one CSV manifest, every
// row and input checked before any answer is touched, each input read
// once, the combinations run on several threads, the answers written whole
// and synced together, and one summary of them all.
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "atomic/atomic.h"
#include "cli/commands.h"
#include "core/core.h"
#include "csv/csv.h"
#include "files/render/render.h"
#include "frontend/exit_status.h"
#include "frontend/factor.h"
#include "frontend/messages.h"
#include "frontend/sources.h"
#include "frontend/summary.h"

namespace cli {

using namespace frontend;

namespace {

// Builds many answer files from one CSV manifest. define_batch binds the options and hands back a
// closure that calls run_batch. There the manifest becomes one Entry per answer, every name is
// compared by Identity, and each data file is read once into inputs that all combinations share.
// Problems found up to that point refuse the whole batch before an answer is opened. After it,
// worker threads call run_one, which fills the Outcome at the entry's own index, and a further
// thread commits the finished group; a failure then costs only its own answer. The summaries walk
// entries and outcomes side by side.
constexpr const char* FOOTER =
    "The manifest is a CSV table as a spreadsheet saves it (comma, semicolon or\n"
    "tab separated, a byte order mark and quoted cells allowed), its first row\n"
    "naming the columns in any order and case:\n"
    "  answer          the answer file the row's source goes into\n"
    "  file            the data file\n"
    "  factor          F or F1:...:F12 as in combine (empty: 1); with semicolons\n"
    "                  or tabs a decimal comma is read as a point (0,5)\n"
    "  zero_negatives  yes or no (empty: no), the same on every row of an answer\n"
    "  days_in_month   yes or no (empty: no), the same on every row of an answer\n"
    "The rows of one answer, in their order, are its combination. Names are\n"
    "relative to the manifest's folder (to the working folder for '-').\n"
    "\n"
    "Every row and every data file is checked, and every data file read, before\n"
    "any answer is written: a bad cell, an answer named twice (the same file by\n"
    "any name), or an answer that is a data file of another combination is an\n"
    "error at MANIFEST:LINE:COLUMN, and nothing is written. An answer may be a\n"
    "data file of its own combination. Each answer is what 'qarlent combine'\n"
    "writes for the same rows, byte for byte, and appears whole or not at all.\n"
    "A combination that fails (a value too wide without --lenient, a full disk)\n"
    "leaves its answer as it was; the others go on.\n"
    "\n"
    "The summary has one row per answer: answer, sources, period, rows, average,\n"
    "zeroed values, warnings and status (ok, or the reason it failed).\n"
    "\n"
    "Exit status: 0 every answer written; 2 a usage error or a bad manifest\n"
    "(nothing written); 4, 8 or 12 a data file that a run cannot read (nothing\n"
    "written); otherwise the highest status of a failed combination, as\n"
    "combine would end with it (1 a value too wide, 12 an answer that cannot be\n"
    "written).\n"
    "\n"
    "Examples:\n"
    "  qarlent batch scenarios.csv\n"
    "  qarlent batch -j 4 --csv -o summary.csv scenarios.csv\n"
    "  qarlent batch --json scenarios.csv | python3 -m json.tool\n";

// The option parser fills these after define_batch has returned, so they live behind a shared
// pointer. The defaults also mean "not given": run_batch compares threads, years and output with
// them.
struct BatchArguments {
  std::string manifest;
  int threads = 0;  // 0: the processors available
  bool json = false;
  bool csv = false;
  bool lenient = false;
  bool quiet = false;
  std::string years;  // --years FIRST-LAST: the run's table, as combine's
  std::string output = std::string(atomic::STANDARD_OUTPUT);
};

// ---------------------------------------------------------------- the manifest

// A problem at a cell of the manifest.
struct Problem {
  uint64_t line = 0;
  uint64_t column = 0;
  std::string message;
  // Cells of the manifest keep this default; problems with data files carry their own status, and
  // refuse ends with the highest one.
  int status = EXIT_USAGE;
};

// COLUMN_NAMES follows this order, and COLUMNS, being last, is the number of real columns and the
// size of both tables. A new column goes before COLUMNS, with its name at the same position.
enum Column { ANSWER, FILE_NAME, FACTOR, ZERO_NEGATIVES, DAYS_IN_MONTH, COLUMNS };
constexpr const char* COLUMN_NAMES[COLUMNS] = {"answer", "file", "factor", "zero_negatives", "days_in_month"};

// The result is a view into the caller's text, so it must not outlive it. Blanks and tabs alone
// are cut; a line break inside a quoted cell stays.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Changes the ASCII letters A to Z alone, whatever the locale, so the bytes of a UTF-8 name pass
// through unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A file as the same file by any name: an existing one by device and
// inode, a new one by its directory's and its last name.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // the last component, for a file that does not exist yet
  // A strict order over all three members, as a map key needs. Files that do not exist yet share
  // their directory's device and inode, so the name alone tells them apart; for an existing file
  // it is empty.
  bool operator<(const Identity& other) const {
    if (device != other.device) return device < other.device;
    if (inode != other.inode) return inode < other.inode;
    return name < other.name;
  }
};

// Returns false, with identity left as it was, when neither the file nor its directory can be
// looked up. Two spellings of one file meet in one key: "out/a.txt" and "./out/a.txt" both give
// the inode of "out" and the name "a.txt" while the file is new.
bool identify(const std::string& path, Identity& identity) {
  struct stat attributes;
  // stat follows symbolic links, so a link and the file it points to count as the same file.
  if (::stat(path.c_str(), &attributes) == 0) {
    identity = {attributes.st_dev, attributes.st_ino, ""};
    return true;
  }
  const size_t slash = path.find_last_of('/');
  // The directory of "a.txt" is ".", of "/a.txt" it is "/", and of "out/a.txt" it is "out". The
  // root needs its own case because the part before its slash is empty.
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::stat(directory.c_str(), &attributes) != 0) return false;
  identity = {attributes.st_dev, attributes.st_ino, slash == std::string::npos ? path : path.substr(slash + 1)};
  return true;
}

struct Place {
  uint64_t line = 0;
  uint64_t column = 0;
};

// The sources of the combination, files, factors and file_places grow together, one element per
// accepted row, so one index names the same row in all of them. Code that adds to one must add to
// the others.
struct Entry {
  std::string answer;  // as the manifest names it
  std::string path;    // as opened: relative to the manifest's folder
  Place place;         // its answer cell
  core::Combination combination;
  std::vector<std::string> files;    // as the manifest names them
  std::vector<std::string> factors;  // as written ("1" when empty)
  std::vector<Place> file_places;    // their cells
  // Filled by run_batch, not with the other lists. A data file that fails its check adds nothing
  // here, so the index matches the sources only once the batch has got past its refusals.
  std::vector<size_t> inputs;        // into the batch's inputs
  Place zero_place, days_place;      // where the answer's choices were first given
  bool zero_given = false, days_given = false;
};

struct Manifest {
  std::vector<Entry> entries;  // in the order of their first rows
  std::vector<Problem> problems;
};

// The place a name in the manifest is opened by.
std::string opened_name(const std::string& manifest, const std::string& name) {
  // Absolute names stay as they are. For a manifest "runs/m.csv" the name "a.txt" becomes
  // "runs/a.txt"; for "m.csv" it stays "a.txt", and for standard input it becomes "./a.txt".
  if (!name.empty() && name.front() == '/') return name;
  if (manifest == "-") return "./" + name;
  const size_t slash = manifest.find_last_of('/');
  return slash == std::string::npos ? name : manifest.substr(0, slash + 1) + name;
}

// An empty or blank cell counts as no. Any other word returns false and leaves value untouched, so
// the caller can report the cell.
bool yes_no(std::string_view text, bool& value) {
  const std::string word = lower(trimmed(text));
  if (word == "yes" || word == "no" || word.empty()) {
    value = word == "yes";
    return true;
  }
  return false;
}

// Goes over the text twice: first to find the separator that yields a header, then from the start
// again to collect rows. Problems are gathered rather than thrown, and a row with a problem adds
// nothing to its answer. The entries may therefore be incomplete whenever problems is not empty,
// and the caller must refuse them.
Manifest read_manifest(const std::string& manifest_name, std::string_view text) {
  Manifest manifest;
  const auto problem = [&](const Place& place, std::string message) {
    manifest.problems.push_back({place.line, place.column, std::move(message), EXIT_USAGE});
  };
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  // Left in place, the mark would stick to the first column's name, which would then match none of
  // the known names.
  if (text.substr(0, BOM.size()) == BOM) text.remove_prefix(BOM.size());

  // The separator is the one that makes the first row a header with an
  // answer and a file column.
  char separator = 0;
  // Holds the position of each known column in the header, or -1 when absent. It has meaning only
  // after a candidate below has filled it, which separator being nonzero shows.
  int column_of[COLUMNS];
  csv::Row header;
  // Read with a comma, the header "answer;file" is a single cell that matches no name, so the
  // semicolon gets its turn. On success the loop breaks with header and column_of still holding
  // that candidate's reading, and the code below relies on both.
  for (const char candidate : {',', ';', '\t'}) {
    csv::Reader reader(text, candidate);
    csv::Finding finding;
    if (reader.next(header, finding) != csv::Reader::Next::row) continue;
    // Reset for each candidate, so that a partial match under one separator does not leak into the
    // next.
    std::fill(std::begin(column_of), std::end(column_of), -1);
    for (size_t i = 0; i < header.cells.size(); ++i) {
      const std::string name = lower(trimmed(header.cells[i].text));
      for (int c = 0; c < COLUMNS; ++c) {
        // The first column of a name wins. A second one of the same name stays unassigned and is
        // reported below among the unknown columns.
        if (name == COLUMN_NAMES[c] && column_of[c] < 0) column_of[c] = static_cast<int>(i);
      }
    }
    // The other three columns may be missing; their -1 makes every row read them as empty cells.
    if (column_of[ANSWER] >= 0 && column_of[FILE_NAME] >= 0) {
      separator = candidate;
      break;
    }
  }
  if (separator == 0) {
    problem({1, 1},
            "the first row is no manifest header: it names the columns answer and file, and optionally factor, "
            "zero_negatives and days_in_month (separated by commas, semicolons or tabs)");
    return manifest;
  }
  for (size_t i = 0; i < header.cells.size(); ++i) {
    const std::string name = lower(trimmed(header.cells[i].text));
    bool known = false;
    // A header cell is known when some column was assigned to its position, so this also catches
    // repeated names, which a plain comparison of names would let through.
    for (int c = 0; c < COLUMNS; ++c) known = known || column_of[c] == static_cast<int>(i);
    if (known) continue;
    problem({header.cells[i].line, header.cells[i].column},
            name.empty() ? "a column without a name"
                         : "unknown column " + quote(header.cells[i].text) +
                               " (answer, file, factor, zero_negatives, days_in_month; each once)");
  }
  // With a comma as the separator a comma inside a factor is not converted, even in a quoted cell;
  // it goes to parse_factors as written.
  const bool decimal_comma = separator != ',';

  // A new reader starts at the top of the text again, so the header comes out once more and is
  // dropped before the rows.
  csv::Reader reader(text, separator);
  csv::Row row;
  csv::Finding finding;
  reader.next(row, finding);  // the header, read above
  // Keyed by the answer's name exactly as written. "a.txt" and "./a.txt" make two entries here;
  // run_batch finds by their Identity that they are one file.
  std::map<std::string, size_t> by_answer;
  for (;;) {
    const csv::Reader::Next next = reader.next(row, finding);
    if (next == csv::Reader::Next::end) break;
    // A malformed row ends the reading, since the reader's place in the text is no longer certain.
    // Problems of the rows before it are kept and reported with it.
    if (next == csv::Reader::Next::error) {
      problem({finding.line, finding.column}, finding.message);
      break;
    }
    // Gives an empty cell both for a column the header lacks and for a row that stops short, so
    // the checks below need no case of their own for either.
    const auto cell = [&](Column c) -> csv::Cell {
      if (column_of[c] >= 0 && static_cast<size_t>(column_of[c]) < row.cells.size()) return row.cells[column_of[c]];
      // A short row: the missing cell is empty, placed after the row's last.
      csv::Cell empty;
      empty.line = row.line;
      // Points just past the separator that would follow the last cell: a last cell "b.txt" at
      // column 9 fills 9 to 13, the separator would be 14, and the missing cell is placed at 9 + 5
      // + 1 = 15.
      empty.column = row.cells.empty() ? 1 : row.cells.back().column + row.cells.back().text.size() + 1;
      return empty;
    };
    // Extra cells are accepted while they are blank, as in a row that ends in surplus separators;
    // one with content has no column to belong to.
    for (size_t i = header.cells.size(); i < row.cells.size(); ++i) {
      if (!trimmed(row.cells[i].text).empty())
        problem({row.cells[i].line, row.cells[i].column}, "a cell beyond the header's columns");
    }
    const csv::Cell answer = cell(ANSWER);
    const csv::Cell file = cell(FILE_NAME);
    const csv::Cell factor = cell(FACTOR);
    const csv::Cell zero = cell(ZERO_NEGATIVES);
    const csv::Cell days = cell(DAYS_IN_MONTH);
    // Every cell of the row is checked before the row is dropped, so one pass can report several
    // problems of the same row.
    bool good = true;
    // File names are tested and used untrimmed, because blanks at the ends can be part of a name.
    if (answer.text.empty()) {
      problem({answer.line, answer.column}, "no answer file named");
      good = false;
    }
    if (file.text.empty()) {
      problem({file.line, file.column}, "no data file named");
      good = false;
    }
    core::Source source;
    std::string factor_text(trimmed(factor.text));
    if (factor_text.empty()) {
      source.factor.fill(1.0f);
    } else {
      // The conversion works on a copy: "0,5" is parsed as "0.5", while factor_text keeps the
      // user's spelling for the report.
      std::string read = factor_text;
      if (decimal_comma) std::replace(read.begin(), read.end(), ',', '.');
      std::string why;
      if (!parse_factors(read, source.factor, why)) {
        problem({factor.line, factor.column}, "factor " + quote(factor.text) + ": " + why);
        good = false;
      }
    }
    bool zero_negatives = false;
    bool days_in_month = false;
    if (!yes_no(zero.text, zero_negatives)) {
      problem({zero.line, zero.column}, "zero_negatives " + quote(zero.text) + " is not yes or no (empty: no)");
      good = false;
    }
    if (!yes_no(days.text, days_in_month)) {
      problem({days.line, days.column}, "days_in_month " + quote(days.text) + " is not yes or no (empty: no)");
      good = false;
    }
    // Skipped before by_answer is touched, so a bad row does not create an answer; the next good
    // row of that name becomes its first.
    if (!good) continue;
    // The value offered is the index a new entry would get, so the third new answer gets 2, while
    // a known name keeps the index it has. An index stays valid when the entries vector grows and
    // moves its elements; a pointer would not.
    const auto [found, fresh] = by_answer.try_emplace(answer.text, manifest.entries.size());
    if (fresh) {
      Entry& entry = manifest.entries.emplace_back();
      entry.answer = answer.text;
      entry.path = opened_name(manifest_name, answer.text);
      entry.place = {answer.line, answer.column};
      entry.combination.answer = entry.path;
      entry.combination.zero_negatives = zero_negatives;
      entry.zero_place = {zero.line, zero.column};
      entry.days_place = {days.line, days.column};
    }
    Entry& entry = manifest.entries[found->second];
    // The choice belongs to the whole combination, so a later row may repeat it but not change it.
    // An empty cell means no here too, and so conflicts with an earlier yes.
    if (!fresh && zero_negatives != entry.combination.zero_negatives) {
      problem({zero.line, zero.column}, "zero_negatives differs from line " + std::to_string(entry.zero_place.line) +
                                            " of the same answer " + quote(entry.answer));
      continue;
    }
    // This choice is stored on each source instead of on the combination. Since all accepted rows
    // agree, the first source can stand for the answer.
    if (!fresh && !entry.combination.sources.empty() && days_in_month != entry.combination.sources[0].days_in_month) {
      problem({days.line, days.column}, "days_in_month differs from line " + std::to_string(entry.days_place.line) +
                                            " of the same answer " + quote(entry.answer));
      continue;
    }
    source.path = opened_name(manifest_name, file.text);
    source.days_in_month = days_in_month;
    entry.combination.sources.push_back(std::move(source));
    entry.files.push_back(file.text);
    entry.factors.push_back(factor_text.empty() ? "1" : factor_text);
    entry.file_places.push_back({file.line, file.column});
  }
  // Reached with a header and no rows. The message is left out when something else was reported,
  // because that already explains why there are no answers.
  if (manifest.problems.empty() && manifest.entries.empty()) problem({1, 1}, "the manifest names no answer");
  return manifest;
}

// ---------------------------------------------------------------- the run

struct Outcome {
  // Stays EXIT_OK until something fails, be it in run_one or later in the commit, so it is final
  // only once the committing thread has been joined.
  int status = EXIT_OK;
  std::string reason;  // why it failed
  frontend::RunReport report;
  std::vector<std::string> warnings;
  // This is not the same as success: an answer refused for a value too wide, or lost while being
  // written, still has its figures, and the summaries show them beside the failure.
  bool ran = false;  // the rows were built (the report is filled)
};

std::string shortest(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The report of one run as combine's summary sees it, from the batch's readings.
void fill_report(const Entry& entry, const std::vector<core::Input>& inputs, const core::RunResult& result,
                 frontend::RunReport& report) {
  // Relies on entry.inputs having one element per source, which holds because the batch is refused
  // if any data file failed its check.
  report.answer = entry.answer;
  report.zero_negatives = entry.combination.zero_negatives;
  for (size_t i = 0; i < entry.combination.sources.size(); ++i) {
    SourceReport& source = report.sources.emplace_back();
    source.file = entry.files[i];
    source.factor_text = entry.factors[i];
    source.factors = entry.combination.sources[i].factor;
    source.days_in_month = entry.combination.sources[i].days_in_month;
    source.facts = inputs[entry.inputs[i]].facts;
  }
  add_run_figures(result, report);
}

// One combination up to its written-out temporary: the run, the refusal of
// values too wide, the rows.
void run_one(const Entry& entry, const std::vector<core::Input>& inputs, bool lenient, atomic::Output& output,
             Outcome& outcome) {
  std::vector<const core::Input*> read;
  // Points into the readings that all workers share, without copying them. This holds because the
  // vector of inputs no longer changes once the workers start.
  for (const size_t i : entry.inputs) read.push_back(&inputs[i]);
  core::RunResult result;
  if (const runtime::Outcome ran = core::run(entry.combination, read, result); !ran.ok()) {
    // A failure tied to one source is shown under that data file's name as the manifest has it; a
    // negative index means no single source is to blame, and the answer is named instead.
    const std::string shown = result.failed_source >= 0 ? entry.files[result.failed_source] : entry.answer;
    outcome.status = exit_status(ran);
    outcome.reason = failure_line(ran.facts(), shown);
    return;
  }
  fill_report(entry, inputs, result, outcome.report);
  outcome.warnings = warnings(outcome.report);
  outcome.ran = true;
  // Tested before the output is opened, so a refused answer has nothing to undo. With --lenient
  // the run goes on and the rows carry asterisks.
  if (const std::string unwritable = first_unwritable_field(result); !unwritable.empty() && !lenient) {
    outcome.warnings.clear();  // of rows never written
    outcome.status = EXIT_FINDINGS;
    outcome.reason = unwritable + "; not written (--lenient writes asterisks, as the dialogue does)";
    return;
  }
  std::string problem;
  std::string rows;
  // Every row takes the same number of bytes, so the text is sized once, and the pointer that
  // walks through it stays valid because nothing resizes it afterwards.
  rows.resize(result.rows.size() * files::render::ANSWER_ROW_BYTES);
  char* at = rows.data();
  for (const core::AnswerRow& row : result.rows) {
    char text[files::render::ANSWER_ROW_BYTES];
    files::render::format_answer_row(row.row, text);
    std::memcpy(at, text, sizeof text);
    at += sizeof text;
  }
  // Each step runs only if the one before it succeeded, and problem holds the reason of the one
  // that failed. Success leaves the output uncommitted: the answer is put in place later, by the
  // commit of the whole group.
  if (!output.open_in_batch(entry.path, problem) || !output.write(rows, problem) || !output.write_out(problem)) {
    output.abandon();
    outcome.status = EXIT_SERIOUS;
    outcome.reason = problem;
  }
}

// A progress line on a terminal's standard error, once the batch has
// taken about a second.
class Progress {
 public:
  // Only a terminal gets the line, so a redirected standard error holds no control sequences.
  explicit Progress(size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {}
  void update(size_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Silent for the first second, then at most one line every 200 ms. The test of written_ lets
    // the first line through, since last_ has no meaning before it.
    if (seconds < 1.0 || (written_ && now - last_ < std::chrono::milliseconds(200) && done < total_)) return;
    last_ = now;
    const double rate = static_cast<double>(done) / seconds;
    // With 200 of 1000 answers done in 4 seconds the rate is 50 a second and 800 / 50 = 16 seconds
    // are left. While nothing is done the rate is 0, and the test avoids dividing by it.
    const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0.0;
    char line[160];
    // The carriage return goes back over the previous line, and the escape sequence at the end
    // clears what a longer one left behind.
    std::snprintf(line, sizeof line, "\rqarlent batch: %zu/%zu answers, %.0f/s, %.0f s left\x1b[K", done, total_, rate,
                  left);
    std::string lost;
    atomic::put(stderr, line, lost);
    written_ = true;
  }
  void end() {
    std::string lost;
    if (written_) atomic::put(stderr, "\r\x1b[K", lost);
  }

 private:
  size_t total_;
  bool shown_;
  bool written_ = false;
  // The clock starts when run_batch creates the object, after the data files have been read, so
  // the rate covers the combinations alone.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_;
};

// The processors this process may run on (its affinity mask), at least one.
size_t processors_available() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<size_t>(CPU_COUNT(&set));
  // Used when the mask cannot be read, for instance because the machine has more processors than
  // cpu_set_t can hold. hardware_concurrency may return 0, hence the floor of one.
  return std::max(1u, std::thread::hardware_concurrency());
}

// Outputs held open at once: two descriptors each, within the process's limit.
size_t outputs_at_once() {
  struct rlimit limit;
  // With a limit of 256 descriptors, (256 - 64) / 2 allows 96 outputs, and BATCH_OUTPUTS caps a
  // larger result. Limits of 96 or less give 16, which also keeps the subtraction from wrapping
  // below zero.
  size_t most = atomic::BATCH_OUTPUTS;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    most = std::min<size_t>(most, limit.rlim_cur > 96 ? (limit.rlim_cur - 64) / 2 : 16);
  return most;
}

// ---------------------------------------------------------------- the summary

std::string period_text(const Outcome& outcome) {
  // Without rows there is no first or last year to show. A single year is written once, "1990",
  // and a range as "1961-1990".
  if (!outcome.ran || outcome.report.rows == 0) return "";
  const auto& r = outcome.report;
  return r.first_year == r.last_year ? std::to_string(r.first_year)
                                     : std::to_string(r.first_year) + "-" + std::to_string(r.last_year);
}

std::string status_text(const Outcome& outcome) { return outcome.status == EXIT_OK ? "ok" : "failed"; }

// The header and the fields are written by separate code and must keep the same order. Text goes
// through append_cell; numbers are appended as they are. The figures depend on ran and not on
// status, so an answer that was not run has empty cells where a zero would mislead.
std::string summary_csv(const std::vector<Entry>& entries, const std::vector<Outcome>& outcomes) {
  std::string out = "answer,sources,period,rows,average,zeroed,warnings,status,reason\r\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const Outcome& o = outcomes[i];
    csv::append_cell(out, entries[i].answer);
    out += "," + std::to_string(entries[i].combination.sources.size()) + ",";
    csv::append_cell(out, period_text(o));
    out += "," + (o.ran ? std::to_string(o.report.rows) : "") + "," + (o.ran ? shortest(o.report.average) : "") + "," +
           (o.ran ? std::to_string(o.report.zeroed) : "") + "," + std::to_string(o.warnings.size()) + "," +
           status_text(o) + ",";
    csv::append_cell(out, o.reason);
    out += "\r\n";
  }
  return out;
}

std::string summary_json(const std::vector<Entry>& entries, const std::vector<Outcome>& outcomes, int status) {
  using Json = nlohmann::ordered_json;
  Json answers = Json::array();
  size_t failed = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Outcome& o = outcomes[i];
    Json answer;
    answer["answer"] = entries[i].answer;
    answer["sources"] = entries[i].combination.sources.size();
    answer["first_year"] = o.ran && o.report.rows > 0 ? Json(o.report.first_year) : Json(nullptr);
    answer["last_year"] = o.ran && o.report.rows > 0 ? Json(o.report.last_year) : Json(nullptr);
    answer["rows"] = o.ran ? Json(o.report.rows) : Json(nullptr);
    // JSON has no notation for NaN or infinity, so an average that is not finite becomes null,
    // like the figures of an answer that was not run.
    answer["average"] = o.ran && std::isfinite(o.report.average) ? Json(o.report.average) : Json(nullptr);
    answer["zeroed"] = o.ran ? Json(o.report.zeroed) : Json(nullptr);
    answer["warnings"] = o.warnings;
    answer["status"] = status_text(o);
    answer["exit_status"] = o.status;
    answer["reason"] = o.status == EXIT_OK ? Json(nullptr) : Json(o.reason);
    if (o.status != EXIT_OK) ++failed;
    answers.push_back(std::move(answer));
  }
  Json all;
  all["status"] = status;
  all["answers_written"] = entries.size() - failed;
  all["answers_failed"] = failed;
  all["answers"] = std::move(answers);
  // A file name need not be valid UTF-8, and dump would throw on such bytes by default. With
  // replace it puts the replacement character there, and the summary still comes out, on one line.
  return all.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string summary_table(const std::vector<Entry>& entries, const std::vector<Outcome>& outcomes) {
  std::vector<std::vector<std::string>> cells;
  cells.push_back({"answer", "sources", "period", "rows", "average", "zeroed", "warnings", "status"});
  size_t failed = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Outcome& o = outcomes[i];
    if (o.status != EXIT_OK) ++failed;
    cells.push_back({shown_name(entries[i].answer), std::to_string(entries[i].combination.sources.size()),
                     period_text(o), o.ran ? std::to_string(o.report.rows) : "-",
                     o.ran ? shortest(o.report.average) : "-", o.ran ? std::to_string(o.report.zeroed) : "-",
                     std::to_string(o.warnings.size()), o.status == EXIT_OK ? "ok" : "failed: " + o.reason});
  }
  std::vector<size_t> width(cells[0].size(), 0);
  for (const auto& row : cells) {
    // The last column is left out, so a long failure reason neither widens the table nor puts
    // blanks at the end of the other rows.
    for (size_t c = 0; c + 1 < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string out;
  for (const auto& row : cells) {
    for (size_t c = 0; c < row.size(); ++c) {
      // Answer, period and status are aligned left, the counts and the average right: under the
      // heading "sources" a 3 gets six blanks in front.
      const bool left = c == 0 || c == 2 || c + 1 == row.size();
      const std::string pad(c + 1 < row.size() ? width[c] - row[c].size() : 0, ' ');
      out += left ? row[c] + (c + 1 < row.size() ? pad : "") : pad + row[c];
      if (c + 1 < row.size()) out += "  ";
    }
    out += "\n";
  }
  out += std::to_string(entries.size() - failed) + " of " + std::to_string(entries.size()) + " answers written";
  if (failed > 0) out += ", " + std::to_string(failed) + " failed";
  out += "\n";
  return out;
}

// ---------------------------------------------------------------- the command

void say(const BatchArguments& arguments, const Problem& problem) {
  const std::string shown = arguments.manifest == "-" ? "standard input" : arguments.manifest;
  error_line("batch", shown_name(shown) + ":" + std::to_string(problem.line) + ":" + std::to_string(problem.column) +
                          ": " + problem.message);
}

// Every problem said, the first as the JSON object too; the highest status.
int refuse(const BatchArguments& arguments, const std::vector<Problem>& problems) {
  int status = 0;
  for (const Problem& problem : problems) {
    say(arguments, problem);
    status = std::max(status, problem.status);
  }
  if (arguments.json && !problems.empty()) {
    FailureReport report;
    report.status = status;
    // The kind follows from the status alone: a usage status is "usage", findings in the data are
    // "data", and anything else is "input".
    report.kind = status == EXIT_USAGE ? "usage" : status == EXIT_FINDINGS ? "data" : "input";
    report.message = problems.front().message;
    report.file = arguments.manifest;
    report.line = problems.front().line;
    report.column = static_cast<int>(problems.front().column);
    // When the summary was meant for a file, the JSON object goes to standard error and that file
    // is left alone.
    put(arguments.output == atomic::STANDARD_OUTPUT ? stdout : stderr, failure_json(report));
  }
  return status;
}

// Takes the manifest into memory whole, because read_manifest starts over on it and a pipe can be
// read only once. An empty manifest is not a failure here; it is reported later as having no
// header.
bool read_text(const std::string& name, std::string& text, std::string& problem) {
  if (name == "-") {
    if (!atomic::standard_input_open(problem)) return false;
    std::ostringstream all;
    all << std::cin.rdbuf();
    text = all.str();
    if (std::cin.bad()) {
      problem = "cannot read standard input";
      return false;
    }
    return true;
  }
  struct stat attributes;
  // On Linux a directory can be opened for reading and fails only at the read, so it is tested
  // first to give a clear reason.
  if (::stat(name.c_str(), &attributes) == 0 && S_ISDIR(attributes.st_mode)) {
    problem = quote(name) + " is a directory, not a manifest";
    return false;
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    problem = "cannot read the manifest " + quote(name) + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  if (!in && !in.eof()) {
    problem = "cannot read the manifest " + quote(name);
    return false;
  }
  text = all.str();
  return true;
}

// The order matters: arguments, manifest, names of the answers, data files, and only then the
// runs. Every return before the outputs are created leaves the answers as they were, so a new
// check that can refuse the batch belongs before that point.
int run_batch(const BatchArguments& arguments) {
  if (arguments.manifest.empty()) return usage_error("batch", "no manifest given (see 'qarlent batch --help')");
  if (arguments.json && arguments.csv) return usage_error("batch", "--json and --csv exclude each other");
  if (arguments.quiet && (arguments.json || arguments.csv || arguments.output != atomic::STANDARD_OUTPUT))
    return usage_error("batch", "--quiet excludes --json, --csv and -o (they are the summary)");
  if (arguments.threads < 0) return usage_error("batch", "-j takes a number of threads, 1 or more");
  std::string problem;
  // Checked at the start, although the summary is written last, so that a wrong -o does not come
  // to light only after all the work.
  if (!atomic::check_target(arguments.output, problem)) return usage_error("batch", problem);
  flowtable::Years years;
  if (!arguments.years.empty() && !parse_years(arguments.years, years, problem)) return usage_error("batch", problem);
  std::string text;
  if (!read_text(arguments.manifest, text, problem)) return failure("batch", problem, EXIT_SERIOUS);

  // Every problem of the manifest said at once: its cells, then its files.
  Manifest manifest = read_manifest(arguments.manifest, text);
  for (Entry& entry : manifest.entries) entry.combination.years = years;
  std::vector<Problem> problems = std::move(manifest.problems);

  // The answers: each a target, each file once.
  std::map<Identity, size_t> answer_of;
  for (size_t e = 0; e < manifest.entries.size(); ++e) {
    const Entry& entry = manifest.entries[e];
    if (!atomic::check_target(entry.path, problem)) {
      problems.push_back({entry.place.line, entry.place.column, problem, EXIT_USAGE});
      continue;
    }
    Identity identity;
    if (!identify(entry.path, identity)) continue;  // the output's open says why
    // The entry that names a file first keeps it, and the map goes on pointing to that entry for
    // the checks of the data files.
    const auto [found, fresh] = answer_of.try_emplace(identity, e);
    if (!fresh) {
      const Entry& first = manifest.entries[found->second];
      problems.push_back({entry.place.line, entry.place.column,
                          "the answer " + quote(entry.answer) + " is the answer " + quote(first.answer) + " of line " +
                              std::to_string(first.place.line) + " again",
                          EXIT_USAGE});
    }
  }
  // The summary is written after the answers and would replace the one it shares a file with.
  if (arguments.output != atomic::STANDARD_OUTPUT) {
    Identity identity;
    if (identify(arguments.output, identity) && answer_of.count(identity) > 0)
      return usage_error("batch", "the summary " + quote(arguments.output) + " is an answer of the manifest");
  }

  // The data files: each checked, and each file read once however many rows name it.
  std::vector<core::Input> inputs;
  // Two maps with different jobs: this one gives the input index of a file under any name, while
  // input_by_name spares a repeated spelling its checks.
  std::map<Identity, size_t> input_of;
  std::map<std::string, Identity> input_by_name;
  std::vector<std::pair<size_t, size_t>> first_use;  // entry and source that first named each input
  for (size_t e = 0; e < manifest.entries.size(); ++e) {
    Entry& entry = manifest.entries[e];
    for (size_t s = 0; s < entry.combination.sources.size(); ++s) {
      const Place& place = entry.file_places[s];
      const std::string& path = entry.combination.sources[s].path;
      // A name already checked is the same file: an ensemble names a few files many times.
      if (const auto known = input_by_name.find(path); known != input_by_name.end()) {
        // The short way is open only to files that are no answer. A file that is an answer may be
        // read by its own combination but not by another, so each entry that names it has to go
        // through the full test.
        if (answer_of.count(known->second) == 0) {
          entry.inputs.push_back(input_of.at(known->second));
          continue;
        }
      }
      Identity identity;
      if (!check_data_file(path, problem) || !identify(path, identity)) {
        problems.push_back({place.line, place.column, problem, EXIT_SERIOUS});
        continue;
      }
      // A combination may read its own answer, because all data files are read before any answer
      // is replaced. Another combination's answer is refused.
      if (const auto answer = answer_of.find(identity); answer != answer_of.end() && answer->second != e) {
        const Entry& other = manifest.entries[answer->second];
        problems.push_back({place.line, place.column,
                            "the data file " + quote(entry.files[s]) + " is the answer " + quote(other.answer) +
                                " of line " + std::to_string(other.place.line) +
                                ", another combination: its old and new contents would both be read",
                            EXIT_USAGE});
        continue;
      }
      input_by_name.try_emplace(path, identity);
      const auto [found, fresh] = input_of.try_emplace(identity, inputs.size());
      if (fresh) {
        inputs.emplace_back();
        first_use.emplace_back(e, s);
      }
      entry.inputs.push_back(found->second);
    }
  }
  if (!problems.empty()) return refuse(arguments, problems);
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto [e, s] = first_use[i];
    const Entry& entry = manifest.entries[e];
    // Strict as combine reads: every finding on standard error, an error in
    // any input refusing the batch (with --lenient, every finding a warning).
    core::ReadOptions reading;
    reading.findings = true;
    reading.years = years;
    runtime::Outcome read = core::read_input(entry.combination.sources[s].path, inputs[i], reading);
    uint64_t errors = 0;
    std::string lost;
    for (const core::InputFinding& finding : inputs[i].findings) {
      // With --lenient an error is still printed, but as a warning, and does not count towards
      // refusing the batch.
      const bool error = finding.severity == files::records::FindingSeverity::error && !arguments.lenient;
      errors += error ? 1 : 0;
      std::string line = shown_name(shown_file(entry.files[s]));
      if (finding.line != 0) line += ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column);
      atomic::put(stderr, line + (error ? ": error: " : ": warning: ") + finding.message + "\n", lost);
    }
    if (errors > 0) {
      problems.push_back({entry.file_places[s].line, entry.file_places[s].column,
                          quote(entry.files[s]) + ": " + std::to_string(errors) + (errors == 1 ? " error" : " errors") +
                              " in the data file (above); --lenient reads it as the dialogue does",
                          EXIT_FINDINGS});
      continue;
    }
    // A year the table cannot hold fails every merge of the file: found here, before anything is written.
    if (read.ok() && !inputs[i].records.empty() && !years.holds(inputs[i].records.back().record.year)) {
      // The merge is tried on a table that is thrown away, only to get the failure a real run
      // would meet. Its outcome replaces read, so the test below reports it in the same way as a
      // failed read.
      const auto table = std::make_unique<flowtable::SizedTable>(years);
      core::InputRecords records(inputs[i]);
      read = core::merge_records(*table, records, 1.0f);
    }
    if (!read.ok()) {
      problems.push_back({entry.file_places[s].line, entry.file_places[s].column,
                          failure_line(read.facts(), entry.files[s]), exit_status(read)});
    }
  }
  if (!problems.empty()) return refuse(arguments, problems);

  // The combinations, a group of outputs at a time: run and written out on
  // the threads, then committed together.
  std::vector<std::string> targets;
  for (const Entry& entry : manifest.entries) targets.push_back(entry.path);
  atomic::remove_leftovers(targets);
  const size_t total = manifest.entries.size();
  // Sized in full before any thread starts, so each one writes to its own element without a lock
  // and nothing moves in memory.
  std::vector<Outcome> outcomes(total);
  const size_t threads = arguments.threads > 0 ? static_cast<size_t>(arguments.threads) : processors_available();
  // Two groups of outputs: one committed while the threads write the next.
  const size_t group = outputs_at_once() / 2;
  // With groups of 48 and 100 answers, the groups are 48, 48 and 4 and use the first, the second
  // and again the first set of outputs.
  std::vector<atomic::Output> outputs[2] = {std::vector<atomic::Output>(std::min(group, total)),
                                            std::vector<atomic::Output>(std::min(group, total))};
  Progress progress(total);
  // Runs on its own thread while the workers fill the next group. That needs no lock, as it
  // touches only the outcomes and outputs of its own range.
  const auto commit = [&](size_t from, size_t count, std::vector<atomic::Output>& written_to) {
    std::vector<atomic::Output*> written;
    std::vector<size_t> written_index;
    for (size_t k = 0; k < count; ++k) {
      if (outcomes[from + k].status != EXIT_OK) continue;
      written.push_back(&written_to[k]);
      // Failed answers are left out, so positions in written no longer match the group. If answers
      // 0 and 2 of a group starting at 48 succeeded, this holds 48 and 50.
      written_index.push_back(from + k);
    }
    std::vector<std::string> problems_of_group;
    atomic::commit_together(written, problems_of_group);
    for (size_t w = 0; w < written.size(); ++w) {
      if (problems_of_group[w].empty()) continue;
      outcomes[written_index[w]].status = EXIT_SERIOUS;
      outcomes[written_index[w]].reason = problems_of_group[w];
    }
  };
  std::thread committing;
  for (size_t from = 0, turn = 0; from < total; from += group, turn ^= 1) {
    const size_t count = std::min(group, total - from);
    std::vector<atomic::Output>& these = outputs[turn];
    // Hands out the positions of the group: each fetch_add gives a different one, so an answer is
    // run exactly once, and a slow combination does not hold up the others. A thread stops when it
    // draws a number past the end.
    std::atomic<size_t> next{0};
    const auto work = [&] {
      for (size_t k; (k = next.fetch_add(1)) < count;)
        run_one(manifest.entries[from + k], inputs, arguments.lenient, these[k], outcomes[from + k]);
    };
    if (threads <= 1 || count == 1) {
      work();
    } else {
      std::vector<std::thread> pool;
      for (size_t t = 0; t < std::min(threads, count); ++t) pool.emplace_back(work);
      // All rows of the group are written out before its commit begins, and the workers'
      // references to this round's variables end here.
      for (std::thread& thread : pool) thread.join();
    }
    // The previous commit must be over before the next starts: its set of outputs is used again in
    // the following round, and assigning to a std::thread that is still joinable terminates the
    // program.
    if (committing.joinable()) committing.join();
    // At this point exactly the groups before this one have been committed, so from is the number
    // of answers finished.
    progress.update(from);
    // from and count are copied into the thread, because the loop goes on to change them. The
    // outputs are passed by reference and outlive the thread, which is joined in the next round or
    // after the loop.
    committing = std::thread(commit, from, count, std::ref(these));
  }
  // The last group is still being committed when the loop ends; only after this join may the
  // outcomes be read.
  if (committing.joinable()) committing.join();
  progress.end();

  int status = EXIT_OK;
  for (const Outcome& outcome : outcomes) status = std::max(status, outcome.status);
  if (!arguments.quiet) {
    const std::string summary = arguments.json  ? summary_json(manifest.entries, outcomes, status)
                                : arguments.csv ? summary_csv(manifest.entries, outcomes)
                                                : summary_table(manifest.entries, outcomes);
    // If the summary cannot be written, the batch ends with EXIT_SERIOUS although the answers
    // already committed stay in place.
    atomic::Output output;
    if (!output.open(arguments.output, problem) || !output.write(summary, problem) ||
        !atomic::streams_written(problem) || !output.commit(problem))
      return failure("batch", problem, EXIT_SERIOUS);
  }
  // Warnings (with neither --json nor --quiet), then each failed answer with its reason.
  std::string lost;
  for (size_t i = 0; i < total; ++i) {
    // The JSON summary carries the warnings' text itself. The CSV and the table show only their
    // number, so for those the text goes to standard error.
    if (arguments.json || arguments.quiet) continue;
    for (const std::string& warning : outcomes[i].warnings)
      atomic::put(stderr, "qarlent batch: warning: " + shown_name(manifest.entries[i].answer) + ": " + warning + "\n",
                  lost);
  }
  // Failures are printed in every mode, so that --quiet still tells which answer failed and why.
  for (size_t i = 0; i < total; ++i) {
    if (outcomes[i].status != EXIT_OK)
      atomic::put(stderr, "qarlent batch: " + shown_name(manifest.entries[i].answer) + ": " + outcomes[i].reason + "\n",
                  lost);
  }
  return status;
}

}  // namespace

// The parser keeps references to the members of arguments and fills them after this function has
// returned. The returned closure shares ownership, so it must be kept until parsing is done and
// the command has run.
Run define_batch(CLI::App& command) {
  auto arguments = std::make_shared<BatchArguments>();
  command.add_option("MANIFEST", arguments->manifest,
                     "The manifest: a CSV table of answer,file,factor rows ('-': standard input)");
  command.add_option("-j,--jobs", arguments->threads, "Combinations run at once (default: the processors available)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  command.add_flag("--json", arguments->json, "The summary as one JSON object");
  command.add_flag("--csv", arguments->csv, "The summary as CSV: one row per answer");
  command.add_option("-o,--output", arguments->output, "The summary's file ('-', the default: standard output)")
      ->type_name("SUMMARY");
  command.add_flag("-q,--quiet", arguments->quiet, "No summary and no warnings (the status still tells)");
  add_years_option(command, arguments->years);
  command.add_flag("--lenient", arguments->lenient,
                   "Write values too wide for their columns as asterisks, as the dialogue does, instead of failing "
                   "that answer");
  command.footer(FOOTER);
  return [arguments]() { return run_batch(*arguments); };
}

}  // namespace cli
