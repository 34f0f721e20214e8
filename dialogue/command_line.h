// The hand-over to the command line. `qarlent` with arguments runs the
// command-line program (qarlent-cli) in its place, so that the dialogue's
// program carries none of the command line's code or start-up work.
#pragma once

namespace dialogue {

// Exit statuses when the command-line program cannot be run, as a shell
// reports a command: not found, or found but not runnable.
enum HandOverStatus : int { HAND_OVER_NOT_RUNNABLE = 126, HAND_OVER_NOT_FOUND = 127 };

// Replaces this process with the command-line program, given `argv` as it
// is (argv[0] too, so its messages name `qarlent`) and the same environment.
// The program is looked for beside this process's own executable, then in
// `QARLENT_CLI_FROM_BINDIR` relative to it (the installed layout). Returns
// only when neither can be run, after one line on standard error naming the
// program looked for and the system's reason; the result is the exit status.
// Allocates nothing.
int run_command_line(char** argv);

}  // namespace dialogue
