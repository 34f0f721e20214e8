// Names and the two file streams: how a reply text becomes a file name,
// stream 15 reading data files record by record and stream 16 writing the
// answer file, and their closing at the end of the run.
#pragma once

#include <cstddef>
#include <string_view>

#include "files/records/records.h"
#include "flowtable/flowtable.h"
#include "runtime/runtime.h"

namespace files::streams {

// ---------------------------------------------------------------- names

// A reply text of exactly 50 characters, blank-padded (OUT16, IN15).
inline constexpr int TEXT_LENGTH = 50;
struct Text50 {
  char bytes[TEXT_LENGTH];
};

enum class NameKind { blank, rejected, usable };

// A name formed from a blank-padded text: trailing blanks dropped, leading
// blanks kept. A NUL byte stays in the name (has_nul): such a name names no
// file and never reaches the file system cut short.
struct FileName {
  static constexpr size_t capacity = 255;
  NameKind kind = NameKind::blank;
  char bytes[capacity + 1] = {};  // NUL-terminated copy for system calls
  size_t length = 0;
  bool has_nul = false;
};

// Name forming and the name rule over a blank-padded text of `length`
// characters (50 for OUT16 and IN15, up to 255 for the blank-name prompt).
// Every "/" and "\" is tested: rejected when it is the last character of
// the text, or is followed by "/", or is preceded by a blank.
FileName form_name(const char* text, size_t length);

// ---------------------------------------------------------------- the two streams

inline constexpr int DATA_STREAM = 15;
inline constexpr int ANSWER_STREAM = 16;

// Every failure below is returned (an outcome); nothing here ends the run.

// Existence check of a data file name: `found` when the name has attributes
// (a file or a directory). A blank name, a name with a NUL byte and a name
// the system refuses are not found. A name that breaks the name rule is the
// failure (error).
runtime::Outcome exists(const Text50& name, bool& found);

// Data file opening: the stricter lookup (a name ending with "/" is refused)
// and stream 15 marked connected. Nothing is read yet. False when the lookup
// finds nothing.
bool open_data_file(const Text50& name);

// Second stage of the opening of the data file on stream 15, before its
// first record: opens the system file read only and attaches it to the
// run's record scanner (data_records()). Nothing when it is open already or
// no data file is connected. A directory or a failed open is the failure.
runtime::Outcome start_reading();

// The record scanner of stream 15.
records::RecordScanner& data_records();

// The records of stream 15 one by one: start_reading() at the first call,
// then the scanner's next record, the end of the data (the buffer then
// keeps its content) or a failure.
records::RecordScanner::Step read_record(flowtable::RecordBuffer& record, runtime::Outcome& failure);

// Data file closing: closes the system file if it was opened; stream 15 is
// free for the next data file, also after a failed close.
runtime::Outcome close_data_file();

// Writes `prompt` to standard output outside the line discipline, reads one
// line of at most `capacity` characters from standard input into `buffer`
// (cut at its line end) and sets `length` to its length. Supplied by the
// console; the end of console input is its failure.
using AskName = runtime::Outcome (*)(std::string_view prompt, char* buffer, size_t capacity, size_t& length);

// Answer file opening: forms the name (a blank one is asked for through
// `ask` until a usable name comes), creates an absent answer file at once,
// empty, and marks stream 16 connected.
runtime::Outcome open_answer_file(const Text50& name, AskName ask);

// Appends one answer row (114 columns and CR LF) to stream 16 through its
// 8192-byte write buffer. The first row opens the file, writing from byte 0.
runtime::Outcome write_answer_row(const flowtable::YearRow& row);

// End-of-run closing of both streams: write out, cut a longer answer file
// right after the last byte written, close; each failure is noted and the
// closing goes on. A stream that never transferred is left alone.
// Registered with the runtime as the ending's first step at the first
// opening.
void close_streams_at_end();

}  // namespace files::streams
