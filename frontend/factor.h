// Factor arguments of the command line: one number, or twelve separated by
// ':', each read by the number rules of the dialogue's factor reply, but
// strictly: whatever the reply would pass over or read as no value is an
// error that says what was wrong.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace frontend {

// Reads one factor. The text must be a single number as the factor reply
// reads it (a point as decimal mark, an optional exponent, INF or NAN):
// no blank, comma, slash, repeat count or trailing text. True with the
// binary32 value in `factor`; false with a one-line `problem` (without the
// argument's own name) and `factor` unchanged.
bool parse_factor(std::string_view text, float& factor, std::string& problem);

// Reads the factor part of a data file argument: one factor, which stands
// for all twelve months, or twelve, January first, separated by ':'.
bool parse_factors(std::string_view text, std::array<float, 12>& factors, std::string& problem);

}  // namespace frontend
