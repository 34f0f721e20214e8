// Tests of standard output's line discipline, byte for byte: redirected to a
// file, on a pseudo-terminal, and failing writes.
#include <signal.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/console_test_support.h"
#include "runtime/runtime.h"

namespace {

using console_test::ConsoleTest;

const std::string stars(48, '*');
const std::string frame = "*" + std::string(46, ' ') + "*";
// The leading blank is the line-control character; the tests compare substr(1) because the
// discipline drops it in a file and turns it into CR on a terminal.
const std::string average_line = " THE AVERAGE VALUE BASED ON 25 YEARS IS  1234.50";

// The end of a run: three empty writes, the average report (five inner
// lines and a closing line), finish.
void write_run_end() {
  console_test::dialogue_calls::write_line("");
  console_test::dialogue_calls::write_line("");
  console_test::dialogue_calls::write_line("");
  console_test::dialogue_calls::write_average_report(25, 1234.5f);
  console::finish();
}

// The input is a file, so no line end is written before a reply: each question's line end waits
// for the next line. write_line() puts its own control blank before the text, which is why the
// blank in " ENTER" survives.
TEST_F(ConsoleTest, RedirectedOutputDropsTheControlBlankAndEndsLinesLate) {
  use_files("OUT\nIN\n");
  files::streams::Text50 name;
  console_test::dialogue_calls::write_line(stars);
  console_test::dialogue_calls::write_line(frame);
  console_test::dialogue_calls::write_line(" ENTER THE NAME OF THE ANSWER FILE");
  ASSERT_EQ(console_test::dialogue_calls::read_text(name), console::Reply::stored);
  console_test::dialogue_calls::write_line(" ENTER NAME OF THE DATA FILE");
  ASSERT_EQ(console_test::dialogue_calls::read_text(name), console::Reply::stored);
  write_run_end();
  // Tail of the run: each of the three empty writes pays the line end owed before it; the first
  // inner line pays one more and adds its own; the other four inner lines each end themselves. The
  // empty closing line writes nothing but leaves a line end owed, which finish() pays.
  EXPECT_EQ(output(), stars + "\r\n" + frame + "\r\n ENTER THE NAME OF THE ANSWER FILE" +
                          "\r\n ENTER NAME OF THE DATA FILE" + "\r\n\r\n\r\n" + "\r\n\r\n" + "\r\n" + "\r\n" +
                          average_line.substr(1) + "\r\n" + "\r\n" + "\r\n");
}

TEST_F(ConsoleTest, ConsoleOutputStartsLinesWithCrAndEndsTheQuestionBeforeEachRead) {
  console_test::PseudoTerminal tty;
  console::reset_for_testing(tty.terminal(), tty.terminal());
  // Replies are typed ahead; the terminal has no echo and gives one line per read, so shown()
  // returns the program's bytes alone.
  tty.type("OUT\nIN\nn\n");
  files::streams::Text50 name;
  char answer = 0;

  console_test::dialogue_calls::write_line(stars);
  // Unbuffered: the line is on the screen at once, before any line end.
  EXPECT_EQ(tty.shown(), "\r" + stars);
  console_test::dialogue_calls::write_line(frame);
  console_test::dialogue_calls::write_line(" ENTER THE NAME OF THE ANSWER FILE");
  EXPECT_EQ(tty.shown(), "\r\n" + frame + "\r\n ENTER THE NAME OF THE ANSWER FILE");
  ASSERT_EQ(console_test::dialogue_calls::read_text(name), console::Reply::stored);
  // Paying the owed line end before the read is what makes the next question start with CR instead
  // of LF.
  EXPECT_EQ(tty.shown(), "\r\n");
  console_test::dialogue_calls::write_line(" ENTER NAME OF THE DATA FILE");
  ASSERT_EQ(console_test::dialogue_calls::read_text(name), console::Reply::stored);
  EXPECT_EQ(tty.shown(), "\r ENTER NAME OF THE DATA FILE\r\n");
  console_test::dialogue_calls::write_line(" DO YOU WISH TO SET NEGATIVE VALUES TO ZERO?");
  ASSERT_EQ(console_test::dialogue_calls::read_character(answer), console::Reply::stored);
  EXPECT_EQ(tty.shown(), "\r DO YOU WISH TO SET NEGATIVE VALUES TO ZERO?\r\n");

  write_run_end();
  // The first empty write after a reply is the single blank.
  EXPECT_EQ(tty.shown(), std::string(" ") + "\r\n\r\n" + "\r\n\r\n" + "\r\n" + "\r\n" + "\r" + average_line.substr(1) +
                             "\r\n" + "\r\n" + "\r\n");
}

TEST_F(ConsoleTest, NoLineEndBeforeAReadUnlessBothStreamsAreConsoles) {
  console_test::PseudoTerminal tty;
  // Input from a file leaves the line end owed, so no bytes follow "QUESTION" until "NEXT" turns
  // its control blank into LF.
  int input = keep(console_test::temp_file("REPLY\n"));
  console::reset_for_testing(input, tty.terminal());
  files::streams::Text50 name;
  console_test::dialogue_calls::write_line("QUESTION");
  ASSERT_EQ(console_test::dialogue_calls::read_text(name), console::Reply::stored);
  EXPECT_EQ(tty.shown(), "\rQUESTION");
  console_test::dialogue_calls::write_line("NEXT");
  EXPECT_EQ(tty.shown(), "\r\nNEXT");

  // With the roles swapped the read writes out the buffered text but not the owed line end, so
  // finish() supplies the single CR LF at the end.
  out_ = keep(console_test::temp_file());
  console::reset_for_testing(tty.terminal(), out_);
  tty.type("REPLY\n");
  console_test::dialogue_calls::write_line("QUESTION");
  ASSERT_EQ(console_test::dialogue_calls::read_text(name), console::Reply::stored);
  console::finish();
  EXPECT_EQ(output(), "QUESTION\r\n");
}

// The control characters that this program never writes, by the same table.
TEST_F(ConsoleTest, LineControlCharacters) {
  struct Case {
    const char* owed_before;  // a closing line written first, or nullptr
    std::string line;
    bool inner;
    std::string written;  // the bytes of the line itself, redirected output
  };
  // Without a line end owed, '0' and '1' become LF and form feed, and another first character is
  // dropped unless it is the whole line. With one owed after " Q", the '0' and '1' rows get an
  // extra LF in front, while '+' becomes CR and overwrites the line. Later control characters in a
  // line pass unchanged.
  const Case cases[] = {
      {nullptr, "0ABC", false, "\r\nABC"},
      {nullptr, "1ABC", false, "\fABC"},
      {nullptr, "+ABC", false, "ABC"},
      {nullptr, "X", false, "X"},
      {nullptr, "0", false, "\r\n"},
      {nullptr, "", true, "\r\n"},
      {nullptr, "", false, ""},
      {" Q", "+ABC", false, "\rABC"},
      {" Q", "0ABC", false, "\r\n\r\nABC"},
      {" Q", "1ABC", false, "\r\n\fABC"},
      {" Q", "", true, "\r\n\r\n"},
      {" Q", "XABC", true, "\r\nABC\r\n"},
      {" Q", "X\rY\fZ", false, "\r\n\rY\fZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    use_files("");
    std::string before;
    if (c.owed_before != nullptr) {
      console_test::dialogue_calls::write_closing_line(c.owed_before);
      before = std::string(c.owed_before).substr(1);
    }
    if (c.inner) {
      console_test::dialogue_calls::write_inner_line(c.line);
    } else {
      console_test::dialogue_calls::write_closing_line(c.line);
    }
    console_test::dialogue_calls::write_inner_line("");  // shows whether a line end is owed now
    console::finish();
    // The empty inner line writes its own line end, plus the owed one after a closing line. It
    // leaves none owed, so finish() adds nothing.
    std::string owed_shown = c.inner ? "\r\n" : "\r\n\r\n";
    EXPECT_EQ(output(), before + c.written + owed_shown);
  }
}

TEST_F(ConsoleTest, TextModeWritesEveryLfAsCrLf) {
  use_files("");
  // The LF inside the text gains a CR but the lone CR stays as it is; the last CR LF is the owed
  // line end paid by finish().
  console_test::dialogue_calls::write_line("A\nB\rC");
  console::finish();
  EXPECT_EQ(output(), "A\r\nB\rC\r\n");
}

TEST_F(ConsoleTest, RedirectedOutputIsWrittenInBlocksOf8192Bytes) {
  use_files("");
  console_test::dialogue_calls::write_line("SHORT");
  EXPECT_EQ(output(), "");
  const std::string text(1000, 'x');
  for (int i = 0; i < 9; ++i) console_test::dialogue_calls::write_line(text);
  // 5 + 9 * 1002 = 9023 bytes have been produced, each long line paying the line end before it;
  // one full block is out and 831 bytes wait.
  EXPECT_EQ(output().size(), 8192u);
  console::finish();
  EXPECT_EQ(output().size(), 5u + 9 * (2 + 1000) + 2);
}

TEST_F(ConsoleTest, LineWriteKeepsAtMost8191CharactersOfItsText) {
  use_files("");
  // 8191 characters and the control blank fill the 8192-byte line exactly, so "bcd" is cut from
  // the second text.
  const std::string longest(8191, 'a');
  console_test::dialogue_calls::write_line(longest);
  console_test::dialogue_calls::write_line(longest + "bcd");
  console::finish();
  EXPECT_EQ(output(), longest + "\r\n" + longest + "\r\n");
}

TEST_F(ConsoleTest, NameRequestPromptStandsOutsideTheDiscipline) {
  console_test::PseudoTerminal tty;
  console::reset_for_testing(tty.terminal(), tty.terminal());
  tty.type("answer.txt\n");
  char name[255];
  console_test::dialogue_calls::write_line(" ENTER THE NAME OF THE ANSWER FILE");
  EXPECT_EQ(tty.shown(), "\r ENTER THE NAME OF THE ANSWER FILE");
  ASSERT_EQ(console_test::dialogue_calls::ask_name("Please enter file name\n UNIT 16:", name, sizeof name), 10u);
  EXPECT_EQ(std::string(name, 10), "answer.txt");
  // No line end before the read, and the question's line end is still owed.
  EXPECT_EQ(tty.shown(), "Please enter file name\r\n UNIT 16:");
  console_test::dialogue_calls::write_line("NEXT");
  EXPECT_EQ(tty.shown(), "\r\nNEXT");
}

TEST_F(ConsoleTest, FailedWriteToAFullDeviceIsASeriousError) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  keep(full);
  console::reset_for_testing(keep(console_test::temp_file()), full);
  // Four bytes stay in the output buffer, so nothing fails here; the write is attempted when the
  // normal end finishes the console, and its failure turns the status into 12.
  console_test::dialogue_calls::write_line("LOST");
  console_test::StderrCapture errors;
  EXPECT_EQ(ending_status([] { runtime::normal_end(); }), 12);
  EXPECT_EQ(errors.text(),
            "Input/output error detected: write to standard output failed (No space left on device, "
            "error number 28).\n"
            "Location: console output (serious error, level 12).\n");
}

// Regression: the ending's finish must not write again to the stream that
// has just failed, reporting the failure twice.
TEST_F(ConsoleTest, BlockFilledOnAFullDeviceIsReportedOnce) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  keep(full);
  console::reset_for_testing(keep(console_test::temp_file()), full);
  console_test::StderrCapture errors;
  EXPECT_EQ(ending_status([] {
              // The loop has no exit of its own: the ninth line takes the total to 1000 + 8 * 1002
              // = 9016 bytes, past 8192, and the failed write ends the run by exception.
              for (;;) console_test::dialogue_calls::write_line(std::string(1000, 'x'));
            }),
            12);
  EXPECT_EQ(errors.text(),
            "Input/output error detected: write to standard output failed (No space left on device, "
            "error number 28).\n"
            "Location: console output (serious error, level 12).\n");
}

TEST_F(ConsoleTest, FailedWriteDuringAnEndingIsNotedOnce) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  keep(full);
  console::reset_for_testing(keep(console_test::temp_file("")), full);
  console_test::dialogue_calls::write_line("LOST");
  files::streams::Text50 name;
  console_test::StderrCapture errors;
  // The end of input ends the run; finishing the console then fails too.
  EXPECT_EQ(ending_status([&] { console_test::dialogue_calls::read_text(name); }), 12);
  // The messages come in the order of the failures: the read first, then the write attempted by
  // finish(). The status stays 12.
  EXPECT_EQ(errors.text(),
            "End of file met by a read on standard input.\n"
            "Location: console reply (serious error, level 12).\n"
            "Input/output error detected: write to standard output failed (No space left on device, "
            "error number 28).\n"
            "Location: console output (serious error, level 12).\n");
}

// Regression: a reader that went away must give the diagnostic and status
// 12, not a process killed by SIGPIPE.
TEST(ConsoleDeathTest, WriteToAClosedPipeIsASeriousErrorNotASignal) {
  // Runs in a child process, where the default SIGPIPE action and a real exit are restored, so the
  // code under test must cope with the signal by itself. The read end is closed before the write,
  // which then fails with EPIPE, and _exit(1) keeps a failed pipe() apart from the expected 12.
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        runtime::set_exit_handler(nullptr);
        int ends[2];
        if (pipe(ends) != 0) _exit(1);
        close(ends[0]);
        console::reset_for_testing(console_test::temp_file(), ends[1]);
        console_test::dialogue_calls::write_line("LOST");
        runtime::normal_end();
      },
      ::testing::ExitedWithCode(12),
      "^Input/output error detected: write to standard output failed \\(Broken pipe, error number "
      "32\\)\\.\nLocation: console output \\(serious error, level 12\\)\\.\n$");
}

}  // namespace
