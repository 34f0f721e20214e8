// Tests of the console replies: number, text and character replies, whole
// lines consumed, and the end of input in its forms.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/console_test_support.h"

namespace {

using console::Reply;
using console_test::ConsoleTest;

// Comparing bit patterns makes the check exact: as floats, 0.0 and -0.0 would count as equal.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

// Takes all the bytes by count, so trailing blanks and a NUL inside the text take part in the
// comparison.
std::string text_of(const files::streams::Text50& text) { return std::string(text.bytes, files::streams::TEXT_LENGTH); }
// The expected form of a stored text, e.g. "NEXT" followed by 46 blanks. `text` must not be longer
// than TEXT_LENGTH: the subtraction is unsigned and would wrap to a huge count.
std::string padded(const std::string& text) {
  return text + std::string(files::streams::TEXT_LENGTH - text.size(), ' ');
}

// The bits of 7.0. No reply in the table below stores this value, so finding it afterwards proves
// that the variable was left alone.
constexpr uint32_t SEVEN = 0x40E00000;  // the value held before the reply

TEST_F(ConsoleTest, NumberReplies) {
  struct Case {
    // May hold line ends of its own, for replies that run over several lines; the loop adds the
    // last one.
    std::string reply;  // the reply's lines, the last one's line end excluded
    Reply outcome;
    // The bits expected in the variable afterwards. An omitted value and a number both give
    // Reply::stored, so only this field tells them apart.
    uint32_t stored;
  };
  // Both ends of the range are covered: 1e39 is above the largest binary32 value, about 3.4e38,
  // and is refused, while 1e-46 rounds to zero and is stored. In "2*1.5" the 2 is a repeat count,
  // so 1.5 is stored; a count of zero is refused.
  const Case cases[] = {
      {"-1", Reply::stored, 0xBF800000},
      {"0.5,", Reply::stored, 0x3F000000},
      {"1e3", Reply::stored, 0x447A0000},
      {"1+2", Reply::stored, 0x42C80000},  // a sign after the mantissa starts an exponent
      {"2", Reply::stored, 0x40000000},    // no implied decimals
      {"0.1", Reply::stored, 0x3DCCCCCD},
      {"1.5 2.5", Reply::stored, 0x3FC00000},
      {"1,5", Reply::stored, 0x3F800000},
      {"1.5/9", Reply::stored, 0x3FC00000},
      {"\t 2.5\tx", Reply::stored, 0x40200000},
      {"2*1.5", Reply::stored, 0x3FC00000},
      {"-inf", Reply::stored, 0xFF800000},
      {"1e-46", Reply::stored, 0x00000000},  // too small: 0.0
      {"1.5\r", Reply::stored, 0x3FC00000},  // CR LF is one line end
      // No value: the variable keeps its own.
      {"2*", Reply::stored, SEVEN},
      {"3*,1.5", Reply::stored, SEVEN},
      {",", Reply::stored, SEVEN},
      {", 1.5", Reply::stored, SEVEN},
      {"/", Reply::stored, SEVEN},
      {" \t/ 1.5", Reply::stored, SEVEN},
      // Empty and blank lines do not end the reply.
      {"\n   \t\n1.5", Reply::stored, 0x3FC00000},
      {"\r\n\n,", Reply::stored, SEVEN},
      // Unreadable: nothing stored.
      {"abc", Reply::unreadable, SEVEN},
      {"'1.5'", Reply::unreadable, SEVEN},
      {"\"1.5\"", Reply::unreadable, SEVEN},
      {"(1,2)", Reply::unreadable, SEVEN},
      {"*5", Reply::unreadable, SEVEN},
      {"0*1.5", Reply::unreadable, SEVEN},
      {"-2*1.5", Reply::unreadable, SEVEN},
      {"x*1.5", Reply::unreadable, SEVEN},
      {"2*abc", Reply::unreadable, SEVEN},
      {"1.5.2", Reply::unreadable, SEVEN},
      {"1e39", Reply::unreadable, SEVEN},
      {"1.5\r2", Reply::unreadable, SEVEN},  // a lone CR is an ordinary character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("reply \"" + c.reply + "\"");
    use_files(c.reply + "\nNEXT\n");
    float factor = std::bit_cast<float>(SEVEN);
    EXPECT_EQ(console_test::dialogue_calls::read_number(factor), c.outcome);
    EXPECT_EQ(bits(factor), c.stored);
    // Every reply consumes whole lines.
    files::streams::Text50 next;
    ASSERT_EQ(console_test::dialogue_calls::read_text(next), Reply::stored);
    // Shows that what follows the number is dropped with its line: the "2.5" of "1.5 2.5" must not
    // turn up as the next reply.
    EXPECT_EQ(text_of(next), padded("NEXT"));
    // Reading a reply writes nothing to standard output.
    EXPECT_EQ(output(), "");
  }
}

TEST_F(ConsoleTest, TextReplies) {
  // The digits stand beyond the 50 characters kept, so they must appear neither in this reply nor
  // in the next.
  const std::string sixty = std::string(50, 'a') + "0123456789";
  // The explicit length is needed: built from the literal alone, the string would end at the NUL
  // and hold just "x".
  const std::string with_nul("x\0y", 3);
  struct Case {
    std::string line;
    std::string stored;
  };
  // Of the 10000 characters read_line stores 8191 and discards 1809, then read_text keeps the
  // first 50. Leading blanks and tabs are kept as typed.
  const Case cases[] = {
      {sixty, std::string(50, 'a')},
      {"", padded("")},
      {" \tname.txt", padded(" \tname.txt")},
      {with_nul, padded(with_nul)},
      {std::string(10000, 'b'), std::string(50, 'b')},  // far beyond the reply buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    use_files(c.line + "\nNEXT\n");
    files::streams::Text50 name;
    ASSERT_EQ(console_test::dialogue_calls::read_text(name), Reply::stored);
    EXPECT_EQ(text_of(name), c.stored);
    ASSERT_EQ(console_test::dialogue_calls::read_text(name), Reply::stored);
    EXPECT_EQ(text_of(name), padded("NEXT"));
  }
}

TEST_F(ConsoleTest, CharacterReplies) {
  // The first character counts even when it is a blank, so "  y" gives ' ' and not 'y'. An empty
  // line gives a blank too.
  const std::pair<std::string, char> cases[] = {{"  y", ' '}, {"yes", 'y'}, {"Y", 'Y'}, {"", ' '}};
  for (const auto& [line, stored] : cases) {
    SCOPED_TRACE(line);
    use_files(line + "\nn\n");
    // Neither an expected answer nor a blank, so a reply that stored nothing would show.
    char answer = 0;
    ASSERT_EQ(console_test::dialogue_calls::read_character(answer), Reply::stored);
    EXPECT_EQ(answer, stored);
    ASSERT_EQ(console_test::dialogue_calls::read_character(answer), Reply::stored);
    EXPECT_EQ(answer, 'n');
  }
}

TEST_F(ConsoleTest, NameRequestKeepsAtMostItsCapacity) {
  use_files("abcdef\nNEXT\n");
  // Exactly as large as the capacity passed, with no room for a terminator: the returned length
  // alone tells where the name ends.
  char name[3];
  ASSERT_EQ(console_test::dialogue_calls::ask_name("", name, sizeof name), 3u);
  EXPECT_EQ(std::string(name, 3), "abc");
  files::streams::Text50 next;
  ASSERT_EQ(console_test::dialogue_calls::read_text(next), Reply::stored);
  EXPECT_EQ(text_of(next), padded("NEXT"));
}

// The stream holds 64 KiB: a CR as its last byte must still join the LF
// that the next read brings.
TEST_F(ConsoleTest, CrLfSplitBetweenTwoReadsIsOneLineEnd) {
  // 65532 characters, the LF, "ab" and the CR make 65536 bytes, which puts the CR in the last
  // place of the full buffer.
  const std::string filler(65532, 'p');
  // With "\n" as the tail the pair is one line end and the line is "ab"; with "c\n" the CR stands
  // alone and stays in the line as "ab\rc".
  for (const auto& [tail, second] : {std::pair<std::string, std::string>{"\n", "ab"}, {"c\n", "ab\rc"}}) {
    use_files(filler + "\nab\r" + tail + "NEXT\n");
    files::streams::Text50 line;
    ASSERT_EQ(console_test::dialogue_calls::read_text(line), Reply::stored);
    ASSERT_EQ(console_test::dialogue_calls::read_text(line), Reply::stored);
    EXPECT_EQ(text_of(line), padded(second));
    // Were the LF taken as a second line end, an empty line would come here instead of NEXT.
    ASSERT_EQ(console_test::dialogue_calls::read_text(line), Reply::stored);
    EXPECT_EQ(text_of(line), padded("NEXT"));
  }
}

const char end_of_input[] =
    "End of file met by a read on standard input.\n"
    "Location: console reply (serious error, level 12).\n";

TEST_F(ConsoleTest, EndOfInputEndsTheRunAtEveryKindOfRead) {
  files::streams::Text50 name;
  char answer = 0;
  float factor = 0.0f;
  char buffer[255];
  const std::function<void()> reads[] = {
      [&] { console_test::dialogue_calls::read_text(name); },
      [&] { console_test::dialogue_calls::read_character(answer); },
      [&] { console_test::dialogue_calls::read_number(factor); },
      [&] { console_test::dialogue_calls::ask_name("Please enter file name\n UNIT 16:", buffer, sizeof buffer); },
  };
  for (const auto& read : reads) {
    // The end of input stays met once it is seen, so each kind of read gets an input of its own.
    use_files("");
    console_test::StderrCapture errors;
    EXPECT_EQ(ending_status(read), 12);
    EXPECT_EQ(errors.text(), end_of_input);
  }
}

TEST_F(ConsoleTest, EndOfInputAfterBlankLinesOfANumberReply) {
  // The scan passes both blank lines and meets the end in the third read_line call, before any
  // character. That is a failure, not an omitted value that keeps the variable.
  use_files("\n  \t\n");
  float factor = 0.0f;
  console_test::StderrCapture errors;
  EXPECT_EQ(ending_status([&] { console_test::dialogue_calls::read_number(factor); }), 12);
  EXPECT_EQ(errors.text(), end_of_input);
}

TEST_F(ConsoleTest, RedirectedInputEndsAtCtrlZWhereverItStands) {
  // "abc" is a complete reply because characters came before the Ctrl+Z; "def" and "xyz" are never
  // delivered. The literal is split because the hex escape would otherwise swallow the "def".
  for (const auto& [input, replies] : {std::pair<std::string, int>{"abc\x1a"
                                                                   "def\nxyz\n",
                                                                   1},
                                       {"one\n\x1a\ntwo\n", 1},
                                       {"\x1a", 0}}) {
    use_files(input);
    files::streams::Text50 name;
    int taken = 0;
    console_test::StderrCapture errors;
    EXPECT_EQ(ending_status([&] {
                // Has no exit of its own: the end of input must end the run from inside read_text.
                for (;;) {
                  console_test::dialogue_calls::read_text(name);
                  ++taken;
                }
              }),
              12);
    EXPECT_EQ(taken, replies);
    // With no reply taken nothing was stored in `name`, so there is nothing to compare.
    if (replies == 1) {
      EXPECT_EQ(text_of(name).substr(0, 3), input.substr(0, 3));
    }
  }
}

TEST_F(ConsoleTest, LastLineWithoutLineEndIsACompleteReply) {
  use_files("1.5");
  float factor = 0.0f;
  ASSERT_EQ(console_test::dialogue_calls::read_number(factor), Reply::stored);
  EXPECT_EQ(bits(factor), 0x3FC00000u);
  console_test::StderrCapture errors;
  // The first reply already met the end of input, so this read has no character left and fails.
  EXPECT_EQ(ending_status([&] { console_test::dialogue_calls::read_number(factor); }), 12);
  EXPECT_EQ(errors.text(), end_of_input);
}

TEST_F(ConsoleTest, ConsoleInputEndsAtCtrlZStartingALineOrAtCtrlD) {
  files::streams::Text50 name;
  // The "abc" typed after a leading Ctrl+Z is dropped with it. Ctrl+D on an empty line makes the
  // terminal's read return zero bytes, which is the end of input.
  for (const char* keys : {"\x1a\n",
                           "\x1a"
                           "abc\n",
                           "\x04"}) {
    console_test::PseudoTerminal tty;
    console::reset_for_testing(tty.terminal(), tty.terminal());
    tty.type(keys);
    console_test::StderrCapture errors;
    EXPECT_EQ(ending_status([&] { console_test::dialogue_calls::read_text(name); }), 12);
    EXPECT_EQ(errors.text(), end_of_input);
  }

  // Inside a line Ctrl+Z is an ordinary character; a line cut short by
  // Ctrl+D is a complete reply, and the end of input stays met.
  console_test::PseudoTerminal tty;
  console::reset_for_testing(tty.terminal(), tty.terminal());
  // The first Ctrl+D hands over "abc" without a line end; the second finds nothing pending, and
  // its zero-byte read completes that line as a reply.
  tty.type("a\x1a b\nabc\x04\x04");
  ASSERT_EQ(console_test::dialogue_calls::read_text(name), Reply::stored);
  EXPECT_EQ(text_of(name), padded("a\x1a b"));
  ASSERT_EQ(console_test::dialogue_calls::read_text(name), Reply::stored);
  EXPECT_EQ(text_of(name), padded("abc"));
  console_test::StderrCapture errors;
  EXPECT_EQ(ending_status([&] { console_test::dialogue_calls::read_text(name); }), 12);
  EXPECT_EQ(errors.text(), end_of_input);
}

TEST_F(ConsoleTest, FailingReadsAreUnreadableUntilTheHundredthInARow) {
  // A directory can be opened for reading, but every read on it fails with EISDIR, which gives a
  // lasting error that is not the end of input.
  int directory = keep(open("/tmp", O_RDONLY | O_DIRECTORY));
  ASSERT_GE(directory, 0);
  console::reset_for_testing(directory, keep(console_test::temp_file()));
  float factor = std::bit_cast<float>(SEVEN);
  int unreadable = 0;
  console_test::StderrCapture errors;
  // Each call makes one failing read. Failures 1 to 99 come back as unreadable and keep the loop
  // going; the hundredth reaches the limit in read_line and ends the run.
  EXPECT_EQ(ending_status([&] {
              while (console_test::dialogue_calls::read_number(factor) == Reply::unreadable) ++unreadable;
            }),
            12);
  EXPECT_EQ(unreadable, 99);
  EXPECT_EQ(bits(factor), SEVEN);
  EXPECT_EQ(errors.text(),
            "Is a directory: reading standard input failed 100 times in a row, error number 21.\n"
            "Location: console reply (serious error, level 12).\n");
}

}  // namespace
