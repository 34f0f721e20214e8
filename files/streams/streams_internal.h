// The state shared by the two file streams inside files/: one Stream per
// stream number, the name lookup, the closing step, and how their failures
// are composed and raised.
#pragma once

#include <cstddef>
#include <string_view>

#include "files/streams/streams.h"
#include "runtime/runtime.h"

namespace files::streams {

enum class Access { none, read_write, read_only, write_only };

struct Stream {
  static constexpr size_t write_buffer_size = 8192;

  int number = 0;
  FileName name;
  bool connected = false;
  bool is_directory = false;  // found as a directory by the opening's lookup
  int fd = -1;                // the system file, open from the first transfer on
  Access access = Access::none;
  int refused_error = 0;           // errno of a refused read-write open when a fallback opened the file
  size_t buffered = 0;             // bytes waiting in write_buffer
  unsigned long long written = 0;  // write position: bytes written since the first transfer
  bool last_transfer_was_write = false;
  char write_buffer[write_buffer_size];
};

// Where the closings happen, for the location line of their failures.
inline constexpr std::string_view DATA_CLOSING = "closing of a data file, stream 15";
inline constexpr std::string_view ANSWER_CLOSING = "closing of the answer file, stream 16";

// The two streams of the run.
Stream& data_stream();
Stream& answer_stream();

// Back to "not connected, no system file", with no system call.
void forget(Stream& stream);

// The opening's lookup of a name as a directory entry: a usable name with
// no NUL byte that does not end with "/" (the root "/" alone excepted) and
// that has attributes. Sets is_directory.
bool look_up(const FileName& name, bool& is_directory);

// A descriptor the system gave at 0, 1 or 2 (a standard stream that was
// closed when the program started) is moved above them, so that console
// output and diagnostics never go into a stream's file. Returns the
// descriptor to use, or -1 with errno set (the given one is closed then).
int clear_of_standard_streams(int fd);

// Writes out the write buffer (a write(2) loop). A failure is the "write"
// failure at `location` (for a file opened read only after its read-write
// open was refused, that refusal); the unwritten bytes are dropped first, so
// a later closing does not try them again.
runtime::Outcome write_out(Stream& stream, std::string_view location);

// How a closing meets its failures: the first one ends the closing and is
// returned (the stream's state already tells what is left to do), or, in the
// run's ending, each is noted and the closing goes on.
enum class OnFailure { stop, note_and_go_on };

// Closing of one stream: write out, cut a longer regular file after the last
// byte written, close, not connected. A stream without a system file is left
// alone (only marked not connected), and a stream that has written no byte
// is never cut. Callers and this closing update the
// stream's state before a failure is returned, so that a later closing does
// not repeat the step.
runtime::Outcome close_stream(Stream& stream, std::string_view location, OnFailure on_failure);

// Registers the end-of-run closing with the runtime (at every opening;
// registering again changes nothing).
void register_closing();

// A failed system operation (serious error): "<strerror text>: <operation>
// failed, error number <errno>, stream <n>: "<name>"."
runtime::Outcome system_failure(const Stream& stream, std::string_view operation, int error_number,
                                std::string_view location);
// A transfer on a directory (error).
runtime::Outcome directory_failure(const Stream& stream, std::string_view location);

inline std::string_view name_text(const FileName& name) { return {name.bytes, name.length}; }

}  // namespace files::streams
