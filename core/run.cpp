// The one run of a combination: each source read once through the record
// scanner and kept, merged into one Flow table, then its rows and average.
#include <nettle/sha2.h>
#include <sys/stat.h>

#include <bit>
#include <memory>

#include "core/core.h"
#include "files/render/render.h"

namespace core {
namespace {

using Step = files::records::RecordScanner::Step;

}  // namespace

runtime::Outcome read_input(const std::string& path, Input& input, const ReadOptions& options) {
  input = Input{};
  input.name = path;
  const auto scanner = std::make_unique<files::records::RecordScanner>();
  // The findings, kept as the scanner hands them over.
  struct Collector final : files::records::FindingSink {
    std::vector<InputFinding>* kept;
    explicit Collector(std::vector<InputFinding>* into) : kept(into) {}
    void add(const files::records::Finding& finding) override {
      kept->push_back({finding.kind, finding.severity, finding.line, finding.column, finding.month, finding.message});
    }
  } collector(&input.findings);
  if (options.findings) scanner->report_findings(&collector);
  scanner->table_years(options.years);
  if (runtime::Outcome opened = scanner->open(path); !opened.ok()) return opened;
  // The checksum of every byte the one reading reads, as it reads them.
  struct Checksum {
    sha256_ctx context;
    uint64_t size = 0;
  } checksum;
  if (options.checksum) {
    sha256_init(&checksum.context);
    scanner->observe_bytes(
        [](void* sum, const char* bytes, size_t count) {
          auto& taken = *static_cast<Checksum*>(sum);
          sha256_update(&taken.context, count, reinterpret_cast<const uint8_t*>(bytes));
          taken.size += count;
        },
        &checksum);
    // The file's time is part of what is recorded: a failed look-up ends the reading.
    struct stat attributes;
    if (runtime::retry_interrupted([&] { return ::stat(path.c_str(), &attributes); }) != 0) {
      runtime::FailureFacts facts;
      facts.kind = runtime::FailureKind::system;
      facts.level = runtime::LegacyLevel::serious;
      facts.location = "looking up a data file";
      facts.file = path;
      facts.operation = "stat";
      facts.error_number = errno;
      return runtime::Outcome(std::move(facts));
    }
    input.modified = static_cast<int64_t>(attributes.st_mtime);
  }
  const auto finish_checksum = [&] {
    if (!options.checksum) return;
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&checksum.context, sizeof digest, digest);
    static constexpr char HEX[] = "0123456789abcdef";
    for (const uint8_t byte : digest) {
      input.sha256 += HEX[byte >> 4];
      input.sha256 += HEX[byte & 15];
    }
    input.size = checksum.size;
  };
  KeptRecord kept;
  runtime::Outcome failure;
  runtime::Outcome ended;  // the failure a run would stop at, with findings asked for
  bool keeping = true;     // the records a run merges, up to where it stops
  for (;;) {
    const Step step = scanner->next(kept.record, failure);
    if (step == Step::failure) {
      if (!options.findings) return failure;
      // The findings go on to the file's end (but past a failed read).
      if (keeping) ended = failure;
      keeping = false;
      if (failure.kind() == runtime::FailureKind::system) break;
      continue;
    }
    if (step == Step::end) break;
    if (!keeping) continue;
    kept.line = scanner->line_number();
    kept.blank_months = scanner->blank_months();
    input.records.push_back(kept);
    // A year the table cannot hold ends the reading: the merge refuses it
    // there, before any later line is read, as a run reading and merging
    // line by line does.
    if (!options.years.holds(kept.record.year)) {
      if (options.findings) {
        keeping = false;
        continue;
      }
      input.facts = scanner->facts();
      finish_checksum();
      return {};
    }
  }
  // The lines after the end of the data are only counted; a failed read
  // among them changes no number of the run.
  if (ended.ok() || ended.kind() != runtime::FailureKind::system) {
    [[maybe_unused]] const runtime::Outcome rest = scanner->skip_rest();
  }
  scanner->close();
  input.facts = scanner->facts();
  finish_checksum();
  return ended;
}

Step InputRecords::next(flowtable::RecordBuffer& record, runtime::Outcome&) {
  if (at_ >= input_.records.size()) return Step::end;
  const KeptRecord& kept = input_.records[at_++];
  record = kept.record;
  line_ = kept.line;
  blank_months_ = kept.blank_months;
  return Step::record;
}

namespace {

// The rows and the average of a table every source was merged into: one row
// per year index of the answer's period (the chosen one, or from the lowest
// to the highest year merged), gaps included.
runtime::Outcome build_rows(const Combination& combination, flowtable::SizedTable& table, RunResult& result) {
  // Bounds taken once.
  const bool chosen = combination.period.chosen();
  const int32_t base_year = combination.years.first - 1;
  const int32_t first = chosen ? combination.period.first - base_year : table.first_index;
  const int32_t last = chosen ? combination.period.last - base_year : table.last_index;
  for (int32_t year_index = first; year_index <= last; ++year_index) {
    AnswerRow& answer = result.rows.emplace_back();
    if (combination.zero_negatives) {
      for (int m = 0; m < flowtable::NMONTHS; ++m) {
        if (table.value[static_cast<size_t>(year_index - 1) * flowtable::NMONTHS + m] < 0.0f)
          answer.zeroed_months |= static_cast<uint16_t>(1u << m);
      }
    }
    if (runtime::Outcome built = flowtable::year_row(table, year_index, combination.zero_negatives, answer.row);
        !built.ok()) {
      result.rows.pop_back();
      return built;
    }
    char text[files::render::ANSWER_ROW_BYTES];
    files::render::format_answer_row(answer.row, text);
    answer.too_wide_fields = static_cast<uint8_t>(files::render::too_wide_fields(text));
    result.zeroed += static_cast<uint64_t>(std::popcount(answer.zeroed_months));
    result.too_wide += answer.too_wide_fields;
  }
  return {};
}

// The run, each source's input from `take(i, outcome)` in turn: the input
// to merge, or nullptr with the failure of its reading in `outcome`.
template <typename Take>
runtime::Outcome run_sources(const Combination& combination, RunResult& result, Take&& take) {
  // The table of the run's years: the dialogue's merge and rows, sized per run.
  const auto table = std::make_unique<flowtable::SizedTable>(combination.years);
  for (size_t i = 0; i < combination.sources.size(); ++i) {
    runtime::Outcome outcome;
    const Input* input = take(i, outcome);
    if (input != nullptr) {
      InputRecords records(*input);
      outcome = merge_records(*table, records, combination.sources[i]);
    }
    if (!outcome.ok()) {
      result.failed_source = static_cast<int>(i);
      return outcome;
    }
    result.held |= input->facts.years;
    result.held_years |= input->facts.all_years;
  }
  if (runtime::Outcome built = build_rows(combination, *table, result); !built.ok()) return built;
  flowtable::average(*table);
  result.nyears = table->rows_built;
  result.average = table->total;
  return {};
}

}  // namespace

runtime::Outcome run(const Combination& combination, RunResult& result, const ReadOptions& options) {
  result = RunResult{};
  ReadOptions of_the_run = options;
  of_the_run.years = combination.years;  // a record the run's table cannot hold ends the reading
  return run_sources(combination, result, [&](size_t i, runtime::Outcome& outcome) -> const Input* {
    Input& input = result.inputs.emplace_back();
    outcome = read_input(combination.sources[i].path, input, of_the_run);
    return outcome.ok() ? &input : nullptr;
  });
}

runtime::Outcome run(const Combination& combination, std::span<const Input* const> inputs, RunResult& result) {
  result = RunResult{};
  return run_sources(combination, result, [&](size_t i, runtime::Outcome&) { return inputs[i]; });
}

runtime::Outcome run(const Combination& combination, std::vector<ReadSource> read, RunResult& result) {
  result = RunResult{};
  return run_sources(combination, result, [&](size_t i, runtime::Outcome& outcome) -> const Input* {
    Input& input = result.inputs.emplace_back();
    if (i >= read.size()) {
      ReadOptions options;
      options.years = combination.years;
      outcome = read_input(combination.sources[i].path, input, options);
    } else {
      input = std::move(read[i].input);
      outcome = std::move(read[i].outcome);
    }
    return outcome.ok() ? &input : nullptr;
  });
}

}  // namespace core
