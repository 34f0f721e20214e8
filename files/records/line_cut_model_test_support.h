// Test and fuzzing helper: the line rules of a data file read plainly, as a
// model to check the buffered line reader against. A line ends at the first
// CR or LF; CR LF is one end; after a lone CR the rest of that physical
// line, up to and including the next LF, is skipped; a last line without an
// end is a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModelLine {
  std::string bytes;  // the whole line, its end excluded
  bool lone_cr = false;
  uint64_t skipped = 0;         // bytes skipped after a lone CR, the LF included
  uint64_t skipped_pieces = 0;  // pieces between CRs of the skipped bytes with a byte other than a blank
  bool skipped_to_end = false;  // no LF ended the skip
};

inline std::vector<ModelLine> cut_lines(const std::string& data) {
  std::vector<ModelLine> lines;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find_first_of("\r\n", at);
    ModelLine line;
    if (end == std::string::npos) end = data.size();
    line.bytes = data.substr(at, end - at);
    if (end == data.size()) {
      at = end;
    } else if (data[end] == '\n') {
      at = end + 1;
    } else if (end + 1 < data.size() && data[end + 1] == '\n') {
      at = end + 2;
    } else {
      line.lone_cr = true;
      const size_t lf = data.find('\n', end + 1);
      const size_t next = lf == std::string::npos ? data.size() : lf + 1;
      line.skipped = next - (end + 1);
      line.skipped_to_end = lf == std::string::npos;
      const std::string rest = data.substr(end + 1, (lf == std::string::npos ? data.size() : lf) - (end + 1));
      for (size_t piece = 0; piece <= rest.size();) {
        size_t cr = rest.find('\r', piece);
        if (cr == std::string::npos) cr = rest.size();
        if (rest.find_first_not_of(' ', piece) < cr) ++line.skipped_pieces;
        piece = cr + 1;
      }
      at = next;
    }
    lines.push_back(line);
  }
  return lines;
}
