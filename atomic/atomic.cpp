// The atomic output file: a temporary beside the target, synced, renamed.
#include "atomic/atomic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/runtime.h"

namespace atomic {

namespace {

// Writes an output file by filling a temporary in the target's directory and renaming it over the
// target. Output::open() resolves the target and creates the temporary, write() gathers bytes in a
// buffer that flush() empties, and commit() syncs, names if necessary, renames and syncs the
// directory. These steps share fd_, temporary_ and buffer_; a failing system call mostly goes
// through fail(), which calls abandon() to reset all three. Standard output uses the same buffer
// but skips the temporary, the sync and the rename. check_target() is a separate advance check
// that keeps no state.
constexpr size_t BLOCK = 64 * 1024;

std::string quoted(const std::string& name) { return "'" + name + "'"; }

std::string with_error(const std::string& text, int error_number) { return text + ": " + std::strerror(error_number); }

// The directory to create the temporary in, since a rename works only within one file system:
// "a/b.dat" gives "a", "/b.dat" gives "/" and "b.dat" gives ".".
std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a rename must replace: the target itself, or where its chain of
// symbolic links ends, so that the link stays a link.
bool resolve(const std::string& target, std::string& final_name, std::string& problem) {
  struct stat attributes;
  // A failing lstat also counts as "not a link": an absent target is an ordinary new file, and
  // other errors surface in the caller's next calls on the name.
  if (runtime::retry_interrupted([&] { return ::lstat(target.c_str(), &attributes); }) != 0 ||
      !S_ISLNK(attributes.st_mode)) {
    final_name = target;
    return true;
  }
  char resolved[PATH_MAX];
  // realpath needs the end of the chain to exist, so a dangling link is refused here rather than
  // having its missing file created.
  if (::realpath(target.c_str(), resolved) == nullptr) {
    problem = with_error(quoted(target) + " is a symbolic link that leads nowhere", errno);
    return false;
  }
  final_name = resolved;
  return true;
}

// A descriptor above the three standard streams, so that a program started
// with one of them closed never writes its file there.
int above_standard_streams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = runtime::retry_interrupted([fd] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); });
  // close may overwrite errno, and open() reports the errno of a failed fcntl after this returns.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

// Loops because write may accept only part of the data: if 4096 of 10000 bytes are taken, the next
// call starts 4096 further on with 5904 left.
bool write_all(int fd, const char* data, size_t size, int& error_number) {
  while (size > 0) {
    const ssize_t put = runtime::retry_interrupted([&] { return ::write(fd, data, size); });
    if (put < 0) {
      error_number = errno;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// umask can be read only by setting it, so it is set to 0 and put back at once. A mask of 022
// gives 0666 & ~022 = 0644.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A hidden name beside the target that no file holds yet.
std::string hidden_name(const std::string& final_name, unsigned attempt) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // The process id and the time separate concurrent runs, and attempt changes the seed so that a
  // retry gets another name. Nothing here looks at the disk; linkat in commit() detects a name
  // already taken.
  unsigned long long seed = static_cast<unsigned long long>(::getpid()) * 1000003ull ^
                            static_cast<unsigned long long>(std::time(nullptr)) ^ (attempt * 0x9E3779B97F4A7C15ull);
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    suffix += digits[(seed >> 33) % 36];
  }
  const std::string directory = directory_of(final_name);
  const std::string prefix = final_name.find('/') == std::string::npos ? "" : directory + "/";
  return prefix + "." + base_of(final_name) + "." + suffix;
}

}  // namespace

bool check_target(const std::string& target, std::string& problem) {
  if (target == STANDARD_OUTPUT) return true;
  if (target.empty()) {
    problem = "the output file name is empty";
    return false;
  }
  std::string final_name;
  if (!resolve(target, final_name, problem)) return false;
  struct stat attributes;
  // stat succeeds for an existing target, which must then be a regular file; ENOENT is the one
  // error accepted, as it means a new file.
  if (runtime::retry_interrupted([&] { return ::stat(final_name.c_str(), &attributes); }) == 0) {
    if (S_ISDIR(attributes.st_mode)) {
      problem = quoted(target) + " is a directory";
      return false;
    }
    if (!S_ISREG(attributes.st_mode)) {
      problem = quoted(target) + " is not a regular file (use '-' for standard output)";
      return false;
    }
  } else if (errno != ENOENT) {
    problem = with_error("cannot use " + quoted(target), errno);
    return false;
  }
  const std::string directory = directory_of(final_name);
  if (runtime::retry_interrupted([&] { return ::stat(directory.c_str(), &attributes); }) != 0) {
    problem = with_error("cannot write " + quoted(target) + ": its directory " + quoted(directory), errno);
    return false;
  }
  if (!S_ISDIR(attributes.st_mode)) {
    problem = "cannot write " + quoted(target) + ": " + quoted(directory) + " is not a directory";
    return false;
  }
  // Creating and renaming entries needs write and search permission on the directory; the target's
  // own write permission plays no part.
  if (runtime::retry_interrupted([&] { return ::access(directory.c_str(), W_OK | X_OK); }) != 0) {
    problem = with_error("cannot write " + quoted(target) + " in " + quoted(directory), errno);
    return false;
  }
  return true;
}

Output::~Output() { abandon(); }

// Takes the error number as an argument because abandon() makes calls that can change errno. The
// constant false lets callers return the result directly.
bool Output::fail(std::string& problem, const std::string& what, int error_number) {
  problem = with_error(what, error_number);
  abandon();
  return false;
}

bool Output::open(const std::string& target, std::string& problem) {
  // Drops any output still in progress, so one object can be opened again without leaking a
  // descriptor or a temporary.
  abandon();
  target_ = target;
  buffer_.clear();
  buffer_.reserve(BLOCK);
  if (target == STANDARD_OUTPUT) {
    to_standard_output_ = true;
    fd_ = STDOUT_FILENO;
    return true;
  }
  to_standard_output_ = false;
  runtime::ignore_write_signals();  // the file size limit gives EFBIG, not the end of the process
  if (!resolve(target, final_, problem)) return false;

  // An existing target keeps its permissions and, where allowed, its owner.
  struct stat existing;
  const bool exists = runtime::retry_interrupted([&] { return ::stat(final_.c_str(), &existing); }) == 0;
  // 07777 keeps the set-id and sticky bits along with the nine permission bits.
  const mode_t mode = exists ? (existing.st_mode & 07777) : new_file_mode();

  const std::string directory = directory_of(final_);
  // An unnamed file leaves nothing behind when the run is killed while
  // writing; it gets a name (through /proc) only just before the rename.
  unnamed_ = false;
#ifdef O_TMPFILE
  // commit() can name an unnamed file only through /proc/self/fd, so without that directory the
  // named fallback is used from the start.
  if (runtime::retry_interrupted([] { return ::access("/proc/self/fd", X_OK); }) == 0) {
    fd_ = runtime::retry_interrupted([&] { return ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
    unnamed_ = fd_ >= 0;
  }
#endif
  if (!unnamed_) {
    std::string pattern =
        (final_.find('/') == std::string::npos ? "" : directory + "/") + "." + base_of(final_) + ".XXXXXX";
    // mkostemp replaces the X's in pattern with the name it chose; temporary_ takes that name only
    // on success, so abandon() never unlinks a file that was not created.
    fd_ = runtime::retry_interrupted([&] { return ::mkostemp(pattern.data(), O_CLOEXEC); });
    if (fd_ >= 0) temporary_ = pattern;
  }
  fd_ = above_standard_streams(fd_);
  if (fd_ < 0) return fail(problem, "cannot create a file beside " + quoted(target), errno);
  // fchmod ignores the umask, unlike the mode given to open, which is why new_file_mode() applies
  // the mask itself.
  if (runtime::retry_interrupted([&] { return ::fchmod(fd_, mode); }) != 0)
    return fail(problem, "cannot set the permissions of a file beside " + quoted(target), errno);
  if (exists) {
    struct stat created;
    // Keeping the owner is best effort: an unprivileged process usually may not give a file away,
    // so a failed fchown does not fail open().
    if (runtime::retry_interrupted([&] { return ::fstat(fd_, &created); }) == 0 &&
        (created.st_uid != existing.st_uid || created.st_gid != existing.st_gid)) {
      if (runtime::retry_interrupted([&] { return ::fchown(fd_, existing.st_uid, existing.st_gid); }) == 0)
        runtime::retry_interrupted([&] { return ::fchmod(fd_, mode); });  // chown clears set-id bits
    }
  }
  return true;
}

bool Output::flush(std::string& problem) {
  int error_number = 0;
  if (!buffer_.empty() && !write_all(fd_, buffer_.data(), buffer_.size(), error_number)) {
    return fail(problem, "cannot write " + (to_standard_output_ ? std::string("standard output") : quoted(target_)),
                error_number);
  }
  buffer_.clear();
  return true;
}

// Buffered bytes go out before new ones that would not fit: with 65000 held and 1000 arriving,
// 66000 exceeds 65536, so the 65000 are written and the 1000 buffered. A sum of exactly 65536
// stays in the buffer.
bool Output::write(std::string_view bytes, std::string& problem) {
  if (fd_ < 0) {
    problem = "cannot write " + quoted(target_) + ": the output is not open";
    return false;
  }
  if (buffer_.size() + bytes.size() > BLOCK && !flush(problem)) return false;
  // The buffer is empty here, because a piece this large on top of any held byte has just forced a
  // flush; writing it directly keeps the order.
  if (bytes.size() >= BLOCK) {
    int error_number = 0;
    if (!write_all(fd_, bytes.data(), bytes.size(), error_number)) {
      return fail(problem, "cannot write " + quoted(target_), error_number);
    }
    return true;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool Output::commit(std::string& problem) {
  if (fd_ < 0) {
    problem = "cannot write " + quoted(target_) + ": the output is not open";
    return false;
  }
  if (!flush(problem)) return false;
  if (to_standard_output_) {
    // The descriptor belongs to the process and stays open; -1 only makes later writes and commits
    // be refused.
    fd_ = -1;
    return true;
  }
  // Must come before the rename, or a crash could leave the target's name on a file whose data
  // never reached the disk.
  if (runtime::retry_interrupted([&] { return ::fsync(fd_); }) != 0)
    return fail(problem, "cannot sync " + quoted(target_), errno);
  if (unnamed_) {
    // This path is a link to the open file, and AT_SYMLINK_FOLLOW makes linkat name that file
    // instead of the /proc entry.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (unsigned attempt = 0;; ++attempt) {
      const std::string name = hidden_name(final_, attempt);
      if (runtime::retry_interrupted(
              [&] { return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW); }) == 0) {
        temporary_ = name;
        break;
      }
      // Only a taken name is worth another try; attempts 0 to 100 allow 101 names before giving
      // up.
      if (errno != EEXIST || attempt == 100)
        return fail(problem, "cannot name a file beside " + quoted(target_), errno);
    }
  }
  if (runtime::retry_interrupted([&] { return ::rename(temporary_.c_str(), final_.c_str()); }) != 0)
    return fail(problem, "cannot replace " + quoted(target_), errno);
  // After the rename the hidden name is gone, so it must be forgotten before anything can call
  // abandon() and unlink it.
  temporary_.clear();
  const int closed = ::close(fd_);
  const int close_error = errno;
  fd_ = -1;
  // Linux releases the descriptor even when close reports EINTR, so that is not a failure and
  // close is not repeated.
  if (closed != 0 && close_error != EINTR) {
    problem = with_error("cannot write " + quoted(target_), close_error);
    return false;
  }
  // The rename itself reaches the disk only with its directory.
  const int directory = runtime::retry_interrupted(
      [&] { return ::open(directory_of(final_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // A directory that cannot be opened for reading is passed over, as the rename has already taken
  // place.
  if (directory >= 0) {
    const int synced = runtime::retry_interrupted([&] { return ::fsync(directory); });
    const int sync_error = errno;
    ::close(directory);
    // EINVAL and EROFS mean that the file system does not support syncing this directory, not that
    // a write was lost.
    if (synced != 0 && sync_error != EINVAL && sync_error != EROFS) {
      problem = with_error("cannot sync the directory of " + quoted(target_), sync_error);
      return false;
    }
  }
  return true;
}

// Resets the state so that a second call finds nothing to do. Standard output is not closed, and
// bytes already written there cannot be taken back.
void Output::abandon() {
  if (fd_ >= 0 && !to_standard_output_) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) runtime::retry_interrupted([&] { return ::unlink(temporary_.c_str()); });
  temporary_.clear();
  buffer_.clear();
}

}  // namespace atomic
