// What the fuzz targets share: failed checks, endings observed in-process,
// standard error captured, scratch files, and a pipe fed in odd chunks.
#pragma once

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/streams/streams.h"
#include "runtime/runtime.h"
#include "test_support/test_support.h"

namespace fuzz {

// The descriptor of the real standard error, for reports made while the
// program's standard error is captured.
inline int report_fd = STDERR_FILENO;

// Once, from LLVMFuzzerInitialize: sanitizer reports and failed checks keep
// reaching the real standard error whatever descriptor 2 is meanwhile.
inline void setup_reporting() {
  report_fd = ::dup(STDERR_FILENO);
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(report_fd)));
  ::signal(SIGPIPE, SIG_IGN);  // a pipe whose reader stopped early gives EPIPE, not death
}

[[noreturn]] inline void fail(const char* what, const char* file, int line, const std::string& detail) {
  ::dup2(report_fd, STDERR_FILENO);
  std::fprintf(stderr, "\n%s:%d: check failed: %s\n%s\n", file, line, what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition, detail)                                         \
  do {                                                                        \
    if (!(condition)) ::fuzz::fail(#condition, __FILE__, __LINE__, (detail)); \
  } while (0)

// Shows bytes with every byte outside 0x20..0x7E as \xNN, for failure details.
inline std::string shown(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

using test_support::Ended;
using test_support::throw_ended;
namespace dialogue_calls = test_support::dialogue_calls;

// How a call ended: returned (status -1) or through an ending, and what it
// wrote to standard error meanwhile.
using Outcome = test_support::Observed;
using test_support::observe;

using test_support::temporary_directory;

// An unlinked temporary file, emptied before each use.
inline int scratch_file() {
  std::string path = temporary_directory() + "/qarlent-fuzz-capture-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) fail("mkstemp", __FILE__, __LINE__, path);
  ::unlink(path.c_str());
  return fd;
}

using test_support::file_content;

inline void refill(int fd, const uint8_t* data, size_t size) {
  if (::ftruncate(fd, 0) != 0) fail("ftruncate", __FILE__, __LINE__, "");
  for (size_t done = 0; done < size;) {
    const ssize_t put = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (put <= 0) fail("pwrite", __FILE__, __LINE__, "");
    done += static_cast<size_t>(put);
  }
  ::lseek(fd, 0, SEEK_SET);
}

// A fresh directory, removed when the fuzzer exits normally. Names in it
// must fit the 50 characters of a reply.
inline std::string scratch_directory() {
  static std::string path = temporary_directory() + "/qarlent-fuzz-XXXXXX";
  if (path.size() > 40) path = "/tmp/qarlent-fuzz-XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) fail("mkdtemp", __FILE__, __LINE__, path);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  });
  return path;
}

using test_support::text50;

// A small deterministic generator for chunk sizes and schedules.
class Sequence {
 public:
  explicit Sequence(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next(uint32_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ % bound);
  }

 private:
  uint64_t state_;
};

inline uint64_t hash_bytes(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// A pipe whose writer hands over the bytes in the given chunks, each only
// once the pipe is empty, so every read of the other end returns at most
// one chunk: reads end exactly where the chunks do. close() stops the
// writer even when the reader gave up early. One writer thread serves every
// pipe, since starting a thread per input would cost more than the input.
class ChunkedPipe {
 public:
  ChunkedPipe(std::string bytes, std::vector<size_t> chunks) {
    int ends[2];
    if (::pipe(ends) != 0) fail("pipe", __FILE__, __LINE__, "");
    read_fd_ = ends[0];
    Writer& writer = the_writer();
    std::unique_lock<std::mutex> lock(writer.mutex);
    writer.bytes = std::move(bytes);
    writer.chunks = std::move(chunks);
    writer.write_fd = ends[1];
    writer.stop = false;
    writer.busy = true;
    writer.changed.notify_all();
  }
  ~ChunkedPipe() { close(); }
  ChunkedPipe(const ChunkedPipe&) = delete;
  ChunkedPipe& operator=(const ChunkedPipe&) = delete;

  int read_fd() const { return read_fd_; }

  void close() {
    if (read_fd_ < 0) return;
    Writer& writer = the_writer();
    writer.stop = true;
    std::unique_lock<std::mutex> lock(writer.mutex);
    writer.changed.wait(lock, [&] { return !writer.busy; });
    ::close(read_fd_);
    read_fd_ = -1;
  }

 private:
  struct Writer {
    std::mutex mutex;
    std::condition_variable changed;
    bool busy = false;  // a pipe is being fed
    std::atomic<bool> stop{false};
    std::string bytes;
    std::vector<size_t> chunks;
    int write_fd = -1;

    void serve() {
      for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return busy; });
        lock.unlock();
        feed();
        ::close(write_fd);
        lock.lock();
        busy = false;
        changed.notify_all();
      }
    }

    void feed() {
      size_t at = 0;
      for (size_t chunk : chunks) {
        if (at >= bytes.size() || stop) return;
        const size_t count = chunk < bytes.size() - at ? chunk : bytes.size() - at;
        for (size_t done = 0; done < count;) {
          if (stop) return;
          const ssize_t put = ::write(write_fd, bytes.data() + at + done, count - done);
          if (put <= 0) return;
          done += static_cast<size_t>(put);
        }
        at += count;
        for (int held = 1; held > 0 && !stop;) {
          if (::ioctl(write_fd, FIONREAD, &held) != 0) return;
          if (held > 0) sched_yield();
        }
      }
    }
  };

  static Writer& the_writer() {
    static Writer* writer = [] {
      Writer* w = new Writer;
      std::thread([w] { w->serve(); }).detach();
      return w;
    }();
    return *writer;
  }

  int read_fd_ = -1;
};

// Chunk sizes from 1 to `largest` that cover `total` bytes.
inline std::vector<size_t> chunk_sizes(uint64_t seed, size_t total, uint32_t largest) {
  Sequence sequence(seed);
  std::vector<size_t> chunks;
  for (size_t covered = 0; covered < total;) {
    const size_t chunk = 1 + sequence.next(largest);
    chunks.push_back(chunk);
    covered += chunk;
  }
  return chunks;
}

}  // namespace fuzz
