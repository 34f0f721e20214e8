// qarlent._core: the core's reading, rendering, run, checks and statistics
// for the Python package, which turns what this returns into DataFrames and
// exceptions. Every call sets the floating-point mode the core needs and
// gives the caller's back; the file work runs without the GIL, on values
// of its own, so that calls from several threads are safe. Nothing here
// touches a signal disposition or ends the process.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "atomic/atomic.h"
#include "core/core.h"
#include "csv/csv.h"
#include "files/records/records.h"
#include "files/render/render.h"
#include "flowtable/flowtable.h"
#include "frontend/exit_status.h"
#include "frontend/messages.h"
#include "frontend/sources.h"
#include "frontend/summary.h"
#include "runtime/runtime.h"
#include "stats/stats.h"

namespace py = pybind11;

namespace {

constexpr int NMONTHS = flowtable::NMONTHS;

// The run's floating-point mode for the length of one call; the caller's
// mode (its rounding, its traps, its flags) comes back at the end.
class FloatingPointMode {
 public:
  FloatingPointMode() {
    std::fegetenv(&saved_);
    runtime::floating_point_setup();
  }
  ~FloatingPointMode() { std::fesetenv(&saved_); }
  FloatingPointMode(const FloatingPointMode&) = delete;
  FloatingPointMode& operator=(const FloatingPointMode&) = delete;

 private:
  std::fenv_t saved_;
};

const char* kind_name(runtime::FailureKind kind) {
  switch (kind) {
    case runtime::FailureKind::invalid_character:
      return "invalid_character";
    case runtime::FailureKind::out_of_range:
      return "out_of_range";
    case runtime::FailureKind::system:
      return "system";
    case runtime::FailureKind::directory:
      return "directory";
    case runtime::FailureKind::rejected_name:
      return "rejected_name";
    case runtime::FailureKind::subscript:
      return "year_outside_table";
    case runtime::FailureKind::end_of_input:
      return "end_of_input";
    case runtime::FailureKind::console_output:
      return "console_output";
  }
  return "system";
}

// A failure that ended a reading or a run as the facts DataError carries:
// the file as shown, the line and column (None where unknown), the kind,
// the one line every front end says, and the exit status a run ends with.
py::dict failure_facts(const runtime::Outcome& failure, const std::string& shown) {
  const runtime::FailureFacts& facts = failure.facts();
  // A year outside the table is a fault of the year field: its first column.
  const int column =
      facts.kind == runtime::FailureKind::subscript && facts.column == 0 ? files::records::YEAR_COLUMN : facts.column;
  py::dict out;
  out["file"] = py::bytes(shown);
  out["line"] = facts.line > 0 ? py::object(py::int_(facts.line)) : py::none();
  out["column"] = facts.line > 0 && column > 0 ? py::object(py::int_(column)) : py::none();
  out["kind"] = kind_name(facts.kind);
  out["message"] = frontend::failure_line(facts, shown);
  out["status"] = frontend::exit_status(failure);
  return out;
}

std::string os_path(const py::object& path) {
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

template <typename T>
py::array_t<T> matrix(size_t rows) {
  return py::array_t<T>({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(NMONTHS)});
}

// ---------------------------------------------------------------- read

// A data file read once with the record scanner's findings, as every front end reads.
runtime::Outcome read_with_findings(const std::string& path, core::Input& input, flowtable::Years years = {}) {
  core::ReadOptions options;
  options.findings = true;
  options.years = years;
  return core::read_input(path, input, options);
}

// The findings as (file, line, column, kind, message) tuples; read as the
// dialogue reads (lenient), every one is a warning.
py::list finding_tuples(const core::Input& input, const std::string& shown, bool lenient) {
  py::list findings;
  for (const core::InputFinding& finding : input.findings) {
    const bool error = finding.severity == files::records::FindingSeverity::error && !lenient;
    findings.append(
        py::make_tuple(py::bytes(shown), finding.line, finding.column, error ? "error" : "warning", finding.message));
  }
  return findings;
}

// The first error finding as the facts DataError carries (status 1: nothing
// is read or written for a file with errors), or None.
py::object first_error(const core::Input& input, const std::string& shown) {
  for (const core::InputFinding& finding : input.findings) {
    if (finding.severity != files::records::FindingSeverity::error) continue;
    // A file that cannot be opened or read is the reading's own failure, with its status.
    using files::records::FindingKind;
    if (finding.kind == FindingKind::cannot_open || finding.kind == FindingKind::directory ||
        finding.kind == FindingKind::cannot_read)
      return py::none();
    py::dict out;
    out["file"] = py::bytes(shown);
    out["line"] = finding.line > 0 ? py::object(py::int_(finding.line)) : py::none();
    out["column"] = finding.line > 0 ? py::object(py::int_(finding.column)) : py::none();
    out["kind"] = "data_error";
    std::string where = shown;
    if (finding.line > 0) where += ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column);
    out["message"] = where + ": " + finding.message;
    out["status"] = static_cast<int>(frontend::EXIT_FINDINGS);
    return out;
  }
  return py::none();
}

// A data file read once with its findings and merged as a run merges it,
// without the GIL. False with the error DataError carries in `out["error"]`:
// the first error finding (unless lenient), or the reading's failure.
bool read_merged(const std::string& path, bool lenient, flowtable::Years table_years, core::Input& input,
                 std::vector<core::MergedYear>& years, py::dict& out) {
  runtime::Outcome outcome;
  {
    FloatingPointMode mode;
    py::gil_scoped_release unlocked;
    outcome = read_with_findings(path, input, table_years);
    // The merge refuses a year outside the table as a run does.
    if (outcome.ok()) outcome = core::merged_years(input, core::single_factor(path, 1.0f), years, table_years);
  }
  if (!lenient) {
    if (py::object error = first_error(input, path); !error.is_none()) {
      out["error"] = error;
      return false;
    }
  }
  if (!outcome.ok()) {
    out["error"] = failure_facts(outcome, path);
    return false;
  }
  out["error"] = py::none();
  return true;
}

py::dict read_file(const py::object& path_object, bool lenient, int32_t first_year, int32_t last_year) {
  const flowtable::Years table_years{first_year, last_year};
  const std::string path = os_path(path_object);
  core::Input input;
  std::vector<core::MergedYear> years;
  py::dict out;
  if (!read_merged(path, lenient, table_years, input, years, out)) return out;
  const size_t n = input.records.size();
  py::array_t<int32_t> year(static_cast<py::ssize_t>(n));
  py::array_t<uint64_t> line(static_cast<py::ssize_t>(n));
  py::array_t<float> annual(static_cast<py::ssize_t>(n));
  auto value = matrix<float>(n);
  auto blank = matrix<bool>(n);
  std::string flags(n * NMONTHS, ' ');
  auto y = year.mutable_unchecked<1>();
  auto l = line.mutable_unchecked<1>();
  auto a = annual.mutable_unchecked<1>();
  auto v = value.mutable_unchecked<2>();
  auto b = blank.mutable_unchecked<2>();
  const py::list findings = finding_tuples(input, path, lenient);
  const FloatingPointMode annuals_mode;
  for (size_t i = 0; i < n; ++i) {
    const core::KeptRecord& kept = input.records[i];
    y(i) = kept.record.year;
    l(i) = kept.line;
    csv::FlowYear record;
    std::copy(std::begin(kept.record.value), std::end(kept.record.value), record.value);
    a(i) = csv::annual_total(record);  // as a run adds it, blank fields 0.0
    for (int m = 0; m < NMONTHS; ++m) {
      const char flag = kept.record.flag[m];
      v(i, m) = kept.record.value[m];
      b(i, m) = (kept.blank_months >> m) & 1u;
      // A flag a run does not keep reads as none, as export writes it (the scanner's finding says so).
      if (flowtable::carried_flag(flag)) flags[i * NMONTHS + m] = flag;
    }
  }
  out["year"] = year;
  out["line"] = line;
  out["value"] = value;
  out["blank"] = blank;
  out["annual"] = annual;
  out["flag"] = py::bytes(flags);
  out["findings"] = findings;
  return out;
}

// ---------------------------------------------------------------- render, write

// A table in long form (one row per year and month) as the text `qarlent
// import` reads, through its reading and its rendering: the same checks,
// the same bytes. Values are written as the shortest decimal that reads
// back to the same binary32; a blank field as an empty value.
py::tuple render(py::array_t<int64_t, py::array::c_style | py::array::forcecast> years,
                 py::array_t<int64_t, py::array::c_style | py::array::forcecast> months,
                 py::array_t<float, py::array::c_style | py::array::forcecast> values, const std::string& flags,
                 py::array_t<bool, py::array::c_style | py::array::forcecast> blank) {
  const size_t n = static_cast<size_t>(years.size());
  if (static_cast<size_t>(months.size()) != n || static_cast<size_t>(values.size()) != n || flags.size() != n ||
      static_cast<size_t>(blank.size()) != n)
    throw py::value_error("the columns differ in length");
  const int64_t* y = years.data();
  const int64_t* m = months.data();
  const float* v = values.data();
  const bool* b = blank.data();
  std::string text = "year,month,value,flag,blank\r\n";
  std::string rendered;
  std::vector<csv::Finding> errors;
  {
    FloatingPointMode mode;
    py::gil_scoped_release unlocked;
    text.reserve(text.size() + n * 32);
    char number[48];
    for (size_t i = 0; i < n; ++i) {
      text += std::to_string(y[i]);
      text += ',';
      text += std::to_string(m[i]);
      text += ',';
      if (!b[i]) text.append(number, std::to_chars(number, number + sizeof number, v[i]).ptr);
      text += ',';
      if (flags[i] != ' ') {
        if (flags[i] == '"' || flags[i] == ',' || flags[i] == '\r' || flags[i] == '\n')
          csv::append_cell(text, std::string_view(&flags[i], 1));
        else
          text += flags[i];
      }
      text += ",\r\n";
    }
    const csv::Imported imported = csv::read_flow_csv(text);
    errors = imported.errors;
    if (errors.empty()) rendered = csv::render_flow_file(imported.years);
  }
  py::list found;
  for (const csv::Finding& error : errors) {
    // The line of the table's text: the header is line 1, row i is line i + 2.
    found.append(py::make_tuple(error.line >= 2 ? py::object(py::int_(error.line - 2)) : py::none(), error.message));
  }
  return py::make_tuple(py::bytes(rendered), found);
}

// `bytes` to `path` through an atomic output: the whole file or nothing.
void write_bytes(const py::object& path_object, const std::string& bytes) {
  const std::string path = os_path(path_object);
  std::string problem;
  bool ok = false;
  {
    py::gil_scoped_release unlocked;
    atomic::Output output;
    ok = atomic::check_target(path, problem) && output.open(path, problem) && output.write(bytes, problem) &&
         output.commit(problem);
  }
  if (!ok) throw std::runtime_error(problem);
}

// ---------------------------------------------------------------- combine

// A table given in memory, as a data file a run opens by name: an anonymous
// file that lives as long as this.
class MemorySource {
 public:
  explicit MemorySource(const std::string& bytes) {
    fd_ = ::memfd_create("qarlent-table", MFD_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("memfd_create failed: ") + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote =
          runtime::retry_interrupted([&] { return ::write(fd_, bytes.data() + done, bytes.size() - done); });
      if (wrote <= 0) {
        const int error = errno;
        ::close(fd_);
        throw std::runtime_error(std::string("writing a table to memory failed: ") + std::strerror(error));
      }
      done += static_cast<size_t>(wrote);
    }
  }
  ~MemorySource() { ::close(fd_); }
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
};

struct SourceSpec {
  std::string name;    // as the summary and the failures show it
  std::string factor;  // factor text: one factor or twelve separated by ':'
  bool in_memory = false;
  std::string bytes;  // the flow file of a table given in memory
};

py::dict combine(const std::vector<py::tuple>& given, bool zero_negatives, bool days_in_month,
                 const py::object& answer_object, bool lenient) {
  std::vector<SourceSpec> specs;
  for (const py::tuple& source : given) {
    SourceSpec spec;
    spec.in_memory = source[2].cast<bool>();
    spec.name = spec.in_memory ? source[0].cast<std::string>() : os_path(source[0]);
    spec.factor = source[1].cast<std::string>();
    if (spec.in_memory) spec.bytes = source[3].cast<std::string>();
    specs.push_back(std::move(spec));
  }
  const bool write_answer = !answer_object.is_none();
  const std::string answer = write_answer ? os_path(answer_object) : std::string();

  py::dict out;
  out["error"] = py::none();
  out["usage"] = py::none();
  out["unwritable"] = py::none();
  out["output"] = py::none();
  core::RunResult result;
  core::Combination combination;
  frontend::CombineOptions options;
  std::string problem;
  std::string summary;
  std::vector<std::string> warnings;
  runtime::Outcome outcome;
  frontend::ReadInputs read;
  bool usage_ok = true;
  bool written = true;
  std::string unwritable;
  {
    FloatingPointMode mode;
    py::gil_scoped_release unlocked;
    std::vector<std::unique_ptr<MemorySource>> memory;
    for (const SourceSpec& spec : specs) {
      std::string path = spec.name;
      if (spec.in_memory) {
        memory.push_back(std::make_unique<MemorySource>(spec.bytes));
        path = memory.back()->path();
      }
      // Always with its factor, so that a name holding '=' stays a name.
      options.sources.push_back(path + "=" + spec.factor);
    }
    options.zero_negatives = zero_negatives;
    options.days_in_month = days_in_month;
    options.lenient = lenient;
    usage_ok = frontend::make_combination(options, answer, combination, problem) &&
               (!write_answer || atomic::check_target(answer, problem));
    if (usage_ok) {
      // Every source read once with its findings; an error in any refuses the run, as combine does.
      std::vector<std::string> names;
      for (const SourceSpec& spec : specs) names.push_back(spec.name);
      read = frontend::read_inputs(frontend::source_paths(combination), names, lenient, false, true);
      if (read.errors == 0) outcome = core::run(combination, std::move(read.sources), result);
    }
    if (usage_ok && read.errors == 0 && outcome.ok()) {
      unwritable = frontend::first_unwritable_field(result);
      if (!unwritable.empty() && lenient) unwritable.clear();
      frontend::RunReport report = frontend::summarize(options, answer, combination, result);
      for (size_t i = 0; i < report.sources.size(); ++i) {
        report.sources[i].file = specs[i].name;
        report.sources[i].factor_text = specs[i].factor;
      }
      report.findings = read.findings;
      summary = frontend::summary_json(report);
      warnings = read.findings;
      for (const std::string& warning : frontend::warnings(report)) warnings.push_back(warning);
      if (unwritable.empty() && write_answer) {
        atomic::Output output;
        written = output.open(answer, problem);
        for (size_t i = 0; written && i < result.rows.size(); ++i) {
          char text[files::render::ANSWER_ROW_BYTES];
          files::render::format_answer_row(result.rows[i].row, text);
          written = output.write({text, sizeof text}, problem);
        }
        written = written && output.commit(problem);
      }
    }
  }
  if (!usage_ok) {
    out["usage"] = problem;
    return out;
  }
  for (size_t i = 0; read.errors > 0 && i < read.sources.size(); ++i) {
    if (py::object error = first_error(read.sources[i].input, specs[i].name); !error.is_none()) {
      out["error"] = error;
      return out;
    }
  }
  if (!outcome.ok()) {
    const std::string shown = result.failed_source >= 0 ? specs[result.failed_source].name : answer;
    out["error"] = failure_facts(outcome, shown);
    return out;
  }
  if (!unwritable.empty()) {
    out["unwritable"] = unwritable + "; nothing written (lenient=True writes asterisks, as the dialogue does)";
    return out;
  }
  if (!written) {
    out["output"] = problem;
    return out;
  }
  const size_t n = result.rows.size();
  py::array_t<int32_t> year(static_cast<py::ssize_t>(n));
  py::array_t<float> annual(static_cast<py::ssize_t>(n));
  auto value = matrix<float>(n);
  std::string flags(n * NMONTHS, ' ');
  auto y = year.mutable_unchecked<1>();
  auto a = annual.mutable_unchecked<1>();
  auto v = value.mutable_unchecked<2>();
  for (size_t i = 0; i < n; ++i) {
    const flowtable::YearRow& row = result.rows[i].row;
    y(i) = row.year;
    a(i) = row.annual;
    for (int m = 0; m < NMONTHS; ++m) {
      v(i, m) = row.value[m];
      flags[i * NMONTHS + m] = row.flag[m];
    }
  }
  out["year"] = year;
  out["value"] = value;
  out["flag"] = py::bytes(flags);
  out["annual"] = annual;
  out["average"] = result.average;
  out["summary"] = summary;
  out["warnings"] = warnings;
  return out;
}

// ---------------------------------------------------------------- check

// The checker's findings of one file, as qarlent-check writes them, taken
// apart again: every line but the last names the file, then LINE:COLUMN:
// (none for the file itself), the kind and the message.
// The checker's findings of one file: the record scanner's, as qarlent-check
// prints them.
py::tuple check_file(const py::object& path_object) {
  const std::string path = os_path(path_object);
  core::Input input;
  {
    FloatingPointMode mode;
    py::gil_scoped_release unlocked;
    [[maybe_unused]] const runtime::Outcome read = read_with_findings(path, input);
  }
  return py::make_tuple(finding_tuples(input, path, false));
}

// ---------------------------------------------------------------- stats

py::dict figures(const stats::Figures& f) {
  py::dict out;
  out["n"] = f.n;
  out["mean"] = f.mean;
  out["sd"] = f.sd;
  out["min"] = f.min;
  out["min_year"] = f.n > 0 ? py::object(py::int_(f.min_year)) : py::none();
  out["max"] = f.max;
  out["max_year"] = f.n > 0 ? py::object(py::int_(f.max_year)) : py::none();
  for (int k = 0; k < stats::NPERCENTS; ++k) out[("p" + std::to_string(stats::PERCENTS[k])).c_str()] = f.percentile[k];
  return out;
}

py::dict statistics(const py::object& path_object, int year_start, int32_t first, int32_t last, bool lenient) {
  const std::string path = os_path(path_object);
  core::Input input;
  std::vector<core::MergedYear> years;
  py::dict out;
  if (!read_merged(path, lenient, {}, input, years, out)) return out;
  stats::FileStatistics result;
  {
    FloatingPointMode mode;
    py::gil_scoped_release unlocked;
    result = stats::compute(years, {year_start, first, last});
  }
  py::dict summary;
  summary["first"] = result.first;
  summary["last"] = result.last;
  summary["records"] = result.records;
  summary["repeated"] = result.repeated;
  summary["months"] = result.months;
  summary["values"] = result.values;
  summary["missing"] = result.missing;
  summary["blank"] = result.blank;
  summary["not_finite"] = result.not_finite;
  out["summary"] = summary;
  py::list monthly;
  for (const stats::Figures& month : result.monthly) monthly.append(figures(month));
  out["monthly"] = monthly;
  py::list totals;
  for (const stats::YearTotal& total : result.annual.totals) totals.append(py::make_tuple(total.year, total.total));
  out["totals"] = totals;
  out["incomplete"] = result.annual.incomplete;
  out["annual"] = figures(result.annual.figures);
  py::list exceeded;
  for (int k = 0; k < stats::NEXCEEDANCE; ++k)
    exceeded.append(py::make_tuple(stats::EXCEEDANCE_PERCENTS[k], result.fdc.exceeded[k]));
  out["exceeded"] = exceeded;
  py::list curve;
  for (const stats::CurvePoint& point : result.fdc.curve) curve.append(py::make_tuple(point.probability, point.value));
  out["curve"] = curve;
  return out;
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() = "The core of qarlent: use the qarlent package, which wraps these.";
  module.def("read", &read_file, py::arg("path"), py::arg("lenient") = false,
             py::arg("first_year") = flowtable::FIRST_YEAR, py::arg("last_year") = flowtable::LAST_YEAR,
             "A data file's records as a run reads them; an error finding is the error unless lenient.");
  module.def("render", &render, "A long table through import's reading and rendering.");
  module.def("write_bytes", &write_bytes, "Bytes to a file through an atomic output.");
  module.def("combine", &combine, "One run of a combination.");
  module.def("check", &check_file, "The checker's findings of one file.");
  module.def("stats", &statistics, py::arg("path"), py::arg("year_start"), py::arg("first"), py::arg("last"),
             py::arg("lenient") = false, "The statistics of one file; an error finding is the error unless lenient.");
  module.attr("FIRST_YEAR") = flowtable::FIRST_YEAR;
  module.attr("LAST_YEAR") = flowtable::LAST_YEAR;
  module.attr("VERSION") = QARLENT_VERSION;
}
