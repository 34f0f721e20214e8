// Standard output's line discipline: the first character of every line is
// its line-control character, and a line's end is written late, when the
// next line starts, before a reply is awaited at a console, or at the end.
#include <algorithm>

#include "console/console.h"
#include "console/line_discipline.h"
#include "console/standard_streams.h"
#include "files/render/render.h"
#include "runtime/runtime.h"

namespace console {
namespace {

constexpr size_t max_line = 8192;
constexpr char LF = '\n';
constexpr char CR = '\r';
constexpr char FORM_FEED = '\f';

bool started = false;
// True while the last line written still lacks its line end.
bool line_end_owed = false;

// The line, its owed line end and its own appended LF, staged so that a
// console receives the whole of it in one write.
char staged[max_line + 2];

runtime::Outcome write_output_line(std::string_view line, bool inner) {
  discipline::start();
  size_t n = std::min(line.size(), max_line);
  char* text = staged + 1;  // staged[0] holds the owed line end when one is written
  std::copy_n(line.data(), n, text);
  if (inner) text[n++] = LF;
  bool owed_before = line_end_owed;
  line_end_owed = !inner;
  if (n == 0) return {};  // only the report's closing line, after an inner line

  char& control = text[0];
  const char* first = text;
  if (owed_before) {
    // The owed line end is carried by the line-control character.
    switch (control) {
      case '+':
        control = CR;
        break;  // the line overwrites the current one
      case '0':
        staged[0] = LF;
        first = staged;
        control = LF;
        break;
      case '1':
        staged[0] = LF;
        first = staged;
        control = FORM_FEED;
        break;
      case LF:
        staged[0] = LF;
        first = staged;
        break;
      default:
        control = LF;
        break;
    }
  } else if (control == '0') {
    control = LF;
  } else if (control == '1') {
    control = FORM_FEED;
  } else if (n > 1) {
    // The legacy blank that starts every line is never shown: at a console
    // it returns to the line's start, elsewhere it is dropped.
    if (streams::output_is_terminal()) {
      control = CR;
    } else {
      first = text + 1;
    }
  }
  return streams::write_text(first, static_cast<size_t>(text + n - first));
}

}  // namespace

void discipline::start() {
  if (started) return;
  started = true;
  runtime::set_finish_console(&finish);
}

runtime::Outcome discipline::before_reply_read() {
  start();
  if (!streams::input_is_terminal()) return {};
  if (streams::output_is_terminal()) {
    if (line_end_owed) {
      line_end_owed = false;
      return streams::write_text(&LF, 1);
    }
    return {};
  }
  // Someone types the replies while the output goes to a pipe or a file
  // (qarlent | tee run.log): the question must show before its reply. The
  // bytes written so far go out now; the owed line end stays owed, so the
  // bytes are the same as ever, only earlier.
  return streams::write_out();
}

runtime::Outcome write_line(std::string_view text) {
  // One blank, the line-control character, then the text as it stands.
  char line[max_line];
  size_t length = std::min(text.size(), max_line - 1);
  line[0] = ' ';
  std::copy_n(text.data(), length, line + 1);
  return write_output_line(std::string_view(line, length + 1), false);
}

runtime::Outcome write_inner_line(std::string_view line) { return write_output_line(line, true); }

runtime::Outcome write_closing_line(std::string_view line) { return write_output_line(line, false); }

runtime::Outcome write_average_report(int32_t nyears, float average) {
  char line[files::render::AVERAGE_LINE_COLUMNS];
  files::render::format_average_line(nyears, average, line);
  const std::string_view inner[5] = {{}, {}, {}, std::string_view(line, sizeof line), {}};
  for (std::string_view text : inner) {
    runtime::Outcome written = write_inner_line(text);
    if (!written.ok()) return written;
  }
  return write_closing_line({});
}

void finish() {
  runtime::Outcome written;
  if (line_end_owed) {
    line_end_owed = false;
    written = streams::write_text(&LF, 1);
  }
  if (written.ok()) written = streams::write_out();
  if (!written.ok()) runtime::note(written);
}

void reset_for_testing(int input_fd, int output_fd) {
  started = false;
  line_end_owed = false;
  streams::reset_input(input_fd);
  streams::reset_output(output_fd);
}

}  // namespace console
