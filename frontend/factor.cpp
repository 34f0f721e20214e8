// The factor grammar of the command line, on the factor reply's number rules.
#include "frontend/factor.h"

#include "files/records/records.h"
#include "frontend/messages.h"

namespace frontend {

namespace {

// Words one rejected character for a message. A size of 4 marks the hexadecimal form, such as
// 0xC3, which gets "byte " in front; a quoted 'x' is three characters long and stands alone.
std::string shown(char c) {
  const runtime::ShownByte byte = runtime::show_byte(static_cast<unsigned char>(c));
  return (byte.size == 4 ? "byte " : "") + std::string(byte.view());
}

}  // namespace

// The checks run from the cheapest to the most exact: forbidden characters, then the number
// reader, then a search for a digit. `factor` is assigned only after the last of them.
bool parse_factor(std::string_view text, float& factor, std::string& problem) {
  if (text.empty()) {
    problem = "the factor is empty";
    return false;
  }
  // What the factor reply takes as separators or special forms: each would
  // make part of the text count for nothing.
  for (const char c : text) {
    // The first offending character in the text decides the message, so "1,2/3" is reported for
    // its comma.
    if (c == ',') {
      problem = "a comma in the factor " + quote(text) + ": the decimal mark is a point (0.5, not 0,5)";
      return false;
    }
    if (c == '/') {
      problem = "a slash in the factor " + quote(text);
      return false;
    }
    if (c == '*') {
      problem = "a repeat count in the factor " + quote(text) + ": give the number alone";
      return false;
    }
    if (c == ' ' || c == '\t') {
      problem = "a blank in the factor " + quote(text) + ": give one number";
      return false;
    }
  }
  if (text.front() == '"' || text.front() == '\'' || text.front() == '(') {
    problem = "the factor " + quote(text) + " is not a number";
    return false;
  }
  float value = 0.0f;
  // The 0 asks for no implied decimals: "2" is 2.0.
  const files::records::FieldResult read = files::records::read_fixed_field(text.data(), text.size(), 0, value);
  if (read.outcome == files::records::FieldOutcome::invalid_character) {
    // The offset counts from 0 and the message from 1: in "0.5x" the x is at offset 3, shown as
    // character 4.
    problem = "the factor " + quote(text) + " is not a number: " + shown(text[read.bad_offset]) + " at character " +
              std::to_string(read.bad_offset + 1);
    return false;
  }
  if (read.outcome == files::records::FieldOutcome::out_of_range) {
    problem = "the factor " + quote(text) + " is out of range for single precision";
    return false;
  }
  // A mantissa without a digit (a sign, a point, an exponent alone) reads as
  // 0.0 in a reply; here it is a mistake.
  const size_t mantissa = text.find_first_not_of("+-");
  // INF and NAN hold no digit and must pass the digit check. Their first letter is enough here,
  // because the reader has already accepted the whole text.
  const bool named =
      mantissa != std::string_view::npos && std::string_view("iInN").find(text[mantissa]) != std::string_view::npos;
  // The mantissa stops at the first character that is neither digit nor point. For "e5" it is
  // therefore empty, and the 5 of the exponent does not count as its digit.
  const size_t mantissa_end =
      mantissa == std::string_view::npos ? mantissa : text.find_first_not_of("0123456789.", mantissa);
  // A text of signs alone has no mantissa; substr would throw on npos, so an empty view stands in.
  const std::string_view digits =
      mantissa == std::string_view::npos
          ? std::string_view()
          : text.substr(mantissa, mantissa_end == std::string_view::npos ? mantissa_end : mantissa_end - mantissa);
  if (!named && digits.find_first_of("0123456789") == std::string_view::npos) {
    problem = "the factor " + quote(text) + " holds no digit";
    return false;
  }
  factor = value;
  return true;
}

bool parse_factors(std::string_view text, std::array<float, 12>& factors, std::string& problem) {
  std::array<float, 12> read{};
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    const std::string_view part = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
    // Tested before the part is read, so that a thirteenth part never writes beyond the array.
    if (count == 12) {
      problem = "more than twelve factors in " + quote(text) + ": give one, or one per month";
      return false;
    }
    if (!parse_factor(part, read[count], problem)) {
      // Replaces the bare "the factor is empty" by a message with the whole list, where the gap
      // can be seen.
      if (part.empty() && text.find(':') != std::string_view::npos) {
        problem = "an empty factor in " + quote(text);
      }
      return false;
    }
    ++count;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (count == 1) {
    read.fill(read[0]);
  } else if (count != 12) {
    problem = std::to_string(count) + " factors in " + quote(text) + ": give one, or one per month (twelve)";
    return false;
  }
  // Copied only when complete, so a refused list leaves the caller's factors as they were.
  factors = read;
  return true;
}

}  // namespace frontend
