// The atomic output file: a temporary beside the target, synced, renamed.
#include "atomic/atomic.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <utility>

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

// Links followed from the target at most, as the kernel follows them.
constexpr int MOST_LINKS = 40;

// The temporary's name: ".qarlent." + 16 hexadecimal digits of the target
// name's hash + "." + 8 random characters: 34 bytes, whatever the target's
// length.
constexpr std::string_view TEMPORARY_PREFIX = ".qarlent.";
constexpr size_t HASH_DIGITS = 16;
constexpr size_t RANDOM_CHARACTERS = 8;
constexpr size_t TEMPORARY_LENGTH = TEMPORARY_PREFIX.size() + HASH_DIGITS + 1 + RANDOM_CHARACTERS;
constexpr char RANDOM_DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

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

// A name beside `path`, in its directory.
std::string beside(const std::string& path, const std::string& name) {
  return path.find('/') == std::string::npos ? name : directory_of(path) + "/" + name;
}

// Where the target leads: the file a rename must replace, so that a link
// stays a link. Only the last component's links matter: the rename itself
// follows those of the directories.
struct Resolved {
  enum class Kind { found, absent, dangling, failed } kind = Kind::failed;
  std::string final_name;
  struct stat attributes = {};
  std::string problem;  // for dangling and failed
};

Resolved resolve(const std::string& target) {
  Resolved result;
  // A device or a FIFO reached through links (/dev/stdout, /dev/fd/N, a
  // pipe's /proc name) is written where the links lead, by its own name.
  if (runtime::retry_interrupted([&] { return ::stat(target.c_str(), &result.attributes); }) == 0 &&
      (S_ISCHR(result.attributes.st_mode) || S_ISFIFO(result.attributes.st_mode))) {
    result.kind = Resolved::Kind::found;
    result.final_name = target;
    return result;
  }
  std::string current = target;
  for (int hop = 0;; ++hop) {
    if (runtime::retry_interrupted([&] { return ::lstat(current.c_str(), &result.attributes); }) != 0) {
      const int error = errno;
      if (error == ENOENT && hop == 0) {
        result.kind = Resolved::Kind::absent;
        result.final_name = current;
      } else if (error == ENOENT) {
        result.kind = Resolved::Kind::dangling;
        result.problem = quoted(target) + " is a symbolic link to " + quoted(current) + ", which does not exist";
      } else {
        result.problem = with_error("cannot look up " + quoted(current), error);
      }
      return result;
    }
    if (!S_ISLNK(result.attributes.st_mode)) {
      result.kind = Resolved::Kind::found;
      result.final_name = current;
      return result;
    }
    if (hop == MOST_LINKS) {
      result.problem = with_error("cannot follow " + quoted(target), ELOOP);
      return result;
    }
    char text[PATH_MAX];
    const ssize_t length = runtime::retry_interrupted([&] { return ::readlink(current.c_str(), text, sizeof text); });
    if (length < 0 || static_cast<size_t>(length) >= sizeof text) {
      result.problem =
          with_error("cannot read the symbolic link " + quoted(current), length < 0 ? errno : ENAMETOOLONG);
      return result;
    }
    const std::string next(text, static_cast<size_t>(length));
    current = next.front() == '/' ? next : beside(current, next);
  }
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

// FNV-1a: the same target name gives the same temporary prefix in every run.
uint64_t name_hash(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

bool is_temporary_of(const std::string& prefix, const char* name) {
  const size_t length = std::strlen(name);
  if (length != TEMPORARY_LENGTH || std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  for (size_t i = prefix.size(); i < length; ++i) {
    if (std::strchr(RANDOM_DIGITS, name[i]) == nullptr) return false;
  }
  return true;
}

// A fresh name of the target's pattern.
std::string temporary_name(const std::string& prefix, unsigned attempt) {
  struct timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = static_cast<uint64_t>(::getpid()) * 1000003ull ^ static_cast<uint64_t>(now.tv_nsec) ^
                  static_cast<uint64_t>(now.tv_sec) << 20 ^ (attempt * 0x9E3779B97F4A7C15ull);
  std::string name = prefix;
  for (size_t i = 0; i < RANDOM_CHARACTERS; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    name += RANDOM_DIGITS[(seed >> 33) % 36];
  }
  return name;
}

// SIGINT, SIGTERM and SIGHUP held off (this thread's mask only) while this lives.
class HeldOff {
 public:
  HeldOff() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~HeldOff() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  HeldOff(const HeldOff&) = delete;
  HeldOff& operator=(const HeldOff&) = delete;

 private:
  sigset_t saved_;
};

// The named temporaries a signal handler removes. Changed only while the
// signals are held off, so a handler never sees half an entry.
struct Slot {
  volatile sig_atomic_t used = 0;
  int directory_fd = -1;
  char name[TEMPORARY_LENGTH + 1] = {};
};
// Room for the outputs of a batch held at once (atomic.h) and a few more.
Slot slots[BATCH_OUTPUTS + 64];
// Outputs of a batch are opened on several threads.
std::mutex slots_taken;

int take_slot(int directory_fd, const std::string& name) {
  const std::lock_guard<std::mutex> lock(slots_taken);
  for (int i = 0; i < static_cast<int>(sizeof slots / sizeof slots[0]); ++i) {
    if (slots[i].used) continue;
    slots[i].directory_fd = directory_fd;
    std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
    slots[i].used = 1;
    return i;
  }
  return -1;  // more outputs at once than slots: that one is left to the next run
}

void release_slot(int& slot) {
  const std::lock_guard<std::mutex> lock(slots_taken);
  if (slot >= 0) slots[slot].used = 0;
  slot = -1;
}

// Removes the temporaries of the target's pattern that no live run holds
// (a writer holds the lock of its temporary from its creation to its end):
// the leftovers of runs killed with SIGKILL or by a power cut. The
// directory's lock keeps this scan from a named temporary's first moment,
// before its writer has locked it. Best effort: what cannot be removed now
// is left for the next run.
bool is_temporary_of(const std::set<std::string>& prefixes, const char* name) {
  if (std::strlen(name) != TEMPORARY_LENGTH) return false;
  const auto found = prefixes.find(std::string(name, TEMPORARY_LENGTH - RANDOM_CHARACTERS));
  return found != prefixes.end() && is_temporary_of(*found, name);
}

void remove_leftovers(int directory_fd, const std::set<std::string>& prefixes) {
  if (::flock(directory_fd, LOCK_EX | LOCK_NB) != 0) return;
  std::vector<std::string> found;
  const int scan_fd = runtime::retry_interrupted([&] { return ::fcntl(directory_fd, F_DUPFD_CLOEXEC, 3); });
  if (DIR* scan = scan_fd >= 0 ? ::fdopendir(scan_fd) : nullptr) {
    while (const dirent* entry = ::readdir(scan)) {
      if (is_temporary_of(prefixes, entry->d_name)) found.emplace_back(entry->d_name);
    }
    ::closedir(scan);
  } else if (scan_fd >= 0) {
    ::close(scan_fd);
  }
  for (const std::string& name : found) {
    const int fd = runtime::retry_interrupted([&] {
      return ::openat(directory_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) continue;
    struct stat held, named;
    if (runtime::retry_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 &&
        runtime::retry_interrupted([&] { return ::fstat(fd, &held); }) == 0 &&
        runtime::retry_interrupted(
            [&] { return ::fstatat(directory_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) == 0 &&
        S_ISREG(held.st_mode) && held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      runtime::retry_interrupted([&] { return ::unlinkat(directory_fd, name.c_str(), 0); });
    }
    ::close(fd);
  }
  ::flock(directory_fd, LOCK_UN);
}

const char* stream_name(std::FILE* stream) {
  if (stream == stdout) return "standard output";
  if (stream == stderr) return "standard error";
  return "an output stream";
}

// Descriptor 0 as the program found it: O_PATH marks one that was closed
// (atomic/program.h fills it so that no file takes its place).
bool descriptor_usable(int fd) {
  const int flags = runtime::retry_interrupted([fd] { return ::fcntl(fd, F_GETFL); });
  return flags >= 0 && (flags & O_PATH) == 0;
}

}  // namespace

std::string temporary_prefix(const std::string& final_name) {
  static const char hex[] = "0123456789abcdef";
  const uint64_t hash = name_hash(base_of(final_name));
  std::string prefix(TEMPORARY_PREFIX);
  for (int shift = 60; shift >= 0; shift -= 4) prefix += hex[(hash >> shift) & 15];
  return prefix + ".";
}

bool check_target(const std::string& target, std::string& problem) {
  if (target == STANDARD_OUTPUT) return true;
  if (target.empty()) {
    problem = "the output file name is empty";
    return false;
  }
  const Resolved resolved = resolve(target);
  if (resolved.kind == Resolved::Kind::failed) return true;  // open() fails with it
  if (resolved.kind == Resolved::Kind::dangling) {
    problem = resolved.problem;
    return false;
  }
  if (resolved.kind == Resolved::Kind::found) {
    const mode_t type = resolved.attributes.st_mode & S_IFMT;
    if (type == S_IFDIR) {
      problem = quoted(target) + " is a directory";
      return false;
    }
    if (type == S_IFCHR || type == S_IFIFO) return true;  // written directly
    if (type != S_IFREG) {
      problem = quoted(target) + " is not a regular file, a character device or a FIFO";
      return false;
    }
  }
  const std::string directory = directory_of(resolved.final_name);
  struct stat attributes;
  if (runtime::retry_interrupted([&] { return ::stat(directory.c_str(), &attributes); }) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return true;  // open() fails with it
    problem = with_error("cannot write " + quoted(target) + ": its directory " + quoted(directory), errno);
    return false;
  }
  if (!S_ISDIR(attributes.st_mode)) {
    problem = "cannot write " + quoted(target) + ": " + quoted(directory) + " is not a directory";
    return false;
  }
  if (runtime::retry_interrupted([&] { return ::access(directory.c_str(), W_OK | X_OK); }) != 0) {
    if (errno != EACCES && errno != EROFS) return true;  // open() fails with it
    problem = with_error("cannot write " + quoted(target) + " in " + quoted(directory), errno);
    return false;
  }
  return true;
}

Output::~Output() { abandon(); }

bool Output::fail(std::string& problem, const std::string& what, int error_number) {
  problem = with_error(what, error_number);
  std::string left;
  if (!abandon(left)) problem += "; " + left;
  return false;
}

bool Output::open(const std::string& target, std::string& problem) { return start(target, problem, false); }

bool Output::open_in_batch(const std::string& target, std::string& problem) { return start(target, problem, true); }

bool Output::start(const std::string& target, std::string& problem, bool batch) {
  abandon();
  target_ = target;
  warning_.clear();
  buffer_.clear();
  buffer_.reserve(BLOCK);
  if (target == STANDARD_OUTPUT) {
    if (!descriptor_usable(STDOUT_FILENO)) return fail(problem, "cannot write standard output", EBADF);
    kind_ = Kind::standard_output;
    fd_ = STDOUT_FILENO;
    return true;
  }
  const Resolved resolved = resolve(target);
  if (resolved.kind == Resolved::Kind::failed || resolved.kind == Resolved::Kind::dangling) {
    problem = resolved.problem;
    return false;
  }
  final_ = resolved.final_name;
  if (resolved.kind == Resolved::Kind::found) {
    const mode_t type = resolved.attributes.st_mode & S_IFMT;
    if (type == S_IFCHR || type == S_IFIFO) {
      fd_ = above_standard_streams(
          runtime::retry_interrupted([&] { return ::open(final_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); }));
      if (fd_ < 0) return fail(problem, "cannot open " + quoted(target), errno);
      kind_ = Kind::direct;
      return true;
    }
    if (type != S_IFREG) {
      problem = quoted(target) + " is not a regular file, a character device or a FIFO";
      return false;
    }
    if ((resolved.attributes.st_mode & S_IWUSR) == 0) {
      problem = "cannot replace " + quoted(target) + ": it is write-protected (no write permission for its owner)";
      return false;
    }
  }
  kind_ = Kind::file;
  return start_file(final_, problem, batch);
}

bool Output::start_file(const std::string& final_name, std::string& problem, bool batch) {
  // Looked up again from the file itself: the mode and owner to keep.
  struct stat existing;
  bool exists = true;
  if (runtime::retry_interrupted([&] { return ::stat(final_name.c_str(), &existing); }) != 0) {
    if (errno != ENOENT) return fail(problem, "cannot look up " + quoted(target_), errno);
    exists = false;
  }
  const mode_t mode = exists ? (existing.st_mode & 07777) : new_file_mode();

  const std::string directory = directory_of(final_name);
  directory_fd_ = above_standard_streams(
      runtime::retry_interrupted([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (directory_fd_ < 0) return fail(problem, "cannot open the directory of " + quoted(target_), errno);

  const std::string prefix = temporary_prefix(final_name);
  if (!batch) remove_leftovers(directory_fd_, std::set<std::string>{prefix});

  // An unnamed file leaves nothing behind when the run is killed while
  // writing; it gets a name (through /proc) only just before the rename.
  // Not in a batch: the naming takes a lock of the whole file system per
  // file, one after the other, and costs more than the rest of the output.
  unnamed_ = false;
#ifdef O_TMPFILE
  if (!batch && runtime::retry_interrupted([] { return ::access("/proc/self/fd", X_OK); }) == 0) {
    fd_ = above_standard_streams(runtime::retry_interrupted(
        [&] { return ::openat(directory_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); }));
    unnamed_ = fd_ >= 0;
  }
#endif
  if (unnamed_) {
    // Locked before it has a name, so that no other run takes it for a leftover.
    runtime::retry_interrupted([&] { return ::flock(fd_, LOCK_EX | LOCK_NB); });
  } else {
    // The directory's shared lock keeps the leftover scans of other runs
    // away until this file is created and locked.
    runtime::retry_interrupted([&] { return ::flock(directory_fd_, LOCK_SH); });
    int error = EEXIST;
    {
      const HeldOff held_off;  // named and registered for the handler in one step
      for (unsigned attempt = 0; temporary_.empty() && attempt <= 100; ++attempt) {
        const std::string name = temporary_name(prefix, attempt);
        const int fd = runtime::retry_interrupted([&] {
          return ::openat(directory_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (fd < 0) {
          error = errno;
          if (error != EEXIST) break;
          continue;
        }
        temporary_ = name;
        slot_ = take_slot(directory_fd_, name);
        fd_ = above_standard_streams(fd);
        if (fd_ < 0) error = errno;
      }
    }
    if (fd_ >= 0) runtime::retry_interrupted([&] { return ::flock(fd_, LOCK_EX | LOCK_NB); });
    ::flock(directory_fd_, LOCK_UN);
    if (fd_ < 0) return fail(problem, "cannot create a file beside " + quoted(target_), error);
  }

  // An existing target keeps its permissions and, where allowed, its owner.
  if (runtime::retry_interrupted([&] { return ::fchmod(fd_, mode); }) != 0)
    return fail(problem, "cannot give the new " + quoted(target_) + " the permissions of the old", errno);
  if (exists) {
    struct stat created;
    if (runtime::retry_interrupted([&] { return ::fstat(fd_, &created); }) != 0)
      return fail(problem, "cannot look up the new " + quoted(target_), errno);
    if (created.st_uid != existing.st_uid || created.st_gid != existing.st_gid) {
      if (runtime::retry_interrupted([&] { return ::fchown(fd_, existing.st_uid, existing.st_gid); }) != 0) {
        warning_ = with_error("the owner of " + quoted(target_) + " could not be kept", errno);
      } else if (runtime::retry_interrupted([&] { return ::fchmod(fd_, mode); }) != 0) {  // chown clears set-id bits
        return fail(problem, "cannot give the new " + quoted(target_) + " the permissions of the old", errno);
      }
    }
  }
  return true;
}

bool Output::flush(std::string& problem) {
  int error_number = 0;
  if (!buffer_.empty() && !write_all(fd_, buffer_.data(), buffer_.size(), error_number)) {
    return fail(problem,
                "cannot write " + (kind_ == Kind::standard_output ? std::string("standard output") : quoted(target_)),
                error_number);
  }
  buffer_.clear();
  return true;
}

bool Output::write(std::string_view bytes, std::string& problem) {
  if (fd_ < 0) {
    problem = "cannot write " + quoted(target_) + ": the output is not open";
    return false;
  }
  if (buffer_.size() + bytes.size() > BLOCK && !flush(problem)) return false;
  if (bytes.size() >= BLOCK) {
    int error_number = 0;
    if (!write_all(fd_, bytes.data(), bytes.size(), error_number)) {
      return fail(problem,
                  "cannot write " + (kind_ == Kind::standard_output ? std::string("standard output") : quoted(target_)),
                  error_number);
    }
    return true;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool Output::finish(std::string& problem) {
  if (fd_ < 0) {
    problem = "cannot write " + quoted(target_) + ": the output is not open";
    return false;
  }
  if (finished_) return true;
  if (!flush(problem)) return false;
  if (kind_ == Kind::file && runtime::retry_interrupted([&] { return ::fsync(fd_); }) != 0)
    return fail(problem, "cannot sync " + quoted(target_), errno);
  finished_ = true;
  return true;
}

bool Output::commit(std::string& problem) {
  if (!finish(problem)) return false;
  finished_ = false;
  if (kind_ == Kind::standard_output) {
    fd_ = -1;
    kind_ = Kind::none;
    return true;
  }
  if (kind_ == Kind::direct) {
    const int closed = ::close(fd_);
    const int close_error = errno;
    fd_ = -1;
    kind_ = Kind::none;
    if (closed != 0 && close_error != EINTR) {
      problem = with_error("cannot write " + quoted(target_), close_error);
      return false;
    }
    return true;
  }
  return replace(problem, true);
}

bool Output::write_out(std::string& problem) {
  if (fd_ < 0) {
    problem = "cannot write " + quoted(target_) + ": the output is not open";
    return false;
  }
  if (!flush(problem)) return false;
  // The write-back started now, so that the batch's one sync finds most of
  // it done; a failure here is the sync's to report.
  if (kind_ == Kind::file) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
}

bool Output::replace(std::string& problem, bool sync_directory) {
  const std::string final_base = base_of(final_);
  {
    // From the naming to the rename, an interruption would leave the name.
    const HeldOff held_off;
    if (unnamed_) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      const std::string prefix = temporary_prefix(final_);
      for (unsigned attempt = 0;; ++attempt) {
        const std::string name = temporary_name(prefix, attempt);
        if (runtime::retry_interrupted([&] {
              return ::linkat(AT_FDCWD, self.c_str(), directory_fd_, name.c_str(), AT_SYMLINK_FOLLOW);
            }) == 0) {
          temporary_ = name;
          break;
        }
        if (errno != EEXIST || attempt == 100) return fail(problem, "cannot name the new " + quoted(target_), errno);
      }
    }
    if (runtime::retry_interrupted(
            [&] { return ::renameat(directory_fd_, temporary_.c_str(), directory_fd_, final_base.c_str()); }) != 0)
      return fail(problem, "cannot replace " + quoted(target_), errno);
    temporary_.clear();
    release_slot(slot_);
  }
  const int closed = ::close(fd_);
  const int close_error = errno;
  fd_ = -1;
  kind_ = Kind::none;
  finished_ = false;
  if (!sync_directory) {
    ::close(directory_fd_);
    directory_fd_ = -1;
    if (closed != 0 && close_error != EINTR) {
      problem = with_error(quoted(target_) + " was replaced, but its last write may be lost", close_error);
      return false;
    }
    return true;
  }
  // The rename itself reaches the disk only with its directory. A file
  // system that cannot sync a directory says EINVAL: nothing more to do.
  const int synced = runtime::retry_interrupted([&] { return ::fsync(directory_fd_); });
  const int sync_error = errno;
  ::close(directory_fd_);
  directory_fd_ = -1;
  if (closed != 0 && close_error != EINTR) {
    problem = with_error(quoted(target_) + " was replaced, but its last write may be lost", close_error);
    return false;
  }
  if (synced != 0 && sync_error != EINVAL) {
    problem = with_error(quoted(target_) + " was replaced, but its directory could not be synced", sync_error);
    return false;
  }
  return true;
}

bool Output::abandon(std::string& problem) {
  bool removed = true;
  if (!temporary_.empty()) {
    // Removed before its lock goes with the descriptor.
    const HeldOff held_off;
    if (runtime::retry_interrupted([&] { return ::unlinkat(directory_fd_, temporary_.c_str(), 0); }) != 0 &&
        errno != ENOENT) {
      problem = with_error("the temporary file " + quoted(beside(final_, temporary_)) + " is left", errno);
      removed = false;
    }
    temporary_.clear();
    release_slot(slot_);
  }
  if (fd_ >= 0 && kind_ != Kind::standard_output) ::close(fd_);
  fd_ = -1;
  if (directory_fd_ >= 0) ::close(directory_fd_);
  directory_fd_ = -1;
  kind_ = Kind::none;
  finished_ = false;
  buffer_.clear();
  return removed;
}

void Output::abandon() {
  std::string ignored;
  abandon(ignored);
}

void remove_leftovers(std::span<const std::string> targets) {
  std::map<std::string, std::set<std::string>> prefixes;  // by directory
  for (const std::string& target : targets) {
    if (target == STANDARD_OUTPUT) continue;
    const Resolved resolved = resolve(target);
    if (resolved.kind == Resolved::Kind::found && !S_ISREG(resolved.attributes.st_mode)) continue;
    if (resolved.kind != Resolved::Kind::found && resolved.kind != Resolved::Kind::absent) continue;
    prefixes[directory_of(resolved.final_name)].insert(temporary_prefix(resolved.final_name));
  }
  for (const auto& entry : prefixes) {
    const std::string& directory = entry.first;
    const int fd = above_standard_streams(
        runtime::retry_interrupted([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (fd < 0) continue;
    remove_leftovers(fd, entry.second);
    ::close(fd);
  }
}

void commit_together(std::span<Output* const> outputs, std::vector<std::string>& problems) {
  problems.assign(outputs.size(), "");
  // The files to sync, by file system; their directories, each once.
  std::map<dev_t, std::vector<size_t>> by_device;
  for (size_t i = 0; i < outputs.size(); ++i) {
    Output& output = *outputs[i];
    if (output.fd_ < 0) {
      problems[i] = "cannot write " + quoted(output.target_) + ": the output is not open";
      continue;
    }
    if (output.kind_ != Output::Kind::file || output.finished_) continue;
    if (!output.flush(problems[i])) continue;
    struct stat attributes;
    if (runtime::retry_interrupted([&] { return ::fstat(output.fd_, &attributes); }) != 0) {
      output.fail(problems[i], "cannot sync " + quoted(output.target_), errno);
      continue;
    }
    by_device[attributes.st_dev].push_back(i);
  }
  // One sync per file system: every byte of every file on it written out,
  // the write-back failures since each descriptor was opened reported.
  for (const auto& group : by_device) {
    const std::vector<size_t>& members = group.second;
    const int synced = runtime::retry_interrupted([&] { return ::syncfs(outputs[members.front()]->fd_); });
    const int sync_error = errno;
    for (const size_t i : members) {
      Output& output = *outputs[i];
      if (synced == 0) {
        output.finished_ = true;
      } else {
        output.fail(problems[i], "cannot sync " + quoted(output.target_), sync_error);
      }
    }
  }
  // Each directory kept open for its one sync, then the renames.
  std::map<std::pair<dev_t, ino_t>, std::pair<int, std::vector<size_t>>> directories;
  std::vector<size_t> to_rename;
  for (size_t i = 0; i < outputs.size(); ++i) {
    Output& output = *outputs[i];
    if (!problems[i].empty()) continue;
    if (output.kind_ != Output::Kind::file) {
      output.commit(problems[i]);
      continue;
    }
    struct stat attributes;
    if (runtime::retry_interrupted([&] { return ::fstat(output.directory_fd_, &attributes); }) != 0) {
      output.fail(problems[i], "cannot look up the directory of " + quoted(output.target_), errno);
      continue;
    }
    auto& directory = directories[{attributes.st_dev, attributes.st_ino}];
    if (directory.second.empty()) {
      directory.first = runtime::retry_interrupted([&] { return ::fcntl(output.directory_fd_, F_DUPFD_CLOEXEC, 3); });
      if (directory.first < 0) {
        output.fail(problems[i], "cannot open the directory of " + quoted(output.target_), errno);
        continue;
      }
    }
    directory.second.push_back(i);
    to_rename.push_back(i);
  }
  std::vector<char> renamed(outputs.size(), 0);
  for (const size_t i : to_rename) renamed[i] = outputs[i]->replace(problems[i], false) ? 1 : 0;
  for (auto& [key, directory] : directories) {
    std::erase_if(directory.second, [&](size_t i) { return !renamed[i]; });
  }
  // The renames reach the disk only with their directories (EINVAL: a file
  // system that cannot sync a directory, nothing more to do).
  for (auto& entry : directories) {
    const auto& directory = entry.second;
    const int synced = runtime::retry_interrupted([&] { return ::fsync(directory.first); });
    const int sync_error = errno;
    ::close(directory.first);
    if (synced == 0 || sync_error == EINVAL) continue;
    for (const size_t i : directory.second) {
      problems[i] =
          with_error(quoted(outputs[i]->target_) + " was replaced, but its directory could not be synced", sync_error);
    }
  }
}

bool put(std::FILE* stream, std::string_view text, std::string& problem) {
  errno = 0;
  const bool whole = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  const bool flushed = std::fflush(stream) == 0;
  if (whole && flushed && std::ferror(stream) == 0) return true;
  problem = with_error(std::string("cannot write ") + stream_name(stream), errno != 0 ? errno : EIO);
  // Reported here: the program's end does not report it again.
  __fpurge(stream);
  std::clearerr(stream);
  return false;
}

bool streams_written(std::string& problem) {
  std::fflush(stderr);  // its failures lose their own text only (atomic.h)
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  problem = with_error("cannot write standard output", errno != 0 ? errno : EIO);
  __fpurge(stdout);
  std::clearerr(stdout);
  return false;
}

bool standard_input_open(std::string& problem) {
  if (descriptor_usable(STDIN_FILENO)) return true;
  problem = with_error("cannot read standard input ('-')", EBADF);
  return false;
}

void remove_temporaries() {
  for (Slot& slot : slots) {
    if (slot.used) ::unlinkat(slot.directory_fd, slot.name, 0);
  }
}

}  // namespace atomic
