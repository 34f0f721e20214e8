/*
 * Replaces the running process with the command line program, passing argv on as it came. The
 * program's own path, read from /proc/self/exe, gives the directory from which two candidate paths
 * are built, and each is tried in turn. run_command_line returns only when no exec took place,
 * with a status that tells a program not found from one that could not be run.
 */
#include "dialogue/command_line.h"

#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "runtime/runtime.h"

namespace dialogue {
namespace {

constexpr std::string_view PROGRAM = "qarlent-cli";
// Joined to the directory of the running program, so it is written relative to that.
constexpr std::string_view INSTALLED_DIR = QARLENT_CLI_FROM_BINDIR;

// A path built in place: nothing is allocated on the way to the exec.
class Path {
 public:
  bool append(std::string_view part) {
    // >= and not >, to keep a byte for the final NUL. On false the path is unchanged.
    if (part.size() >= sizeof text_ - length_) return false;
    std::memcpy(text_ + length_, part.data(), part.size());
    length_ += part.size();
    text_[length_] = '\0';
    return true;
  }
  // Only for shortening: `length` must not exceed the present length.
  void truncate(std::size_t length) {
    length_ = length;
    text_[length_] = '\0';
  }
  std::size_t length() const { return length_; }
  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[PATH_MAX + 1] = {};
  std::size_t length_ = 0;
};

// Standard error may be closed or full: the status still tells.
void say_error(std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    while (!part.empty()) {
      const ssize_t written =
          runtime::retry_interrupted([&] { return ::write(STDERR_FILENO, part.data(), part.size()); });
      if (written <= 0) return;
      // write may take only part of the bytes; go on with the rest.
      part.remove_prefix(static_cast<std::size_t>(written));
    }
  }
}

bool not_there(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

int run_command_line(char** argv) {
  Path own;
  char target[PATH_MAX + 1];
  const ssize_t length = runtime::retry_interrupted([&] { return ::readlink("/proc/self/exe", target, PATH_MAX); });
  if (length <= 0) {
    // Kept at once, since the writes in say_error may change errno.
    const int error = errno;
    say_error({"qarlent: cannot find its own program file to run ", PROGRAM,
               " beside it: /proc/self/exe: ", std::strerror(error), "\n"});
    return HAND_OVER_NOT_FOUND;
  }
  // readlink adds no NUL, so its length bounds the view. At most PATH_MAX bytes came back, and
  // those always fit.
  own.append({target, static_cast<std::size_t>(length)});
  // The directory with its final slash.
  const std::size_t slash = own.view().rfind('/');
  // "/opt/bin/qarlent" becomes "/opt/bin/".
  own.truncate(slash == std::string_view::npos ? 0 : slash + 1);
  const std::size_t directory = own.length();

  // Beside this program (the build tree), then where it is installed.
  Path beside = own;
  Path installed = own;
  const bool fits =
      beside.append(PROGRAM) && installed.append(INSTALLED_DIR) && installed.append("/") && installed.append(PROGRAM);
  if (!fits) {
    say_error({"qarlent: cannot run ", PROGRAM, ": the path of ", own.view().substr(0, directory), " is too long\n"});
    return HAND_OVER_NOT_FOUND;
  }
  for (const Path* candidate : {&beside, &installed}) {
    // A successful execv does not return, so whatever follows handles a failure.
    runtime::retry_interrupted([&] { return ::execv(candidate->c_str(), argv); });
    const int error = errno;
    // Any other error, such as EACCES, ends the search: a program that is there but cannot be run
    // is reported, not passed over for the installed one.
    if (!not_there(error)) {
      say_error({"qarlent: cannot run ", candidate->view(), ": ", std::strerror(error), "\n"});
      return HAND_OVER_NOT_RUNNABLE;
    }
  }
  say_error({"qarlent: cannot run ", PROGRAM, " (looked for ", beside.view(), " and ", installed.view(),
             "): ", std::strerror(ENOENT), "\n"});
  return HAND_OVER_NOT_FOUND;
}

}  // namespace dialogue
