// Stream 15, the data file stream: the existence check, the opening, the
// reading of monthly flow records with the diagnostics of unreadable lines,
// and the closing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/records/records.h"
#include "files/streams/streams.h"
#include "files/streams/streams_internal.h"
#include "runtime/runtime.h"

namespace files::streams {

namespace {

using streams::Stream;

constexpr std::string_view READING = "reading a monthly flow record, stream 15";

records::RecordScanner SCANNER;  // one fixed buffer for every data file of the run

}  // namespace

runtime::Outcome exists(const Text50& text, bool& found) {
  found = false;
  const FileName name = form_name(text.bytes, TEXT_LENGTH);
  if (name.kind == NameKind::rejected) {
    runtime::FailureFacts facts;
    facts.kind = runtime::FailureKind::rejected_name;
    facts.level = runtime::LegacyLevel::error;
    facts.location = "existence check of a data file";
    facts.file.assign(streams::name_text(name));
    return runtime::Outcome(std::move(facts));
  }
  // A name holding a NUL byte names no file: cut short there it would name another.
  if (name.kind == NameKind::blank || name.has_nul) return {};
  struct stat attributes;
  found = runtime::retry_interrupted([&] { return ::stat(name.bytes, &attributes); }) == 0;
  return {};
}

bool open_data_file(const Text50& text) {
  Stream& stream = streams::data_stream();
  if (stream.connected) {
    // At most one data file at a time. A read-only stream has nothing to
    // write out and its closing changes no file, so this closing has no
    // failure to report.
    [[maybe_unused]] const runtime::Outcome closed = close_data_file();
  }

  const FileName name = form_name(text.bytes, TEXT_LENGTH);
  bool is_directory = false;
  if (!streams::look_up(name, is_directory)) return false;

  streams::register_closing();
  stream.name = name;
  stream.is_directory = is_directory;
  stream.connected = true;
  return true;
}

runtime::Outcome start_reading() {
  Stream& stream = streams::data_stream();
  if (!stream.connected || stream.fd >= 0) return {};
  // Second stage of the opening: read only, and never creating, since a
  // data file is only ever read and must already exist.
  if (stream.is_directory) return streams::directory_failure(stream, READING);
  const int fd = streams::clear_of_standard_streams(
      runtime::retry_interrupted([&] { return ::open(stream.name.bytes, O_RDONLY | O_CLOEXEC); }));
  if (fd < 0) return streams::system_failure(stream, "open", errno, READING);
  stream.fd = fd;
  stream.access = streams::Access::read_only;
  SCANNER.attach(fd, streams::name_text(stream.name), DATA_STREAM);
  SCANNER.keep_record_facts(records::RecordScanner::RecordFacts::none);
  return {};
}

records::RecordScanner& data_records() { return SCANNER; }

records::RecordScanner::Step read_record(flowtable::RecordBuffer& record, runtime::Outcome& failure) {
  if (!streams::data_stream().connected) return records::RecordScanner::Step::end;
  failure = start_reading();
  if (!failure.ok()) return records::RecordScanner::Step::failure;
  return SCANNER.next(record, failure);
}

runtime::Outcome close_data_file() {
  return streams::close_stream(streams::data_stream(), streams::DATA_CLOSING, streams::OnFailure::stop);
}

}  // namespace files::streams
