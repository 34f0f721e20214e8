// Shared wording of csv/: trimming, case, how a cell is shown, month names.
#include "csv/words.h"

#include "runtime/runtime.h"

namespace csv::words {

namespace {

constexpr std::string_view MONTH_KEYS[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};
// Each month's names and abbreviations as spreadsheets in English, French,
// German and Spanish write them, in lower case, and without their accents
// as they are often typed.
constexpr std::string_view MONTH_WORDS[12][12] = {
    {"jan", "january", "janvier", "janv", "januar", "j\u00e4nner", "j\u00e4n", "janner", "enero", "ene"},
    {"feb", "february", "f\u00e9vrier", "f\u00e9vr", "f\u00e9v", "fevrier", "fevr", "fev", "februar", "febrero"},
    {"mar", "march", "mars", "m\u00e4rz", "m\u00e4r", "marz", "mrz", "marzo"},
    {"apr", "april", "avril", "avr", "abril", "abr"},
    {"may", "mai", "mayo"},
    {"jun", "june", "juin", "juni", "junio"},
    {"jul", "july", "juillet", "juil", "juli", "julio"},
    {"aug", "august", "ao\u00fbt", "aout", "agosto", "ago"},
    {"sep", "sept", "september", "septembre", "septiembre", "setiembre", "set"},
    {"oct", "october", "octobre", "oktober", "okt", "octubre"},
    {"nov", "november", "novembre", "noviembre"},
    {"dec", "december", "d\u00e9cembre", "d\u00e9c", "decembre", "dezember", "dez", "diciembre", "dic"},
};
constexpr size_t SHOWN_BYTES = 40;

}  // namespace

// The result is a view into the caller's bytes, so it lives no longer than they do. A text of
// blanks alone gives an empty view; CR and LF are kept.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Works in place on a copy: a capital and its small letter take the same number of bytes, so the
// length never changes.
std::string lower(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // U+00C0..U+00DE but U+00D7 (the multiplication sign): the small letter is 0x20 on.
    const auto next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0u;
    // "É" is C3 89 and becomes C3 A9. A C3 that ends the text has next = 0, which is below 0x80,
    // so it stays as it is.
    if (static_cast<unsigned char>(c) == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
      out[i + 1] = static_cast<char>(next + 0x20);
      // The second byte is done; step over it along with the loop's own increment.
      ++i;
    }
  }
  return out;
}

std::string show(std::string_view text) {
  // As every message shows a name: nothing in a cell can act on the terminal.
  std::string out = "'";
  // show_name hands its output over in pieces; `out` travels through the void pointer and each
  // piece is appended to it.
  runtime::show_name(
      text.substr(0, SHOWN_BYTES),
      [](void* shown, std::string_view piece) { static_cast<std::string*>(shown)->append(piece); }, &out);
  // Measured on the cell and not on what was shown: exactly 40 bytes get no dots, 41 do. The dots
  // stand inside the closing quote.
  if (text.size() > SHOWN_BYTES) out += "...";
  return out + "'";
}

// Only 1 takes the singular, so 0 gives "0 cells".
std::string counted(uint64_t count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

// Compares exactly, so the caller has to trim and lower the text first.
int month_number(std::string_view lower_text) {
  // One or two bytes can only be a number, as every word in the table is longer: "07" gives 7,
  // while "00", "13" and "ma" give 0. Three digits such as "012" go on to the table and match
  // nothing there.
  if (!lower_text.empty() && lower_text.size() <= 2) {
    int number = 0;
    for (char c : lower_text) {
      if (c < '0' || c > '9') return 0;
      number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= 12 ? number : 0;
  }
  // An abbreviation's point: "janv.", "Sept.".
  if (lower_text.size() > 1 && lower_text.back() == '.') lower_text.remove_suffix(1);
  for (int month = 1; month <= 12; ++month) {
    for (const std::string_view word : MONTH_WORDS[month - 1]) {
      // Rows with fewer than 12 words are filled up with empty views. Without the test for them an
      // empty text, which gets this far, would match in the first row and count as January.
      if (!word.empty() && lower_text == word) return month;
    }
  }
  return 0;
}

// The index is not checked: month_number's 0 must be sorted out before it gets here.
std::string_view month_key(int month) { return MONTH_KEYS[month - 1]; }

}  // namespace csv::words

namespace csv::words {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0.
size_t sequence_length(std::string_view text, size_t at) {
  // Past the end a byte reads as 0, which is no continuation byte, so a sequence cut short by the
  // end of the text fails without a bounds check of its own.
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const auto continuation = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(at + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // No overlong forms after E0, no surrogates after ED.
    const bool second = lead == 0xE0   ? continuation(at + 1, 0xA0)
                        : lead == 0xED ? continuation(at + 1, 0x80, 0x9F)
                                       : continuation(at + 1);
    return second && continuation(at + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // No overlong forms after F0, nothing past U+10FFFF after F4.
    const bool second = lead == 0xF0   ? continuation(at + 1, 0x90)
                        : lead == 0xF4 ? continuation(at + 1, 0x80, 0x8F)
                                       : continuation(at + 1);
    return second && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
  }
  // Stray continuation bytes (80 to BF), C0, C1 and F5 to FF begin no sequence.
  return 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Goes from sequence to sequence; an empty text is well-formed.
bool is_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = sequence_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string as_utf8(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t length = sequence_length(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is passed over, so that a good sequence right after it is still found. E2 82
      // 41 gives two U+FFFD and then "A".
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 on would be negative and index outside DIGITS.
    const auto byte = static_cast<unsigned char>(c);
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0xF];
  }
  return out;
}

std::optional<std::string> from_hex(std::string_view digits) {
  // An even count also makes digits[at + 1] below valid. No digits at all give an empty string,
  // not nullopt.
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t at = 0; at < digits.size(); at += 2) {
    const int high = hex_digit(digits[at]);
    const int low = hex_digit(digits[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "c3" is 12 * 16 + 3 = 195, the byte C3.
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

}  // namespace csv::words
