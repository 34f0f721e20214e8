// Output files that appear whole or not at all: the new content goes to a
// temporary file in the target's own directory, is synced, and then renamed
// over the target, so a reader (or a run killed at any moment) sees either
// the old file or the complete new one, and the target may also be an input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace atomic {

// "-" names standard output in every front end.
inline constexpr std::string_view STANDARD_OUTPUT = "-";

// Checks, without touching anything, that `target` can be replaced: "-", or
// a name whose directory exists, and which is absent or a regular file (a
// symbolic link is followed). False with a one-line `problem` naming the
// target otherwise.
bool check_target(const std::string& target, std::string& problem);

// One output file being written. Nothing is visible at the target until
// commit() succeeds; a failed or abandoned output leaves the target as it
// was and removes its temporary. Not copyable; the destructor abandons an
// output that was not committed.
class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Starts the output: for "-", standard output (written as it goes, never
  // synced or renamed); otherwise an unnamed temporary file (or, where the
  // file system has none, a hidden ".NAME.XXXXXX" file) beside the target,
  // with the permissions of an existing target, else those a new file gets.
  // From then on the file size limit makes a write fail (EFBIG) instead of
  // ending the process (runtime::ignore_write_signals). False with a
  // one-line `problem` when it cannot be created.
  bool open(const std::string& target, std::string& problem);

  // Appends bytes; they are written in large blocks. False with `problem`
  // when a write failed (the output is then abandoned).
  bool write(std::string_view bytes, std::string& problem);

  // Writes out the rest, syncs the file, renames it over the target and
  // syncs the directory. For standard output: writes out the rest. False
  // with `problem` when any step failed; the target is then untouched.
  bool commit(std::string& problem);

  // Removes the temporary; the target is untouched. Safe to call twice.
  void abandon();

  // Where the output is going, as given to open().
  const std::string& target() const { return target_; }

 private:
  bool flush(std::string& problem);
  bool fail(std::string& problem, const std::string& what, int error_number);

  std::string target_;     // as given
  std::string final_;      // the file the rename replaces (a link followed)
  std::string temporary_;  // the hidden name, once the file has one
  int fd_ = -1;
  bool to_standard_output_ = false;
  bool unnamed_ = false;  // an O_TMPFILE file, named only just before the rename
  std::vector<char> buffer_;
};

}  // namespace atomic
