// Name forming: a blank-padded text becomes a file name (trailing blanks
// dropped, leading blanks kept) and the name rule accepts or rejects it.
#include <cstring>

#include "files/streams/streams.h"

namespace files::streams {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

FileName form_name(const char* text, size_t length) {
  FileName name;
  if (length > FileName::capacity) length = FileName::capacity;

  size_t last_non_blank = length;  // one past the last non-blank character
  while (last_non_blank > 0 && text[last_non_blank - 1] == ' ') --last_non_blank;
  if (last_non_blank == 0) return name;  // every character a blank

  // Every separator of the whole text is tested, trailing blanks included,
  // so a separator in the last position is refused even after blanks were cut.
  name.kind = NameKind::usable;
  for (size_t i = 0; i < length; ++i) {
    if (!is_separator(text[i])) continue;
    const bool last = i + 1 == length;
    const bool before_slash = !last && text[i + 1] == '/';
    const bool after_blank = i > 0 && text[i - 1] == ' ';
    if (last || before_slash || after_blank) {
      name.kind = NameKind::rejected;
      break;
    }
  }

  // A rejected name keeps its text too: the diagnostic shows it.
  std::memcpy(name.bytes, text, last_non_blank);
  name.bytes[last_non_blank] = '\0';
  name.length = last_non_blank;
  name.has_nul = std::memchr(text, '\0', last_non_blank) != nullptr;
  return name;
}

}  // namespace files::streams
