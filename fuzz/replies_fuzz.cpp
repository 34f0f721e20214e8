// Fuzz target: arbitrary bytes as standard input through the console's
// replies, until the end of input ends the run.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "files/records/records.h"
#include "files/streams/streams.h"
#include "fuzz/fuzz_support.h"
#include "runtime/runtime.h"

namespace {

constexpr size_t MAX_REPLY = 8191;  // characters of a line that one read takes

// Standard input read by the rules: text mode (CR LF is one line end, a
// lone CR an ordinary character), and redirected input ends at its end or
// at the first byte 0x1A.
class ReplyLines {
 public:
  explicit ReplyLines(const std::string& bytes) : bytes_(bytes.substr(0, bytes.find('\x1A'))) {}

  // False at the end of input: no character left.
  bool next(size_t capacity, std::string& line) {
    if (at_ >= bytes_.size()) return false;
    size_t end = at_;
    size_t after = bytes_.size();
    for (; end < bytes_.size(); ++end) {
      if (bytes_[end] == '\n') {
        after = end + 1;
        break;
      }
      if (bytes_[end] == '\r' && end + 1 < bytes_.size() && bytes_[end + 1] == '\n') {
        after = end + 2;
        break;
      }
    }
    line = bytes_.substr(at_, end - at_);
    if (line.size() > capacity) line.resize(capacity);
    at_ = after;
    return true;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

enum class Expect { stored, unchanged, unreadable, end };

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return is_blank(c) || c == ',' || c == '/'; }

// The number reply by its rules, over as many lines as it takes.
Expect expected_number(ReplyLines& lines, float& value) {
  std::string line;
  size_t start = 0;
  for (;;) {
    if (!lines.next(MAX_REPLY, line)) return Expect::end;
    start = 0;
    while (start < line.size() && is_blank(line[start])) ++start;
    if (start < line.size()) break;
  }
  if (line[start] == ',' || line[start] == '/') return Expect::unchanged;
  size_t end = start;
  while (end < line.size() && !is_separator(line[end])) ++end;
  std::string text = line.substr(start, end - start);
  const char first = text[0];
  if (first == '"' || first == '\'' || first == '(' || first == '*') return Expect::unreadable;
  const size_t asterisk = text.find('*');
  if (asterisk != std::string::npos) {
    int32_t repeat = 0;
    if (files::records::read_integer_field(text.data(), asterisk, repeat).outcome != files::records::FieldOutcome::ok ||
        repeat < 1) {
      return Expect::unreadable;
    }
    if (asterisk + 1 == text.size()) return Expect::unchanged;
    text = text.substr(asterisk + 1);
  }
  if (files::records::read_fixed_field(text.data(), text.size(), 0, value).outcome !=
      files::records::FieldOutcome::ok) {
    return Expect::unreadable;
  }
  return Expect::stored;
}

// What standard output must hold when standard output is not a console:
// each line without its control blank, preceded by CR LF when a line end is
// owed; the request prompt raw with LF as CR LF; the owed end at the finish.
class ExpectedOutput {
 public:
  void line(const std::string& text) {
    if (owed_) bytes_ += "\r\n";
    bytes_ += text;
    owed_ = true;
  }
  void raw(const std::string& text) {
    for (char c : text) {
      if (c == '\n') bytes_ += '\r';
      bytes_ += c;
    }
  }
  std::string finished() const { return owed_ ? bytes_ + "\r\n" : bytes_; }

 private:
  std::string bytes_;
  bool owed_ = false;
};

const std::string END_OF_INPUT =
    "End of file met by a read on standard input.\n"
    "Location: console reply (serious error, level 12).\n";

int output_fd = -1;
int input_file_fd = -1;

// One run of replies over `input`; the end of input must end it.
void run_replies(int input_fd, const std::string& input, uint8_t schedule_seed) {
  fuzz::refill(output_fd, nullptr, 0);
  console::reset_for_testing(input_fd, output_fd);
  ReplyLines lines(input);
  ExpectedOutput expected_output;
  fuzz::Sequence schedule(schedule_seed);
  float factor = 0.0f;
  int replies = 0;
  bool end_expected = false;

  const fuzz::Outcome outcome = fuzz::observe([&] {
    for (;; ++replies) {
      const std::string question = "Q" + std::to_string(replies);
      const std::string where = "reply " + std::to_string(replies);
      const uint32_t kind = schedule.next(4);
      std::string line;
      if (kind == 0) {
        fuzz::dialogue_calls::write_line(question);
        expected_output.line(question);
        end_expected = !lines.next(MAX_REPLY, line);
        files::streams::Text50 text;
        FUZZ_CHECK(fuzz::dialogue_calls::read_text(text) == console::Reply::stored, where);
        std::string want = line.substr(0, files::streams::TEXT_LENGTH);
        want.resize(files::streams::TEXT_LENGTH, ' ');
        FUZZ_CHECK(std::string(text.bytes, files::streams::TEXT_LENGTH) == want, where);
      } else if (kind == 1) {
        fuzz::dialogue_calls::write_line(question);
        expected_output.line(question);
        end_expected = !lines.next(MAX_REPLY, line);
        char character = 0;
        FUZZ_CHECK(fuzz::dialogue_calls::read_character(character) == console::Reply::stored, where);
        FUZZ_CHECK(character == (line.empty() ? ' ' : line[0]), where);
      } else if (kind == 2) {
        fuzz::dialogue_calls::write_line(question);
        expected_output.line(question);
        const float before = factor;
        float want = before;
        const Expect expect = expected_number(lines, want);
        end_expected = expect == Expect::end;
        const console::Reply reply = fuzz::dialogue_calls::read_number(factor);
        FUZZ_CHECK(reply == (expect == Expect::unreadable ? console::Reply::unreadable : console::Reply::stored),
                   where);
        const float should = expect == Expect::stored ? want : before;
        FUZZ_CHECK(std::bit_cast<uint32_t>(factor) == std::bit_cast<uint32_t>(should), where);
      } else {
        // The blank answer file name: a prompt outside the line discipline and
        // a line of at most `capacity` characters.
        const std::string prompt = "Please enter file name\n UNIT 16:";
        const size_t capacity = 1 + schedule.next(files::streams::FileName::capacity);
        expected_output.raw(prompt);
        end_expected = !lines.next(capacity, line);
        char buffer[files::streams::FileName::capacity];
        const size_t length = fuzz::dialogue_calls::ask_name(prompt, buffer, capacity);
        FUZZ_CHECK(length == line.size() && std::string(buffer, length) == line, where);
      }
      FUZZ_CHECK(!end_expected, where + ": returned at the end of input");
    }
  });
  FUZZ_CHECK(end_expected, "ended early at reply " + std::to_string(replies));
  FUZZ_CHECK(outcome.status == 12, "status " + std::to_string(outcome.status));
  FUZZ_CHECK(outcome.diagnostic == END_OF_INPUT, fuzz::shown(outcome.diagnostic));
  const std::string written = fuzz::file_content(output_fd);
  const std::string want = expected_output.finished();
  FUZZ_CHECK(written == want, fuzz::shown(written) + "\nwanted\n" + fuzz::shown(want));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setup_reporting();
  runtime::floating_point_setup();
  output_fd = fuzz::scratch_file();
  input_file_fd = fuzz::scratch_file();
  return 0;
}

// Every reply is compared with a plain reading of the reply rules, and
// standard output with the questions written; the end of input must end the
// run with status 12 and its diagnostic.
// Byte 0: bit 0 chooses a pipe fed in odd chunks over a regular file, the
// other bits the order of the replies. The rest is standard input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((control & 1) == 0) {
    fuzz::refill(input_file_fd, data + 1, size - 1);
    run_replies(input_file_fd, input, static_cast<uint8_t>(control >> 1));
  } else {
    fuzz::ChunkedPipe pipe(input, fuzz::chunk_sizes(fuzz::hash_bytes(data, size), input.size(), 40));
    run_replies(pipe.read_fd(), input, static_cast<uint8_t>(control >> 1));
  }
  console::reset_for_testing(STDIN_FILENO, STDOUT_FILENO);
  return 0;
}
