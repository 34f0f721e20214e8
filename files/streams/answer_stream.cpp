// Stream 16, the answer file stream: the opening (the blank-name prompt, the
// creation of an absent file), the first write and the buffered rows.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/render/render.h"
#include "files/streams/streams.h"
#include "files/streams/streams_internal.h"
#include "runtime/runtime.h"

namespace files::streams {

namespace {

using streams::Access;
using streams::Stream;

constexpr std::string_view OPENING = "opening of the answer file";
constexpr std::string_view WRITING = "writing an answer row, stream 16";
constexpr mode_t ANSWER_MODE = 0664;  // before the process's permission mask

runtime::Outcome rejected_name(const Stream& stream, const FileName& name) {
  runtime::FailureFacts facts;
  facts.kind = runtime::FailureKind::rejected_name;
  facts.level = runtime::LegacyLevel::error;
  facts.location = OPENING;
  facts.file.assign(streams::name_text(name));
  facts.stream = stream.number;
  return runtime::Outcome(std::move(facts));
}

// The blank name: asked for on the console until a line gives a usable name.
runtime::Outcome ask_for_name(const Stream& stream, AskName ask, FileName& name) {
  runtime::DiagnosticLine prompt;
  prompt.add("Please enter file name\n UNIT ").add_number(stream.number).add(":");
  for (;;) {
    char reply[FileName::capacity];
    size_t length = 0;
    runtime::Outcome asked = ask(prompt.view(), reply, sizeof reply, length);
    if (!asked.ok()) return asked;
    if (length > sizeof reply) length = sizeof reply;
    std::memset(reply + length, ' ', sizeof reply - length);
    name = form_name(reply, sizeof reply);
    if (name.kind == NameKind::usable) return {};
  }
}

int open_answer(const char* name, int flags) {
  return runtime::retry_interrupted([&] { return ::open(name, flags | O_CLOEXEC, ANSWER_MODE); });
}

// Creates the answer file empty when the lookup did not find it, and closes
// it again. The creation never empties a file: one that exists after all
// (the lookup failed for another reason, or another program created it
// since) is left untouched and taken as existing.
runtime::Outcome create_if_absent(Stream& stream, bool& is_directory) {
  if (stream.name.has_nul) {
    // Never handed to the system: cut short at the NUL it would create another file.
    return streams::system_failure(stream, "create", EINVAL, OPENING);
  }
  int fd = open_answer(stream.name.bytes, O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0 && errno == EEXIST) {
    struct stat attributes;
    if (runtime::retry_interrupted([&] { return ::stat(stream.name.bytes, &attributes); }) == 0) {
      is_directory = S_ISDIR(attributes.st_mode);
      return {};
    }
    if (errno != ENOENT) return {};
    // A symbolic link to a file that does not exist: its target is created,
    // as for an absent file, and still never emptied.
    fd = open_answer(stream.name.bytes, O_WRONLY | O_CREAT);
  }
  if (fd < 0) return streams::system_failure(stream, "create", errno, OPENING);
  if (::close(fd) != 0 && errno != EINTR) return streams::system_failure(stream, "close", errno, OPENING);
  return {};
}

// Second stage of the opening, at the first row: never emptying the file,
// read and write access unless it is marked read-only (no owner write
// permission), else read only, else write only.
runtime::Outcome open_system_file(Stream& stream) {
  if (stream.is_directory) return streams::directory_failure(stream, WRITING);
  runtime::ignore_write_signals();  // the file size limit gives EFBIG, not the end of the process

  struct stat attributes;
  const bool read_only_mark = runtime::retry_interrupted([&] { return ::stat(stream.name.bytes, &attributes); }) == 0 &&
                              (attributes.st_mode & S_IWUSR) == 0;
  struct Attempt {
    int flags;
    Access access;
  };
  const Attempt attempts[3] = {
      read_only_mark ? Attempt{O_RDONLY, Access::read_only} : Attempt{O_RDWR, Access::read_write},
      {O_RDONLY, Access::read_only},
      {O_WRONLY, Access::write_only},
  };
  int fd = -1;
  int refused_error = 0;
  for (const Attempt& attempt : attempts) {
    fd = streams::clear_of_standard_streams(open_answer(stream.name.bytes, attempt.flags | O_CREAT));
    if (fd >= 0) {
      stream.access = attempt.access;
      break;
    }
    if (attempt.access == Access::read_write) refused_error = errno;
  }
  if (fd < 0) return streams::system_failure(stream, "open", errno, WRITING);
  stream.fd = fd;
  stream.written = 0;
  stream.refused_error = stream.access == Access::read_only ? refused_error : 0;
  // Held from the first write to the close, so that two runs on one answer
  // file write one after the other, never into each other. Advisory only:
  // other programs' access is not restricted. Where the file system has no
  // locks the rows are still written, unlocked, as they always were.
  runtime::retry_interrupted([fd] { return ::flock(fd, LOCK_EX); });
  // Writing starts at the first byte; a pipe or a device has no position to set.
  if (runtime::retry_interrupted([fd] { return ::lseek(fd, 0, SEEK_SET); }) < 0 && errno != ESPIPE) {
    return streams::system_failure(stream, "position", errno, WRITING);
  }
  return {};
}

}  // namespace

runtime::Outcome open_answer_file(const Text50& text, AskName ask) {
  Stream& stream = streams::answer_stream();
  streams::register_closing();
  if (stream.connected) {
    runtime::Outcome closed = streams::close_stream(stream, streams::ANSWER_CLOSING, streams::OnFailure::stop);
    if (!closed.ok()) return closed;
  }

  FileName name = form_name(text.bytes, TEXT_LENGTH);
  if (name.kind == NameKind::rejected) return rejected_name(stream, name);
  if (name.kind == NameKind::blank) {
    runtime::Outcome asked = ask_for_name(stream, ask, name);
    if (!asked.ok()) return asked;
  }

  stream.name = name;
  bool is_directory = false;
  // An existing file stays untouched.
  if (!streams::look_up(name, is_directory)) {
    runtime::Outcome created = create_if_absent(stream, is_directory);
    if (!created.ok()) return created;
  }
  stream.is_directory = is_directory;
  stream.connected = true;
  return {};
}

runtime::Outcome write_answer_row(const flowtable::YearRow& row) {
  Stream& stream = streams::answer_stream();
  if (!stream.connected) return {};
  if (stream.fd < 0) {
    runtime::Outcome opened = open_system_file(stream);
    if (!opened.ok()) return opened;
  }

  char bytes[render::ANSWER_ROW_BYTES];
  render::format_answer_row(row, bytes);
  stream.last_transfer_was_write = true;
  size_t done = 0;
  while (done < sizeof bytes) {
    const size_t room = Stream::write_buffer_size - stream.buffered;
    const size_t count = sizeof bytes - done < room ? sizeof bytes - done : room;
    std::memcpy(stream.write_buffer + stream.buffered, bytes + done, count);
    stream.buffered += count;
    done += count;
    if (stream.buffered == Stream::write_buffer_size) {
      runtime::Outcome written = streams::write_out(stream, WRITING);
      if (!written.ok()) return written;
    }
  }
  return {};
}

}  // namespace files::streams
