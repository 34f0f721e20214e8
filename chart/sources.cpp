// Series read through the record scanner and merged by the core.
#include "chart/sources.h"

#include <sys/mman.h>
#include <unistd.h>
#include <bitset>

#include <cerrno>
#include <cstring>

namespace chart {

runtime::Outcome read_series(const core::Source& source, Series& series, files::records::ScanFacts& facts) {
  series = Series{source.path, {}, false};
  // First reading: which years have a record, and which fields were blank.
  std::bitset<flowtable::NYIDX> held;
  uint16_t written[flowtable::NYIDX] = {};  // months with a value written in some record of the year
  {
    files::records::RecordScanner scanner;
    if (runtime::Outcome opened = scanner.open(source.path); !opened.ok()) return opened;
    flowtable::RecordBuffer record;
    runtime::Outcome failure;
    for (;;) {
      const auto step = scanner.next(record, failure);
      if (step == files::records::RecordScanner::Step::end) break;
      if (step == files::records::RecordScanner::Step::failure) return failure;
      const int32_t index = record.IYEAR - flowtable::BASE_YEAR;
      if (index < 1 || index > flowtable::NYIDX) break;  // the merge below returns the failure
      held.set(static_cast<size_t>(index - 1));
      written[index - 1] |= static_cast<uint16_t>(~scanner.blank_months() & 0xFFF);
    }
  }
  // Second reading: the values, merged by the core as a run merges them.
  flowtable::FlowTable table;
  flowtable::start_state(table);
  files::records::RecordScanner scanner;
  if (runtime::Outcome opened = scanner.open(source.path); !opened.ok()) return opened;
  if (runtime::Outcome merged = core::merge_records(table, scanner, source); !merged.ok()) return merged;
  facts = scanner.facts();
  for (int32_t index = 1; index <= flowtable::NYIDX; ++index) {
    if (!held.test(static_cast<size_t>(index - 1))) continue;
    flowtable::YearRow row;
    if (runtime::Outcome built = flowtable::year_row(table, index, false, row); !built.ok()) return built;
    Year year;
    year.year = row.year;
    for (int m = 0; m < MONTHS; ++m) {
      year.value[m] = row.value[m];
      year.flag[m] = row.flag[m];
      year.blank[m] = (written[index - 1] & (1u << m)) == 0;
    }
    year.annual = row.annual;
    series.years.push_back(year);
  }
  return {};
}

Series answer_series(std::string name, std::span<const flowtable::YearRow> rows, std::span<const uint16_t> zeroed,
                     const std::bitset<flowtable::NYIDX>& held) {
  Series series{std::move(name), {}, true};
  for (size_t i = 0; i < rows.size(); ++i) {
    const flowtable::YearRow& row = rows[i];
    const int32_t index = row.year - flowtable::BASE_YEAR;
    if (index < 1 || index > flowtable::NYIDX || !held.test(static_cast<size_t>(index - 1))) continue;
    Year year;
    year.year = row.year;
    for (int m = 0; m < MONTHS; ++m) {
      year.value[m] = row.value[m];
      year.flag[m] = row.flag[m];
      year.zeroed[m] = i < zeroed.size() && (zeroed[i] & (1u << m)) != 0;
    }
    year.annual = row.annual;
    series.years.push_back(year);
  }
  return series;
}

KeptInput::~KeptInput() {
  if (fd_ >= 0) ::close(fd_);
}

bool KeptInput::keep(std::string& problem) {
  if (fd_ >= 0) return true;
  fd_ = runtime::retry_interrupted([] { return ::memfd_create("standard-input", MFD_CLOEXEC); });
  if (fd_ < 0) {
    problem = std::string("cannot keep standard input: ") + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = std::string("cannot read standard input: ") + std::strerror(errno);
      return false;
    }
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(fd_, buffer + written, static_cast<size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        problem = std::string("cannot keep standard input: ") + std::strerror(errno);
        return false;
      }
      written += put;
    }
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
  return true;
}

}  // namespace chart
