// Shared wording of csv/: trimming, case, how a cell is shown, month names.
#include "csv/words.h"

namespace csv::words {

namespace {

// Both tables run in calendar order, so a month's entry in either sits at month - 1.
constexpr std::string_view MONTH_KEYS[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::string_view MONTH_NAMES[] = {"january", "february", "march",     "april",   "may",      "june",
                                            "july",    "august",   "september", "october", "november", "december"};
constexpr size_t SHOWN_BYTES = 40;

}  // namespace

// The result views the caller's bytes and copies nothing, so it must not outlive them. Text of
// blanks alone gives an empty view; line ends are kept.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string show(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "'";
  for (size_t i = 0; i < text.size() && i < SHOWN_BYTES; ++i) {
    // Taken as unsigned, a byte from 0x80 up is not negative: it fails the control test and is
    // copied as it is. A tab (0x09) becomes \x09.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += HEX[byte >> 4];
      out += HEX[byte & 0xF];
    } else {
      out += text[i];
    }
  }
  // The limit counts bytes of the input, not of the escaped output: 40 bytes are shown whole, 41
  // lose the last and gain the dots.
  if (text.size() > SHOWN_BYTES) out += "...";
  return out + "'";
}

std::string counted(uint64_t count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

int month_number(std::string_view lower_text) {
  // Two characters at most keep the sum within 99. "07" gives 7 and "13" gives 0, while "007" goes
  // on to the name tables and matches nothing there.
  if (!lower_text.empty() && lower_text.size() <= 2) {
    int number = 0;
    for (char c : lower_text) {
      if (c < '0' || c > '9') return 0;
      number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= 12 ? number : 0;
  }
  for (int month = 1; month <= 12; ++month) {
    if (lower_text == MONTH_KEYS[month - 1] || lower_text == MONTH_NAMES[month - 1]) return month;
  }
  return 0;
}

// The month is not range-checked here, so the 0 that month_number returns for unknown text must be
// ruled out before the call.
std::string_view month_key(int month) { return MONTH_KEYS[month - 1]; }

}  // namespace csv::words
