// The three endings, seen from outside a child process: the exact bytes on
// standard error, the exit status and the closing steps that ran.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/runtime.h"
#include "runtime/test_support.h"

namespace {

using runtime::Failure;
using runtime::LegacyLevel;
using runtime_test::ChildOutcome;
using runtime_test::run_in_child;
using runtime_test::trace;

// Checks the endings by starting each one in a child process and comparing what comes back: the
// exit status, the bytes on standard error and the trace lines in `out`. The closing steps
// registered here leave one trace line each, so `out` tells both which steps ran and in what
// order. The runtime's state and this file's own variables are changed inside the child, so no
// test sees what another one set. The last test stays within its child and watches two endings
// through an exit handler that throws.
void close_streams_trace() { trace("close streams"); }
void finish_console_trace() { trace("finish console"); }

void register_tracing_steps() {
  runtime::set_close_streams(close_streams_trace);
  runtime::set_finish_console(finish_console_trace);
}

// The order comes from the runtime, which calls the streams step before the console step whichever
// was registered first.
constexpr const char* BOTH_STEPS = "close streams\nfinish console\n";

// The failure the endings are given: one line of text and its location.
Failure one_line_failure(LegacyLevel level, std::string_view line, std::string_view location) {
  Failure failure;
  failure.level = level;
  failure.lines[0] = line;
  failure.line_count = 1;
  failure.location = location;
  return failure;
}

// The level a closing step notes, for the tests of the "highest level" rule.
LegacyLevel noted_while_closing = LegacyLevel::warning;
// A closing step takes no arguments, so the level reaches it through the variable above, which a
// test sets before it starts the ending. note_failure returns, unlike failure_ending, so the
// console step still follows.
void close_streams_noting_failure() {
  trace("close streams");
  runtime::note_failure(one_line_failure(noted_while_closing, "Closing failed.", "closing of stream 16"));
}

TEST(NormalEnd, RunsBothStepsInOrderWritesNothingAndExitsZero) {
  const ChildOutcome outcome = run_in_child([] {
    register_tracing_steps();
    runtime::normal_end();
  });
  EXPECT_TRUE(outcome.exited);
  // The highest level starts at 0 and nothing here raises it.
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, BOTH_STEPS);
}

TEST(NormalEnd, WithoutRegisteredStepsStillExitsZero) {
  // Unregistered steps are null pointers, which the ending skips.
  const ChildOutcome outcome = run_in_child([] { runtime::normal_end(); });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "");
}

// The status is taken after the closing steps have run: the level is 0 when normal_end starts, the
// streams step raises it to 12, and 12 is what the process exits with.
TEST(NormalEnd, ExitsWithTheLevelOfAFailureNotedWhileClosing) {
  const ChildOutcome outcome = run_in_child([] {
    noted_while_closing = LegacyLevel::serious;
    runtime::set_close_streams(close_streams_noting_failure);
    runtime::set_finish_console(finish_console_trace);
    runtime::normal_end();
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 12);
  EXPECT_EQ(outcome.err, "Closing failed.\nLocation: closing of stream 16 (serious error, level 12).\n");
  EXPECT_EQ(outcome.out, BOTH_STEPS);  // the console is still finished
}

TEST(StopEnd, WritesTheMessageAloneOnOneLineRunsBothStepsAndExitsEight) {
  const ChildOutcome outcome = run_in_child([] {
    register_tracing_steps();
    runtime::stop_end("ERROR OPENING DATA FILE");
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 8);
  // Only the message and its line end: a stop message has no location line, unlike a failure.
  EXPECT_EQ(outcome.err, "ERROR OPENING DATA FILE\n");
  EXPECT_EQ(outcome.out, BOTH_STEPS);
}

TEST(StopEnd, ExitStatusIsTheHighestLevelMet) {
  struct Case {
    LegacyLevel noted;
    int status;
  };
  // stop_end itself counts as level 8 and the higher level wins: a noted 4 or 8 leaves 8, a noted
  // 12 gives 12.
  for (const Case& c : {Case{LegacyLevel::warning, 8}, Case{LegacyLevel::error, 8}, Case{LegacyLevel::serious, 12}}) {
    const ChildOutcome outcome = run_in_child([&] {
      noted_while_closing = c.noted;
      runtime::set_close_streams(close_streams_noting_failure);
      runtime::stop_end("ERROR OPENING DATA FILE");
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, c.status) << "noted level " << static_cast<int>(c.noted);
  }
}

TEST(StopEnd, WithNeitherStandardErrorNorTerminalStillClosesAndExitsEight) {
  const ChildOutcome outcome = run_in_child([] {
    register_tracing_steps();
    ::setsid();  // no controlling terminal: /dev/tty cannot be opened either
    ::close(STDERR_FILENO);
    // The write to the closed descriptor fails, then opening /dev/tty fails, and the message is
    // given up. The closing steps and the status must not depend on it.
    runtime::stop_end("ERROR OPENING DATA FILE");
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 8);
  EXPECT_EQ(outcome.out, BOTH_STEPS);
}

TEST(StopEnd, FallsBackToTheControllingTerminalWhenStandardErrorFails) {
  // O_NOCTTY keeps the test process from taking this terminal as its own. The parent holds the
  // master side open, so it can read what the child wrote after the child has ended.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal available";
  }
  // Copied into a string, since ptsname returns a pointer to storage that a later call may
  // overwrite.
  const std::string slave_name = ::ptsname(master);
  const ChildOutcome outcome = run_in_child([&] {
    ::close(master);
    ::setsid();
    // This needs the setsid before it: only a session leader without a terminal gains one by
    // opening it, and O_NOCTTY must be absent here.
    const int slave = ::open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
    // 98 is none of the statuses an ending gives here (0, 4, 8, 12), so the parent can tell a
    // failed setup from a wrong ending.
    if (slave < 0) ::_exit(98);
    termios mode;
    ::tcgetattr(slave, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as written, no LF to CR LF
    ::tcsetattr(slave, TCSANOW, &mode);
    ::close(STDERR_FILENO);
    register_tracing_steps();
    runtime::stop_end("ERROR OPENING DATA FILE");
  });
  ASSERT_TRUE(outcome.exited);
  ASSERT_NE(outcome.status, 98) << "could not open the terminal";
  EXPECT_EQ(outcome.status, 8);
  EXPECT_EQ(outcome.out, BOTH_STEPS);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char bytes[256];
  // The master was set non-blocking first, so a child that wrote nothing makes this read fail
  // instead of waiting for ever.
  const ssize_t got = ::read(master, bytes, sizeof bytes);
  ::close(master);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(got)), "ERROR OPENING DATA FILE\n");
}

TEST(FailureEnding, WritesEachLineThenTheLocationLineThenClosesAndExitsWithTheLevel) {
  struct Case {
    LegacyLevel level;
    const char* location_line;
    int status;
  };
  // The word, the number in the location line and the exit status all follow from the level alone;
  // the rest of the failure is the same in the three cases.
  const Case cases[] = {
      {LegacyLevel::warning, "Location: reading a monthly flow record, stream 15 (warning, level 4).\n", 4},
      {LegacyLevel::error, "Location: reading a monthly flow record, stream 15 (error, level 8).\n", 8},
      {LegacyLevel::serious, "Location: reading a monthly flow record, stream 15 (serious error, level 12).\n", 12},
  };
  for (const Case& c : cases) {
    const ChildOutcome outcome = run_in_child([&] {
      register_tracing_steps();
      Failure failure;
      failure.level = c.level;
      failure.lines[0] = "Invalid character 'x' in a numeric field of a data line, stream 15.";
      failure.lines[1] = "The character is at position 3 of the data line:";
      failure.lines[2] = "  x";
      failure.lines[3] = "  ?";
      failure.line_count = 4;
      failure.location = "reading a monthly flow record, stream 15";
      runtime::failure_ending(failure);
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, std::string("Invalid character 'x' in a numeric field of a data line, stream 15.\n"
                                       "The character is at position 3 of the data line:\n"
                                       "  x\n"
                                       "  ?\n") +
                               c.location_line);
    EXPECT_EQ(outcome.out, BOTH_STEPS);
  }
}

TEST(FailureEnding, ALineLongerThanTheWriteBufferArrivesWhole) {
  // Longer than the runtime's 4096-byte diagnostic buffer. The 10000 letters and the 34 bytes
  // after them go out as 4096, 4096 and 1842 bytes, the last part when the writer is destroyed,
  // which happens before the process exits.
  const std::string long_line(10000, 'q');
  const ChildOutcome outcome =
      run_in_child([&] { runtime::failure_ending(one_line_failure(LegacyLevel::error, long_line, "here")); });
  EXPECT_EQ(outcome.status, 8);
  EXPECT_EQ(outcome.err, long_line + "\nLocation: here (error, level 8).\n");
}

TEST(FailureEnding, ExitStatusIsTheHighestOfTheFailureAndThoseNotedWhileClosing) {
  struct Case {
    LegacyLevel ending;
    LegacyLevel noted;
    int status;
  };
  // The level only ever rises: 4 then 12 gives 12, and 12 then 4 stays 12.
  const Case cases[] = {
      {LegacyLevel::warning, LegacyLevel::serious, 12},
      {LegacyLevel::serious, LegacyLevel::warning, 12},
      {LegacyLevel::error, LegacyLevel::error, 8},
  };
  for (const Case& c : cases) {
    const ChildOutcome outcome = run_in_child([&] {
      noted_while_closing = c.noted;
      runtime::set_close_streams(close_streams_noting_failure);
      runtime::set_finish_console(finish_console_trace);
      runtime::failure_ending(one_line_failure(c.ending, "First failure.", "merge of a monthly flow record"));
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, BOTH_STEPS);
  }
}

// A closing step that meets a failure and calls the failure ending itself.
int close_calls = 0;
void close_streams_ending_again() {
  ++close_calls;
  // Shows that the ending is marked as in progress before the first closing step is called. That
  // mark is what keeps the call below from running the closing steps again, and so this function
  // from calling itself without end.
  trace(runtime::ending_in_progress() ? "close streams (ending)" : "close streams (running)");
  runtime::failure_ending(one_line_failure(LegacyLevel::serious, "Write failed.", "closing of stream 16"));
}

TEST(FailureEnding, AFailureEndingWithinAClosingStepIsReportedAndEndsAtOnce) {
  const ChildOutcome outcome = run_in_child([] {
    runtime::set_close_streams(close_streams_ending_again);
    runtime::set_finish_console(finish_console_trace);
    runtime::failure_ending(one_line_failure(LegacyLevel::warning, "First failure.", "merge"));
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 12);
  // The first failure is written before the closing steps start, so its lines come first although
  // the second one sets the status.
  EXPECT_EQ(outcome.err,
            "First failure.\nLocation: merge (warning, level 4).\n"
            "Write failed.\nLocation: closing of stream 16 (serious error, level 12).\n");
  // The closing step ran once, already in the ending; nothing ran after it.
  EXPECT_EQ(outcome.out, "close streams (ending)\n");
}

TEST(FailureEnding, AStandardErrorPipeWithoutReaderGivesTheExitStatusNotASignal) {
  const ChildOutcome outcome = run_in_child([] {
    // With its only read end closed, a write to this pipe raises SIGPIPE, which by default kills
    // the process. The ending ignores that signal before it writes, so the write merely fails, the
    // diagnostic is lost and the status is still 4.
    int broken[2];
    if (::pipe(broken) != 0) ::_exit(98);
    ::close(broken[0]);
    ::dup2(broken[1], STDERR_FILENO);
    ::close(broken[1]);
    register_tracing_steps();
    runtime::failure_ending(one_line_failure(LegacyLevel::warning, "Lost.", "merge"));
  });
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.status;
  EXPECT_EQ(outcome.status, 4);
  EXPECT_EQ(outcome.out, BOTH_STEPS);
}

// In-process observation through the exit handler.
struct ProcessExit {
  int status;
};
// A handler must not return, or the runtime goes on to std::exit. Throwing leaves the ending and
// brings the status back to the test.
[[noreturn]] void throw_exit(int status) { throw ProcessExit{status}; }

TEST(ExitHandler, ReceivesTheStatusAndResettingItStartsAFreshRun) {
  const ChildOutcome outcome = run_in_child([] {
    runtime::set_exit_handler(throw_exit);
    // No ending gives -1, so a value left unchanged shows that the handler was not called.
    int first = -1;
    int second = -1;
    try {
      runtime::failure_ending(one_line_failure(LegacyLevel::serious, "Failed.", "here"));
    } catch (const ProcessExit& exit) {
      first = exit.status;
    }
    const bool ending_after_first = runtime::ending_in_progress();
    // Setting the handler, even the same one, clears both the ending mark and the highest level.
    // Without this, normal_end would find an ending in progress and exit at once with the earlier
    // 12 instead of 0.
    runtime::set_exit_handler(throw_exit);
    const bool ending_after_reset = runtime::ending_in_progress();
    try {
      runtime::normal_end();
    } catch (const ProcessExit& exit) {
      second = exit.status;
    }
    // The handler is removed before the child leaves. Its own status then carries the verdict: 0
    // when all four observations hold, otherwise 1.
    runtime::set_exit_handler(nullptr);
    ::_exit(first == 12 && ending_after_first && !ending_after_reset && second == 0 ? 0 : 1);
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace
