// Stream 15, the data file stream: the existence check, the opening, the
// reading of monthly flow records with the diagnostics of unreadable lines,
// and the closing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/records/records.h"
#include "files/streams/streams.h"
#include "files/streams/streams_internal.h"
#include "runtime/runtime.h"

namespace files::streams {

namespace {

using streams::Stream;

constexpr std::string_view READING = "reading a monthly flow record, stream 15";

records::LineReader READER;  // one fixed buffer for every data file of the run

// Second stage of the opening, at the first read: read only, and never
// creating, since a data file is only ever read and must already exist.
void open_system_file(Stream& stream) {
  if (stream.is_directory) streams::raise_directory_failure(stream, READING);
  int fd;
  do {
    fd = ::open(stream.name.bytes, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  fd = streams::clear_of_standard_streams(fd);
  if (fd < 0) {
    streams::raise_system_failure(stream, "open", errno, READING);
    return;
  }
  stream.fd = fd;
  stream.access = streams::Access::read_only;
  READER.attach(fd);
}

// The invalid character as the diagnostic shows it: quoted when printable,
// else in hexadecimal (a tab, a control byte, a byte above 0x7E).
void add_character(runtime::DiagnosticLine& text, unsigned char c) {
  if (c >= 0x21 && c <= 0x7E) {
    const char quoted[3] = {'\'', static_cast<char>(c), '\''};
    text.add({quoted, 3});
  } else {
    constexpr char HEX[] = "0123456789ABCDEF";
    const char shown[4] = {'0', 'x', HEX[c >> 4], HEX[c & 0xF]};
    text.add({shown, 4});
  }
}

[[noreturn]] void raise_unreadable_line(const Stream& stream, const records::DataLine& line,
                                        const records::LineProblem& problem) {
  const size_t first = static_cast<size_t>(problem.column - 1);
  runtime::DiagnosticLine first_line;
  runtime::Failure failure;
  failure.location = READING;

  if (problem.outcome == records::FieldOutcome::invalid_character) {
    runtime::DiagnosticLine position;
    char caret[records::RECORD_COLUMNS + 1];
    const size_t blanks = first < records::RECORD_COLUMNS ? first : records::RECORD_COLUMNS;
    std::memset(caret, ' ', blanks);
    caret[blanks] = '?';

    const unsigned char c = first < line.kept ? static_cast<unsigned char>(line.text[first]) : ' ';
    first_line.add("Invalid character ");
    add_character(first_line, c);
    first_line.add(" in a numeric field of a data line, stream ").add_number(stream.number).add(".");
    position.add("The character is at position ").add_number(problem.column).add(" of the data line:");

    failure.severity = runtime::Severity::warning;
    failure.lines[0] = first_line.view();
    failure.lines[1] = position.view();
    failure.lines[2] = std::string_view(line.text, line.kept);
    failure.lines[3] = std::string_view(caret, blanks + 1);
    failure.line_count = 4;
    runtime::failure_ending(failure);
  }

  // The field as the reader took it: its columns of the line, blank-filled
  // past the line's end.
  char field[records::RECORD_COLUMNS];
  const size_t width = static_cast<size_t>(problem.width) < sizeof field ? problem.width : sizeof field;
  for (size_t i = 0; i < width; ++i) field[i] = first + i < line.kept ? line.text[first + i] : ' ';
  first_line.add("Number out of range for single precision in a data line: \"");
  first_line.add({field, width}).add("\", stream ").add_number(stream.number).add(".");
  failure.severity = runtime::Severity::error;
  failure.lines[0] = first_line.view();
  failure.line_count = 1;
  runtime::failure_ending(failure);
}

}  // namespace

bool exists(const Text50& text) {
  const FileName name = form_name(text.bytes, TEXT_LENGTH);
  if (name.kind == NameKind::rejected) {
    runtime::DiagnosticLine line;
    line.add("Invalid file name given to the existence check: \"").add(streams::name_text(name)).add("\".");
    const runtime::Failure failure =
        runtime::Failure::one_line(runtime::Severity::error, line.view(), "existence check of a data file");
    runtime::failure_ending(failure);
  }
  // A name holding a NUL byte names no file: cut short there it would name another.
  if (name.kind == NameKind::blank || name.has_nul) return false;
  struct stat attributes;
  return ::stat(name.bytes, &attributes) == 0;
}

bool open_data_file(const Text50& text) {
  Stream& stream = streams::data_stream();
  if (stream.connected) close_data_file();  // at most one data file at a time

  const FileName name = form_name(text.bytes, TEXT_LENGTH);
  bool is_directory = false;
  if (!streams::look_up(name, is_directory)) return false;

  streams::register_closing();
  stream.name = name;
  stream.is_directory = is_directory;
  stream.connected = true;
  return true;
}

bool read_record(flowtable::RecordBuffer& record) {
  Stream& stream = streams::data_stream();
  if (!stream.connected) return false;
  if (stream.fd < 0) open_system_file(stream);

  records::DataLine line;
  switch (READER.next(line)) {
    case records::LineReader::Next::end:
      return false;
    case records::LineReader::Next::error:
      streams::raise_system_failure(stream, "read", READER.error_number(), READING);
      return false;
    case records::LineReader::Next::line:
      break;
  }
  const records::LineProblem problem = records::parse_record(line.text, line.kept, record);
  if (problem.outcome != records::FieldOutcome::ok) raise_unreadable_line(stream, line, problem);
  return true;
}

void close_data_file() { streams::close_stream(streams::data_stream(), streams::DATA_CLOSING); }

}  // namespace files::streams
