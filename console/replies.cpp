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

Reply read_reply_line(size_t& length, runtime::Outcome& failure) {
  failure = discipline::before_reply_read();
  if (!failure.ok()) return Reply::failed;
  switch (streams::read_line(reply, max_reply, length, failure)) {
    case streams::LineRead::line:
      return Reply::stored;
    case streams::LineRead::unreadable:
      return Reply::unreadable;
    case streams::LineRead::failed:
      break;
  }
  return Reply::failed;
}

}  // namespace

Reply read_text(files::streams::Text50& variable, runtime::Outcome& failure) {
  size_t length = 0;
  const Reply line = read_reply_line(length, failure);
  if (line != Reply::stored) return line;
  size_t kept = std::min(length, static_cast<size_t>(files::streams::TEXT_LENGTH));
  std::copy_n(reply, kept, variable.bytes);
  std::fill(variable.bytes + kept, variable.bytes + files::streams::TEXT_LENGTH, ' ');
  return Reply::stored;
}

Reply read_character(char& variable, runtime::Outcome& failure) {
  size_t length = 0;
  const Reply line = read_reply_line(length, failure);
  if (line != Reply::stored) return line;
  variable = length > 0 ? reply[0] : ' ';
  return Reply::stored;
}

Reply read_number(float& variable, runtime::Outcome& failure) {
  // The end of a line counts as a blank: empty and blank lines do not end
  // the reply, the scan goes on in the next line.
  for (;;) {
    size_t length = 0;
    const Reply line = read_reply_line(length, failure);
    if (line != Reply::stored) return line;
    switch (files::records::read_number_reply(std::string_view(reply, length), variable)) {
      case files::records::NumberReply::value:
      case files::records::NumberReply::null_value:
        return Reply::stored;
      case files::records::NumberReply::unreadable:
        return Reply::unreadable;
      case files::records::NumberReply::blank:
        break;
    }
  }
}

runtime::Outcome ask_name(std::string_view prompt, char* buffer, size_t capacity, size_t& length) {
  discipline::start();
  // Outside the line discipline: no line-control character, the owed line
  // end stays owed, nothing else is written before the read.
  runtime::Outcome failure = streams::write_text(prompt.data(), prompt.size());
  // The prompt shows before the name is typed.
  if (failure.ok() && streams::input_is_terminal()) failure = streams::write_out();
  if (!failure.ok()) return failure;
  length = 0;
  // A failed read gives an empty line, so the caller asks again.
  if (streams::read_line(buffer, capacity, length, failure) != streams::LineRead::line) length = 0;
  return failure;
}

}  // namespace console
