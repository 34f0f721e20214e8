// The console: standard output's line discipline (a line-control character
// first, the line end written late) and the reading of replies from
// standard input: 50-character texts, one character, and free-form numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/streams/streams.h"
#include "runtime/runtime.h"

namespace console {

// Every write returns a failed write to standard output (serious error);
// from then on the console drops what is written.

// Free-form console line write: the line is one blank and `text` (0 to 8191
// characters), written as a closing line.
runtime::Outcome write_line(std::string_view text);

// A complete output line whose first character is its line-control
// character. An inner line is followed by more lines of the same write; a
// closing line is the last one.
runtime::Outcome write_inner_line(std::string_view line);
runtime::Outcome write_closing_line(std::string_view line);

// The six lines of the average report: five inner lines, the fourth
// "THE AVERAGE VALUE BASED ON nnn YEARS IS ffff.ff", then one closing line.
runtime::Outcome write_average_report(int32_t nyears, float average);

// A reply: stored, unreadable (the question is asked again), or failed:
// the end of standard input (or too many failed reads in a row) before the
// reply, or a failed write of a line end owed, with the failure in `failure`.
enum class Reply { stored, unreadable, failed };

// Reads one reply line and stores its first 50 characters, blank-padded.
Reply read_text(files::streams::Text50& variable, runtime::Outcome& failure);

// Reads one reply line and stores its first character (a blank for an empty line).
Reply read_character(char& variable, runtime::Outcome& failure);

// Reads a free-form number reply, over several lines when they are empty
// or blank. Stores the first value; a null value (a comma, a slash, r*)
// leaves `variable` as it was. Unreadable when the value text is not a number.
Reply read_number(float& variable, runtime::Outcome& failure);

// For the blank answer file name: writes `prompt` outside the line
// discipline and reads one line of at most `capacity` characters into
// `buffer`, `length` of them (0 when the read failed).
runtime::Outcome ask_name(std::string_view prompt, char* buffer, size_t capacity, size_t& length);

// Finish the console: writes a line end still owed and writes out what
// standard output holds; a failed write is noted. Registered with the
// runtime as the ending's second step at the first use of the console.
void finish();

// For tests and fuzzing: forget every decision and buffer and use these
// descriptors as standard input and standard output from now on.
void reset_for_testing(int input_fd, int output_fd);

}  // namespace console
