// Arguments and names inside one-line messages: between apostrophes, with
// every control byte written as \xNN so that the message stays one line.
#pragma once

#include <string>
#include <string_view>

namespace cli {

inline std::string quote(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "'";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace cli
