// Data lines with 256-bit vectors: the scan for line ends 32 bytes at a
// time, and the common record shape read four value fields at a time.
// Any other line is left to the field readers, which give the same bits.
#include "files/records/wide_reader.h"

#include <cstdint>
#include <cstring>

#include "files/records/fields_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QARLENT_WIDE_READER 1
#endif

namespace files::records::wide {

#if QARLENT_WIDE_READER

namespace {

#define WIDE __attribute__((target("avx2")))

WIDE __m256i lanes(uint64_t pattern) { return _mm256_set1_epi64x(static_cast<long long>(pattern)); }

// Where the digits of a field go, per 64-bit lane (one field and its flag):
// one column to the right, or, with a point in the field's fifth column,
// those in front of it two columns, so that the last byte holds the units
// of an integer of eight digits and the point is gone. -1 clears a byte.
// The shuffle works in 128-bit halves: a half's second lane takes bytes 8-15.
constexpr uint64_t SHIFT_ONE = 0x06050403020100FFull;
constexpr uint64_t AROUND_POINT = 0x060503020100FFFFull;
constexpr uint64_t SECOND_LANE = 0x0808080808080808ull;

// Four value fields with their flags, one per 64-bit lane (the flag in the
// lane's last byte). `hundredths` holds each field's signed integer of
// hundredths as 32 bits, twice in each 128-bit half: fields 1, 2, 1, 2 in
// the low half, 3, 4, 3, 4 in the high one. Sets bits of `bad` for a field
// of any other shape; the integers of such fields mean nothing.
struct Quad {
  __m256i hundredths;
  __m256i bad;
};

WIDE Quad read_quad(__m256i bytes) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i value_bytes = lanes(0x00FFFFFFFFFFFFFFull);  // bytes 0-6 of a lane: the value field

  const __m256i digit = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
  const __m256i is_blank = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' '));
  const __m256i is_minus = _mm256_and_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-')), value_bytes);
  const __m256i point = _mm256_and_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('.')), lanes(0xFF00000000ull));

  // The shape: every byte a digit, a point in the fifth column, or a blank
  // or "-" right after a blank or the start of the field (so blanks and the
  // "-" only in front, the "-" last of them).
  const __m256i after_blank = _mm256_or_si256(_mm256_slli_epi64(is_blank, 8), lanes(0xFF));
  const __m256i in_front = _mm256_and_si256(_mm256_or_si256(is_blank, is_minus), after_blank);
  const __m256i good = _mm256_or_si256(_mm256_or_si256(is_digit, point), in_front);
  const __m256i bad = _mm256_andnot_si256(good, value_bytes);

  const __m256i no_point = _mm256_cmpeq_epi64(point, zero);
  const __m256i halves = _mm256_setr_epi64x(0, SECOND_LANE, 0, SECOND_LANE);
  const __m256i control = _mm256_blendv_epi8(_mm256_or_si256(lanes(AROUND_POINT), halves),
                                             _mm256_or_si256(lanes(SHIFT_ONE), halves), no_point);
  const __m256i placed = _mm256_shuffle_epi8(_mm256_and_si256(digit, is_digit), control);

  // Eight digits to an integer: pairs, then fours (both negated after a
  // "-"), then the two fours of each field multiplied out.
  const __m256i pairs = _mm256_maddubs_epi16(placed, _mm256_set1_epi16(0x010A));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  const __m256i negative = _mm256_cmpgt_epi64(_mm256_sad_epu8(is_minus, zero), zero);
  const __m256i signed_fours = _mm256_sub_epi32(_mm256_xor_si256(fours, negative), negative);
  const __m256i both_fours = _mm256_packs_epi32(signed_fours, signed_fours);
  const __m256i hundredths = _mm256_madd_epi16(both_fours, _mm256_set1_epi32(0x00012710));
  return {hundredths, bad};
}

// Signed hundredths to binary32. The legacy scaling of D hundredths
// (D x 10^12 x 10^-14 in double, then to binary32) gives, for every D below
// 10^7, the quotient D / 100 rounded once to binary32, which one division
// gives; the tests check every field of the common shape. A field without a
// digit 1 to 9 is 0, and 0 / 100 is +0.0, unsigned as the field reads.
WIDE __m256 from_hundredths(__m256i hundredths) {
  return _mm256_div_ps(_mm256_cvtepi32_ps(hundredths), _mm256_set1_ps(100.0f));
}

// For the flags: byte 7 of each lane of quad q goes to byte 4q..4q+3 of the
// combined halves (two from the low half, two from the high one); -1 clears.
constexpr signed char GATHER_FLAGS[3][32] = {
    {7,  15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
     -1, -1, 7,  15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, 7,  15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
     -1, -1, -1, -1, -1, -1, 7,  15, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, 7,  15, -1, -1, -1, -1, -1, -1,
     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7,  15, -1, -1, -1, -1},
};

// 0xFF in every byte of the 32 at `bytes` that is a CR or an LF.
WIDE __m256i line_end_bytes(const char* bytes) {
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  return _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\r')),
                         _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\n')));
}

// 0xFF in every byte of the 32 at `bytes` below 0x0E: CR, LF, and a few
// other control bytes (tab, NUL) that the exact test then tells apart.
WIDE __m256i low_bytes(const char* bytes) {
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(chunk, _mm256_set1_epi8(0x0D)), chunk);
}

}  // namespace

bool available() { return __builtin_cpu_supports("avx2"); }

WIDE bool read_record(const char* columns, flowtable::RecordBuffer& record) {
  int32_t year;
  if (!fields::read_year4_fast(columns + YEAR_COLUMN - 1, year)) {
    if (read_integer_field(columns + YEAR_COLUMN - 1, YEAR_WIDTH, year).outcome != FieldOutcome::ok) return false;
  }
  // Months 1-4, 5-8 and 9-12: 32 bytes each from column 10, the last ending at column 105.
  const char* first = columns + value_column(1) - 1;
  Quad quads[3];
  __m256i flags = _mm256_setzero_si256();
  __m256i bad = _mm256_setzero_si256();
  for (int quad = 0; quad < 3; ++quad) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 32 * quad));
    quads[quad] = read_quad(bytes);
    bad = _mm256_or_si256(bad, quads[quad].bad);
    const __m256i gather = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(GATHER_FLAGS[quad]));
    flags = _mm256_or_si256(flags, _mm256_shuffle_epi8(bytes, gather));
  }
  if (!_mm256_testz_si256(bad, bad)) return false;

  // Months 1-8 side by side (1, 2, 5, 6 | 3, 4, 7, 8, then put in order),
  // months 9-12 from the low halves of their quad.
  const __m256 first_eight = from_hundredths(_mm256_unpacklo_epi64(quads[0].hundredths, quads[1].hundredths));
  const __m256 last_four = from_hundredths(_mm256_permute4x64_epi64(quads[2].hundredths, 0x08));

  // Stored in the pieces the merge loads them in, or wider (values), so
  // that its loads are served from these stores.
  record.IYEAR = year;
  _mm256_storeu_pd(reinterpret_cast<double*>(record.FLOW), _mm256_permute4x64_pd(_mm256_castps_pd(first_eight), 0xD8));
  _mm_storeu_ps(record.FLOW + 8, _mm256_castps256_ps128(last_four));
  const __m128i codes = _mm_or_si128(_mm256_castsi256_si128(flags), _mm256_extracti128_si256(flags, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(record.CCODE), codes);
  const int last_codes = _mm_extract_epi32(codes, 2);
  std::memcpy(record.CCODE + 8, &last_codes, 4);
  return true;
}

WIDE bool free_of_line_ends(const char* bytes, size_t length) {
  // Up to 128 bytes (a data line of 105 columns) in four overlapping chunks.
  if (length >= 64 && length <= 128) {
    const char* last = bytes + length - 64;
    const __m256i low = _mm256_or_si256(_mm256_or_si256(low_bytes(bytes), low_bytes(bytes + 32)),
                                        _mm256_or_si256(low_bytes(last), low_bytes(last + 32)));
    if (_mm256_testz_si256(low, low)) return true;
    const __m256i ends = _mm256_or_si256(_mm256_or_si256(line_end_bytes(bytes), line_end_bytes(bytes + 32)),
                                         _mm256_or_si256(line_end_bytes(last), line_end_bytes(last + 32)));
    return _mm256_testz_si256(ends, ends);
  }
  __m256i hits = line_end_bytes(bytes + length - 32);  // the last 32 bytes
  for (size_t at = 0; at + 32 < length; at += 32) hits = _mm256_or_si256(hits, line_end_bytes(bytes + at));
  return _mm256_testz_si256(hits, hits);
}

#else

bool available() { return false; }

bool free_of_line_ends(const char*, size_t) { return false; }

bool read_record(const char*, flowtable::RecordBuffer&) { return false; }

#endif

}  // namespace files::records::wide
