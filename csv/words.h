// Inside csv/: the small pieces of wording and text handling that the
// reader, import and export share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace csv::words {

// Without blanks and tabs at either end.
std::string_view trim(std::string_view text);

// Letters in lower case: ASCII, and the UTF-8 capitals of Latin-1 (À to Þ,
// as in "FÉVR.", "MÄRZ", "AOÛT"); other bytes unchanged.
std::string lower(std::string_view text);

// A cell as a finding shows it: in single quotes, control bytes as \xNN,
// cut after 40 bytes.
std::string show(std::string_view text);

// "1 cell", "3 cells".
std::string counted(uint64_t count, std::string_view singular, std::string_view plural);

// 1..12 for "1".."12" (a leading zero allowed) and for a month's name or
// its common abbreviation in English, French, German or Spanish, in lower
// case UTF-8, with or without the accents and an abbreviation's point
// ("sept", "févr.", "märz", "mrz", "ene", "dic"); 0 for anything else.
int month_number(std::string_view lower_text);

// "jan".."dec" for month 1..12.
std::string_view month_key(int month);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_utf8(std::string_view text);

// `text` as well-formed UTF-8: each byte that is not part of a well-formed
// sequence becomes U+FFFD.
std::string as_utf8(std::string_view text);

// The bytes as lower-case hexadecimal digits, two a byte; and back (nothing
// for an odd count or a byte that is no hexadecimal digit).
std::string hex(std::string_view bytes);
std::optional<std::string> from_hex(std::string_view digits);

}  // namespace csv::words
