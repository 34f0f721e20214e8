// What the two file streams share: their state, the opening's lookup, the
// closing of a stream (write out, cut, close), the end-of-run closing and the
// diagnostics of failed system operations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/streams/streams.h"
#include "files/streams/streams_internal.h"
#include "runtime/runtime.h"

namespace files::streams {

namespace {

Stream make_stream(int number) {
  Stream stream;
  stream.number = number;
  return stream;
}

Stream DATA = make_stream(DATA_STREAM);
Stream ANSWER = make_stream(ANSWER_STREAM);

}  // namespace

Stream& data_stream() { return DATA; }
Stream& answer_stream() { return ANSWER; }

void forget(Stream& stream) {
  stream.name = FileName{};
  stream.connected = false;
  stream.is_directory = false;
  stream.fd = -1;
  stream.access = Access::none;
  stream.buffered = 0;
  stream.written = 0;
  stream.refused_error = 0;
  stream.last_transfer_was_write = false;
}

bool look_up(const FileName& name, bool& is_directory) {
  if (name.kind != NameKind::usable || name.has_nul) return false;
  // A name ending with a separator is no directory entry; only the root is.
  if (name.length > 1 && name.bytes[name.length - 1] == '/') return false;
  struct stat attributes;
  if (runtime::retry_interrupted([&] { return ::stat(name.bytes, &attributes); }) != 0) return false;
  is_directory = S_ISDIR(attributes.st_mode);
  return true;
}

int clear_of_standard_streams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = runtime::retry_interrupted([fd] { return ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); });
  const int error_number = errno;
  ::close(fd);
  errno = error_number;
  return moved;
}

runtime::Outcome write_out(Stream& stream, std::string_view location) {
  const char* next = stream.write_buffer;
  size_t left = stream.buffered;
  while (left > 0) {
    const ssize_t count = runtime::retry_interrupted([&] { return ::write(stream.fd, next, left); });
    if (count <= 0) {
      const int error_number = count < 0 ? errno : EIO;
      stream.buffered = 0;
      if (stream.access == Access::read_only && stream.refused_error != 0) {
        // Opened read only because the read-write open was refused: that
        // refusal is why nothing can be written.
        return system_failure(stream, "open", stream.refused_error, location);
      }
      return system_failure(stream, "write", error_number, location);
    }
    next += count;
    left -= static_cast<size_t>(count);
    stream.written += static_cast<unsigned long long>(count);
  }
  stream.buffered = 0;
  return {};
}

runtime::Outcome close_stream(Stream& stream, std::string_view location, OnFailure on_failure) {
  runtime::Outcome first;
  // True when the closing stops here with `failure`.
  const auto stops_at = [&](runtime::Outcome failure) {
    if (on_failure == OnFailure::stop) {
      first = std::move(failure);
      return true;
    }
    runtime::note(failure);
    return false;
  };

  if (stream.fd < 0) {
    forget(stream);  // never transferred: the file is not touched
    return {};
  }
  if (stream.buffered > 0) {
    runtime::Outcome written = write_out(stream, location);
    if (!written.ok() && stops_at(std::move(written))) return first;
  }

  // A stream that has written no byte is never cut: when its first write
  // failed (a full disk, the file size limit, a file opened read only), the
  // old content stays whole instead of being lost with nothing in its place.
  if (stream.last_transfer_was_write && stream.written > 0) {
    stream.last_transfer_was_write = false;
    struct stat attributes;
    if (runtime::retry_interrupted([&] { return ::fstat(stream.fd, &attributes); }) != 0) {
      if (stops_at(system_failure(stream, "truncate", errno, location))) return first;
    } else if (S_ISREG(attributes.st_mode) && static_cast<unsigned long long>(attributes.st_size) > stream.written) {
      const off_t length = static_cast<off_t>(stream.written);
      if (runtime::retry_interrupted([&] { return ::ftruncate(stream.fd, length); }) != 0) {
        if (stops_at(system_failure(stream, "truncate", errno, location))) return first;
      }
    }
  }

  const int fd = stream.fd;
  stream.fd = -1;
  // After EINTR the descriptor is already released here; it is no failure.
  if (::close(fd) != 0 && errno != EINTR) {
    runtime::Outcome closed = system_failure(stream, "close", errno, location);
    forget(stream);
    if (stops_at(std::move(closed))) return first;
    return {};
  }
  forget(stream);
  return {};
}

void register_closing() { runtime::set_close_streams(close_streams_at_end); }

runtime::Outcome system_failure(const Stream& stream, std::string_view operation, int error_number,
                                std::string_view location) {
  runtime::FailureFacts facts;
  facts.kind = runtime::FailureKind::system;
  facts.level = runtime::LegacyLevel::serious;
  facts.location = location;
  facts.file.assign(name_text(stream.name));
  facts.stream = stream.number;
  facts.operation = operation;
  facts.error_number = error_number;
  return runtime::Outcome(std::move(facts));
}

runtime::Outcome directory_failure(const Stream& stream, std::string_view location) {
  runtime::FailureFacts facts;
  facts.kind = runtime::FailureKind::directory;
  facts.level = runtime::LegacyLevel::error;
  facts.location = location;
  facts.file.assign(name_text(stream.name));
  facts.stream = stream.number;
  return runtime::Outcome(std::move(facts));
}

void close_streams_at_end() {
  // Each failure is noted here, at once: nothing is returned.
  [[maybe_unused]] const runtime::Outcome data = close_stream(data_stream(), DATA_CLOSING, OnFailure::note_and_go_on);
  [[maybe_unused]] const runtime::Outcome answer =
      close_stream(answer_stream(), ANSWER_CLOSING, OnFailure::note_and_go_on);
}

}  // namespace files::streams
