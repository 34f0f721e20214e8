// Inside qarlent-check: the small pieces of wording that every finding and
// summary shares, so that a byte or a count reads the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace check::wording {

// "January" .. "December" for month 1..12.
std::string_view month_name(int month);

// A byte as a finding shows it: 'x' for a printable byte (0x21..0x7E),
// else 0x09-style hex, since blanks and control bytes would not be seen.
std::string show_byte(char byte);

// The characters of a field between quotes, blanks at either end dropped.
std::string quoted_field(const char* text, size_t width);

// "1 line", "3 lines": `count` and the word in singular or plural.
std::string counted(int64_t count, std::string_view singular, std::string_view plural);

}  // namespace check::wording
