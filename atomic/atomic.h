// Output files that appear whole or not at all: the new content goes to a
// temporary file in the target's own directory, is synced, and then renamed
// over the target, so a reader (or a run killed at any moment) sees either
// the old file or the complete new one, and the target may also be an input.
//
// The last steps of a run, in this order, and what its status then says:
//   1. finish(): every byte of the output written and synced (a failure:
//      status 12, the target as it was);
//   2. the run's summary written by the front end, the write checked
//      (put()): a failure is status 12 and the output is abandoned, the
//      target as it was (warnings follow, and a standard error that refuses
//      them loses them only);
//   3. commit(): the rename (a failure: status 12, the target as it was);
//   4. commit(): the directory synced, so that the rename outlasts a power
//      cut (a failure: status 12 with "was replaced, but": the new file is
//      in place, its durability unknown).
// So status 0 is given only for the complete output and its summary, and a
// status 12 leaves the old output except where its message says otherwise.
//
// Signals: this library changes no signal disposition. It holds off SIGINT,
// SIGTERM and SIGHUP (the mask only) while a temporary gets or loses a name
// and for the moment between an unnamed temporary's naming and its rename;
// while a named temporary is written, a program's handler removes it with
// remove_temporaries() (atomic/program.h installs such a handler).
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace atomic {

// "-" names standard output in every front end.
inline constexpr std::string_view STANDARD_OUTPUT = "-";

// The exit status of every output that cannot be written, as the dialogue
// ends a run whose answer file cannot be written: the serious level.
inline constexpr int OUTPUT_FAILED = static_cast<int>(runtime::LegacyLevel::serious);

// Checks, without touching anything, the target as an argument: "-", or a
// non-empty name that is not a directory, a socket or a block device, and
// whose directory exists and may be written (for a regular or new file). A
// target that cannot be looked up, or one without write permission for its
// owner, passes: open() refuses it with status 12. False with a one-line
// `problem` naming the target otherwise.
bool check_target(const std::string& target, std::string& problem);

// One output file being written. Nothing is visible at the target until
// commit() succeeds; a failed or abandoned output leaves the target as it
// was and removes its temporary. Not copyable; the destructor abandons an
// output that was not committed. Every system call is retried when a
// signal interrupts it.
class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Starts the output.
  // - "-": standard output, written as it goes (never synced or renamed);
  //   refused when standard output is closed.
  // - A character device (/dev/null, a terminal) or a FIFO, a symbolic link
  //   to one included: opened and written directly.
  // - Otherwise a regular file: the chain of symbolic links is followed to
  //   the file the rename replaces, so that a link stays a link. An
  //   existing file without write permission for its owner is refused, as
  //   the dialogue refuses it. The new file is an unnamed temporary (where
  //   the file system has none: a hidden ".qarlent.HASH.XXXXXXXX", HASH
  //   from the target's name, so that the name fits whatever the target's
  //   length) beside the target, locked while it lives, with the existing
  //   target's permissions (else those of a new file) and, where allowed,
  //   its owner (warning() says when not). Leftovers of a killed earlier run
  //   on the same target (that pattern, held by no live run) are removed.
  // False with a one-line `problem` when it cannot be started; any lookup
  // that fails for another reason than "no such file" is such a failure.
  bool open(const std::string& target, std::string& problem);

  // open() for an output of a batch (below): the same, but the leftovers of
  // killed runs are not looked for (remove_leftovers() did it once for the
  // batch), and the temporary is always a named one (naming an unnamed
  // file takes a lock of the whole file system, file after file). Outputs
  // of different targets may be opened, written and written out on
  // different threads at the same time.
  bool open_in_batch(const std::string& target, std::string& problem);

  // Writes out the rest without syncing, for commit_together(). False with
  // `problem` when a write failed (the output is then abandoned).
  bool write_out(std::string& problem);

  // Appends bytes; they are written in large blocks. False with `problem`
  // when a write failed (the output is then abandoned).
  bool write(std::string_view bytes, std::string& problem);

  // Writes out the rest and syncs the file (step 1 above); for standard
  // output and devices, writes out the rest. Nothing is visible at the
  // target yet. False with `problem` when it failed (the output is then
  // abandoned). Calling it again does nothing more.
  bool finish(std::string& problem);

  // finish() if not done, then renames the file over the target and syncs
  // the directory (steps 3 and 4 above); for standard output and devices,
  // the end of the output. False with `problem` when any step failed.
  bool commit(std::string& problem);

  // Removes the temporary; the target is untouched. Safe to call twice.
  // False with `problem` naming the file left when it cannot be removed.
  bool abandon(std::string& problem);
  void abandon();

  // Where the output is going, as given to open().
  const std::string& target() const { return target_; }

  // A warning from open(), empty when none: the owner of an existing
  // target that could not be kept.
  const std::string& warning() const { return warning_; }

 private:
  friend void commit_together(std::span<Output* const> outputs, std::vector<std::string>& problems);

  bool fail(std::string& problem, const std::string& what, int error_number);
  bool flush(std::string& problem);
  bool start(const std::string& target, std::string& problem, bool scan_leftovers);
  bool start_file(const std::string& final_name, std::string& problem, bool scan_leftovers);
  // The rename of a finished file output (and, with `sync_directory`, the
  // directory's sync): commit()'s steps 3 and 4.
  bool replace(std::string& problem, bool sync_directory);

  std::string target_;     // as given
  std::string final_;      // the file the rename replaces (links followed)
  std::string temporary_;  // the hidden name, once the file has one
  std::string warning_;
  int fd_ = -1;
  int directory_fd_ = -1;  // the final file's directory, for the *at calls and the sync
  int slot_ = -1;          // where a signal handler finds the named temporary
  enum class Kind { none, standard_output, direct, file } kind_ = Kind::none;
  bool unnamed_ = false;   // an O_TMPFILE file, named only just before the rename
  bool finished_ = false;  // written out and synced
  std::vector<char> buffer_;
};

// ---------------------------------------------------------------- batches

// Many outputs that replace their targets together, so that the syncing
// costs per batch rather than per output. Each output keeps every promise
// above (its target is the old file or the whole new one, at every moment
// and whatever else fails); what changes is when each file and directory
// is synced. A batch, in this order:
//   1. remove_leftovers(targets), once: the temporaries of killed earlier
//      runs on any of the targets, one scan per directory;
//   2. each output: open_in_batch(), write(), write_out() (on any thread);
//   3. commit_together(): the files synced together (one syncfs() per file
//      system that holds them), then each renamed over its target, then
//      each directory that holds one synced once. Where a shared sync
//      fails, no output it covered is renamed: each is abandoned and failed
//      with it. A directory whose sync fails fails each output renamed
//      into it with "was replaced, but" (the new file is in place, its
//      durability unknown), as commit() says it.
// The temporaries stay open until step 3: a batch caller bounds how many
// outputs it holds at once (two descriptors each; a signal handler finds
// the named temporaries of up to BATCH_OUTPUTS of them, a run killed with
// SIGKILL leaves them to the next run's remove_leftovers()).

// Removes the leftovers of killed runs (atomic.h, open()) for each target
// (links followed) that is or would be a regular file; best effort.
void remove_leftovers(std::span<const std::string> targets);

// The outputs of a batch held open at once that a signal handler can clean up.
inline constexpr size_t BATCH_OUTPUTS = 2048;

// Commits every output of `outputs` that was opened and written out (step
// 3 above); an output to standard output or a device is committed as
// commit() does. `problems[i]` is then empty for an output committed in
// full, else its one-line problem (an output that was not open included).
// Outputs of another batch may be opened and written on other threads
// meanwhile.
void commit_together(std::span<Output* const> outputs, std::vector<std::string>& problems);

// Writes `text` to a standard stream and flushes it, for summaries and
// warnings. False with a `problem` naming the stream ("standard output",
// "standard error") when the write failed: the caller's run then fails
// with OUTPUT_FAILED.
bool put(std::FILE* stream, std::string_view text, std::string& problem);

// Every write so far to standard output went through: flushes it (and
// standard error). False with a `problem` otherwise; the caller then
// abandons its output and fails with OUTPUT_FAILED. Called just before
// commit(). A write of warnings or findings to standard error that fails
// is no failure of the run: nothing can be said where it would be said.
bool streams_written(std::string& problem);

// Standard input as a data file: false with `problem` when descriptor 0 was
// closed when the program started (atomic/program.h marks it), so that "-"
// never reads as an empty file.
bool standard_input_open(std::string& problem);

// How the name of every temporary for the file `final_name` (the end of
// the target's links) starts: ".qarlent." and 16 hexadecimal digits of a
// hash of its last component, then "."; 8 characters of [0-9a-z] follow.
std::string temporary_prefix(const std::string& final_name);

// Removes every named temporary of this process's outputs. Async-signal-safe:
// for a handler that then ends the process. Nothing else is changed.
void remove_temporaries();

}  // namespace atomic
