// Cutting a data file into lines: one fixed buffer filled by large reads,
// lines found by a scan for CR and LF together, lines longer than the
// buffer kept in part.
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "files/records/fast_paths.h"
#include "files/records/records.h"
#include "runtime/runtime.h"

namespace files::records {

void LineReader::attach(int fd) {
  fd_ = fd;
  error_number_ = 0;
  eof_ = false;
  free_of_line_ends_ = fast::chosen().free_of_line_ends;
  last_length_ = 0;
  restart();
}

// Empties the buffer; every byte in it has been taken.
void LineReader::restart() {
  begin_ = end_ = 0;
  next_cr_ = next_lf_ = none;
  scanned_cr_ = scanned_lf_ = 0;
}

// Moves the bytes not yet taken to the front to make room for a read.
void LineReader::compact() {
  const size_t shift = begin_;
  std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
  begin_ = 0;
  end_ -= shift;
  const auto move_next = [shift](size_t& next) { next = (next != none && next >= shift) ? next - shift : none; };
  const auto move_scanned = [shift](size_t& scanned) { scanned = scanned >= shift ? scanned - shift : 0; };
  move_next(next_cr_);
  move_next(next_lf_);
  move_scanned(scanned_cr_);
  move_scanned(scanned_lf_);
}

// One read into the free end of the buffer, which must not be full.
bool LineReader::fill() {
  const ssize_t count = runtime::retry_interrupted([&] { return ::read(fd_, buffer_ + end_, buffer_size - end_); });
  if (count < 0) {
    error_number_ = errno;
    return false;
  }
  if (count == 0) {
    eof_ = true;
  } else {
    if (observer_ != nullptr) observer_(observer_context_, buffer_ + end_, static_cast<size_t>(count));
    end_ += static_cast<size_t>(count);
  }
  return true;
}

// Position of the first `byte` in [begin_, end_), or end_ when there is none.
size_t LineReader::find(char byte, size_t& next, size_t& scanned) {
  if (next != none && next >= begin_) return next;
  const size_t from = scanned > begin_ ? scanned : begin_;
  const void* hit = std::memchr(buffer_ + from, byte, end_ - from);
  if (hit != nullptr) {
    next = static_cast<size_t>(static_cast<const char*>(hit) - buffer_);
    scanned = next + 1;
    return next;
  }
  next = none;
  scanned = end_;
  return end_;
}

size_t LineReader::line_end() {
  const size_t cr = find('\r', next_cr_, scanned_cr_);
  const size_t lf = find('\n', next_lf_, scanned_lf_);
  return cr < lf ? cr : lf;
}

// Adds buffer_[from, to) to a line whose start has left the buffer: the
// bytes go to kept_ while there is room, and count in the length always.
void LineReader::keep(DataLine& line, size_t from, size_t to) {
  const size_t room = max_kept - line.kept;
  const size_t count = to - from < room ? to - from : room;
  std::memcpy(kept_ + line.kept, buffer_ + from, count);
  line.kept += count;
  line.length += to - from;
  line.text = kept_;
}

// Makes one more byte available at begin_ unless the file has ended; the
// line's text moves to kept_ when the buffer must be emptied for the read.
bool LineReader::byte_ahead(DataLine& line) {
  if (begin_ < end_ || eof_) return true;
  if (end_ == buffer_size) {
    if (line.text != kept_) {
      std::memcpy(kept_, line.text, line.kept);
      line.text = kept_;
    }
    restart();
  }
  return fill();
}

namespace {

using Bytes16 = char __attribute__((vector_size(16)));
using Words2 = uint64_t __attribute__((vector_size(16)));

// 0xFF in every byte of the sixteen at `bytes` that is a CR or an LF.
Words2 line_end_bytes(const char* bytes) {
  Bytes16 chunk;
  std::memcpy(&chunk, bytes, 16);
  return (Words2)((chunk == '\r') | (chunk == '\n'));
}

}  // namespace

// Position of the first CR or LF in [from, end_), or end_ when there is
// none; sixteen bytes at a time, since a data line is over a hundred.
size_t LineReader::first_line_end(size_t from) const {
  size_t at = from;
  for (; at + 16 <= end_; at += 16) {
    const Words2 hits = line_end_bytes(buffer_ + at);
    if (hits[0] != 0) return at + static_cast<size_t>(std::countr_zero(hits[0]) / 8);
    if (hits[1] != 0) return at + 8 + static_cast<size_t>(std::countr_zero(hits[1]) / 8);
  }
  for (; at < end_; ++at) {
    if (buffer_[at] == '\r' || buffer_[at] == '\n') return at;
  }
  return end_;
}

// Whether a line of `length` bytes, as long as the one before it, starts at
// begin_ and ends there with CR LF or LF: one pass over its bytes with a
// single test at the end, as the lines of a data file are mostly alike.
bool LineReader::same_length_line(size_t length, size_t& after) const {
  if (length < 16 || end_ - begin_ < length + 2) return false;
  const size_t stop = begin_ + length;
  if (buffer_[stop] == '\n') {
    after = stop + 1;
  } else if (buffer_[stop] == '\r' && buffer_[stop + 1] == '\n') {
    after = stop + 2;
  } else {
    return false;
  }
  if (free_of_line_ends_ != nullptr && length >= 32) return free_of_line_ends_(buffer_ + begin_, length);
  Words2 hits = line_end_bytes(buffer_ + stop - 16);  // the last sixteen bytes of the line
  for (size_t at = begin_; at + 16 < stop; at += 16) hits |= line_end_bytes(buffer_ + at);
  return (hits[0] | hits[1]) == 0;
}

LineReader::Next LineReader::next(DataLine& line) {
  // Most lines lie whole in the buffer, ended by LF or CR LF.
  size_t after = 0;
  if (same_length_line(last_length_, after)) {
    const size_t length = last_length_;
    line.text = buffer_ + begin_;
    line.kept = length < max_kept ? length : max_kept;
    line.length = length;
    line.skipped = 0;
    line.skipped_pieces = 0;
    line.skipped_to_end = false;
    line.lone_cr = false;
    begin_ = after;
    return Next::line;
  }
  line = DataLine{};
  const size_t terminator = first_line_end(begin_);
  if (terminator < end_) {
    after = terminator + (buffer_[terminator] == '\r' ? 1 : 0);
    if (after < end_ && buffer_[after] == '\n') {
      line.text = buffer_ + begin_;
      line.length = terminator - begin_;
      line.kept = line.length < max_kept ? line.length : max_kept;
      last_length_ = terminator - begin_;
      begin_ = after + 1;
      return Next::line;
    }
  }
  return next_by_parts(line);
}

// The general case: a line that goes on past the bytes read so far, a lone
// CR, a last line without an end, or the end of the file.
LineReader::Next LineReader::next_by_parts(DataLine& line) {
  bool started_in_kept = false;  // the line began in bytes already dropped from the buffer
  if (begin_ == end_) restart();
  size_t terminator = end_;
  for (;;) {
    terminator = line_end();
    if (terminator < end_ || eof_) break;
    if (end_ == buffer_size) {
      if (begin_ > 0) {
        compact();
      } else {  // the whole buffer is one unended line
        keep(line, begin_, end_);
        started_in_kept = true;
        restart();
      }
    }
    if (!fill()) return Next::error;
  }
  if (!started_in_kept && begin_ == end_) return Next::end;

  if (started_in_kept) {
    keep(line, begin_, terminator);
  } else {
    line.text = buffer_ + begin_;
    line.length = terminator - begin_;
    line.kept = line.length < max_kept ? line.length : max_kept;
  }
  begin_ = terminator;
  if (terminator == end_) return Next::line;  // a last line without a line end
  ++begin_;
  if (buffer_[terminator] == '\n') return Next::line;

  // After a CR the stream moves past the next LF: at once for CR LF, else
  // the rest of the physical line is skipped.
  if (!byte_ahead(line)) return Next::error;
  if (begin_ < end_ && buffer_[begin_] == '\n') {
    ++begin_;
    return Next::line;
  }
  line.lone_cr = true;
  bool piece_has_text = false;  // the piece being skipped holds a byte other than a blank
  for (;;) {
    const size_t lf = find('\n', next_lf_, scanned_lf_);
    const size_t stop = lf < end_ ? lf : end_;
    for (size_t at = begin_; at < stop; ++at) {
      if (buffer_[at] == '\r') {
        line.skipped_pieces += piece_has_text ? 1 : 0;
        piece_has_text = false;
      } else if (buffer_[at] != ' ') {
        piece_has_text = true;
      }
    }
    line.skipped += stop - begin_;
    begin_ = stop;
    if (lf < end_ || eof_) {
      line.skipped_pieces += piece_has_text ? 1 : 0;
      line.skipped_to_end = lf >= end_;
      if (lf < end_) {
        ++line.skipped;
        ++begin_;
      }
      return Next::line;
    }
    if (!byte_ahead(line)) return Next::error;
  }
}

}  // namespace files::records
