// Names as diagnostics show them: escaped where a byte could act on the
// terminal or end the quoted name.
#include "runtime/runtime.h"

namespace runtime {

namespace {

// The length of the well-formed UTF-8 sequence at `text[at]` (RFC 3629: no
// overlong form, no surrogate, nothing past U+10FFFF), 0 when there is none.
size_t utf8_length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

void show_name(std::string_view name, void (*piece)(void* context, std::string_view text), void* context) {
  constexpr char HEX[] = "0123456789ABCDEF";
  size_t plain = 0;  // start of the run of bytes shown as they are
  size_t at = 0;
  const auto escape = [&](size_t length) {
    if (at > plain) piece(context, name.substr(plain, at - plain));
    for (size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[at + i]);
      if (c == '\\' || c == '"') {
        const char shown[2] = {'\\', static_cast<char>(c)};
        piece(context, {shown, 2});
      } else {
        const char shown[4] = {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
        piece(context, {shown, 4});
      }
    }
    at += length;
    plain = at;
  };
  while (at < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[at]);
    const size_t length = utf8_length(name, at);
    if (length == 0) {
      escape(1);
    } else if (c < 0x20 || c == 0x7F || c == '\\' || c == '"') {
      escape(1);
    } else if (c == 0xC2 && static_cast<unsigned char>(name[at + 1]) <= 0x9F) {
      escape(2);  // a C1 control
    } else {
      at += length;
    }
  }
  if (at > plain) piece(context, name.substr(plain, at - plain));
}

}  // namespace runtime
