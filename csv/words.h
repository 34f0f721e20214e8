// Inside csv/: the small pieces of wording and text handling that the
// reader, import and export share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace csv::words {

// Without blanks and tabs at either end.
std::string_view trim(std::string_view text);

// ASCII letters in lower case; other bytes unchanged.
std::string lower(std::string_view text);

// A cell as a finding shows it: in single quotes, control bytes as \xNN,
// cut after 40 bytes.
std::string show(std::string_view text);

// "1 cell", "3 cells".
std::string counted(uint64_t count, std::string_view singular, std::string_view plural);

// 1..12 for "1".."12" (a leading zero allowed), "jan".."dec" and "january"..
// "december" (lower case); 0 for anything else.
int month_number(std::string_view lower_text);

// "jan".."dec" for month 1..12.
std::string_view month_key(int month);

}  // namespace csv::words
