// PNG through rsvg-convert: the SVG in a memory file, the PNG and the
// program's complaints into two more, so that nothing can block on a pipe.
#include "chart/png.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Turns an SVG held in memory into PNG bytes by running the renderer as a child process.
// png_from_svg fills one memory file with the SVG, names all three to the child by /proc/self/fd
// paths, waits for it to end, and only then reads back the PNG or the error text. Destructors
// close the files on every return path.
extern char** environ;

namespace chart {
namespace {

// A memory file that the child inherits (no close-on-exec) and that closes with the object.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(::memfd_create(name, 0)) {}
  // A copy would close the same descriptor a second time.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // When the child opens this path, "self" is the child, so it works only because the descriptor
  // is inherited under the same number. Opening it anew starts at offset 0, although write_all
  // left this descriptor at the end.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  bool write_all(std::string_view bytes) {
    // A write may take only part of the bytes: if 60 of 100 are taken, the next one starts at byte
    // 60 with 40 left.
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    return true;
  }

  bool read_all(std::string& bytes) const {
    bytes.clear();
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return true;
      bytes.append(buffer, static_cast<size_t>(got));
      at += got;
    }
  }

 private:
  int fd_;
};

std::string first_line(const std::string& text) {
  const size_t end = text.find('\n');
  return text.substr(0, end == std::string::npos ? text.size() : end);
}

}  // namespace

bool png_from_svg(std::string_view svg, double zoom, std::string& png, std::string& problem) {
  MemoryFile input("chart-svg"), output("chart-png"), complaints("chart-png-errors");
  if (!input.ok() || !output.ok() || !complaints.ok() || !input.write_all(svg)) {
    problem = std::string("cannot keep the chart for ") + RASTERISER + ": " + std::strerror(errno);
    return false;
  }
  char zoom_text[32];
  // "%g" drops trailing zeros, so 2.0 becomes "--zoom=2" and 1.5 becomes "--zoom=1.5".
  std::snprintf(zoom_text, sizeof zoom_text, "%g", zoom);
  const std::string output_path = output.path(), input_path = input.path();
  std::string arguments[] = {RASTERISER, "--format=png", std::string("--zoom=") + zoom_text, "--output=" + output_path,
                             input_path};
  // These pointers lead into `arguments`, whose strings must stay unchanged until the spawn has
  // returned.
  char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                  arguments[3].data(), arguments[4].data(), nullptr};
  // The program's standard error goes to the memory file; its input and output stay as they are.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string complaints_path = complaints.path();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, complaints_path.c_str(), O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, RASTERISER, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so `spawned` is tested and not errno.
  if (spawned == ENOENT) {
    problem = std::string("PNG needs ") + RASTERISER + " (Debian package librsvg2-bin), which is not installed";
    return false;
  }
  if (spawned != 0) {
    problem = std::string("cannot start ") + RASTERISER + ": " + std::strerror(spawned);
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      problem = std::string("cannot wait for ") + RASTERISER + ": " + std::strerror(errno);
      return false;
    }
  }
  // The exit code has a meaning only after a normal exit; a child ended by a signal counts as
  // failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string said;
    complaints.read_all(said);
    problem = std::string(RASTERISER) + " failed" + (said.empty() ? std::string() : ": " + first_line(said));
    return false;
  }
  // The caller's `png` is untouched until here. An empty result is a failure even after exit
  // status 0.
  if (!output.read_all(png) || png.empty()) {
    problem = std::string(RASTERISER) + " wrote no PNG";
    return false;
  }
  return true;
}

}  // namespace chart
