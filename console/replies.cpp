// The replies read from standard input: the 50-character text, the single
// character, the free-form number, and the blank answer file name.
#include <algorithm>
#include <cstdint>

#include "console/console.h"
#include "console/line_discipline.h"
#include "console/standard_streams.h"
#include "files/records/records.h"

namespace console {
namespace {

// One read takes at most 8191 characters of a line.
constexpr size_t max_reply = 8191;
char reply[max_reply + 1];

bool read_reply_line(size_t& length) {
  discipline::before_reply_read();
  return streams::read_line(reply, max_reply, length) == streams::LineRead::line;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return is_blank(c) || c == ',' || c == '/'; }

}  // namespace

Reply read_text(files::streams::Text50& variable) {
  size_t length = 0;
  if (!read_reply_line(length)) return Reply::unreadable;
  size_t kept = std::min(length, static_cast<size_t>(files::streams::TEXT_LENGTH));
  std::copy_n(reply, kept, variable.bytes);
  std::fill(variable.bytes + kept, variable.bytes + files::streams::TEXT_LENGTH, ' ');
  return Reply::stored;
}

Reply read_character(char& variable) {
  size_t length = 0;
  if (!read_reply_line(length)) return Reply::unreadable;
  variable = length > 0 ? reply[0] : ' ';
  return Reply::stored;
}

Reply read_number(float& variable) {
  size_t length = 0;
  size_t start = 0;
  // The end of a line counts as a blank: empty and blank lines do not end
  // the reply, the scan goes on in the next line.
  for (;;) {
    if (!read_reply_line(length)) return Reply::unreadable;
    while (start < length && is_blank(reply[start])) ++start;
    if (start < length) break;
    start = 0;
  }
  // A comma or a slash before any value: no value, the variable keeps its own.
  if (reply[start] == ',' || reply[start] == '/') return Reply::stored;

  const char* text = reply + start;
  size_t text_length = 0;
  while (start + text_length < length && !is_separator(text[text_length])) ++text_length;
  if (text[0] == '"' || text[0] == '\'' || text[0] == '(' || text[0] == '*') {
    return Reply::unreadable;
  }

  const char* asterisk = std::find(text, text + text_length, '*');
  if (asterisk != text + text_length) {
    // A repeat form r*v: r copies of v. Only the first copy is used.
    int32_t repeat = 0;
    size_t repeat_width = static_cast<size_t>(asterisk - text);
    if (files::records::read_integer_field(text, repeat_width, repeat).outcome != files::records::FieldOutcome::ok ||
        repeat < 1) {
      return Reply::unreadable;
    }
    if (repeat_width + 1 == text_length) return Reply::stored;  // r* alone: r null values
    text = asterisk + 1;
    text_length -= repeat_width + 1;
  }

  float value = 0.0f;
  if (files::records::read_fixed_field(text, text_length, 0, value).outcome != files::records::FieldOutcome::ok) {
    return Reply::unreadable;
  }
  variable = value;  // whatever follows the first value is discarded unread
  return Reply::stored;
}

size_t ask_name(std::string_view prompt, char* buffer, size_t capacity) {
  discipline::start();
  // Outside the line discipline: no line-control character, the owed line
  // end stays owed, nothing else is written before the read.
  streams::write_text(prompt.data(), prompt.size());
  if (streams::input_is_terminal()) streams::write_out();  // the prompt shows before the name is typed
  size_t length = 0;
  // A failed read gives an empty line, so the caller asks again.
  if (streams::read_line(buffer, capacity, length) != streams::LineRead::line) return 0;
  return length;
}

}  // namespace console
