// Test helper: expected texts are written with "␣" for each blank, so that
// the blanks of a field or row can be counted on the page.
#pragma once

#include <string>
#include <string_view>

inline std::string blanks(std::string_view text) {
  constexpr std::string_view mark = "\u2423";
  std::string plain;
  while (!text.empty()) {
    if (text.starts_with(mark)) {
      plain += ' ';
      text.remove_prefix(mark.size());
    } else {
      plain += text.front();
      text.remove_prefix(1);
    }
  }
  return plain;
}
