// The value fields of a data line with 256-bit vectors, four fields to a
// vector, and the line-end scan 32 bytes at a time. Built with the AVX2
// instructions enabled; called only on processors that have them.
#include "files/records/vector_paths.h"

#if defined(__x86_64__) && QARLENT_FAST_PATH_LEVEL >= 3

#include <immintrin.h>

#include <cstdint>

#include "files/records/vector_record.h"

namespace files::records::fast {

namespace {

// For the flags: byte 7 of each lane of vector q goes to byte 4q..4q+3 of
// the combined halves (two from the low half, two from the high one); -1
// clears a byte.
constexpr signed char GATHER_FLAGS[3][32] = {
    {7,  15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
     -1, -1, 7,  15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, 7,  15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
     -1, -1, -1, -1, -1, -1, 7,  15, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, 7,  15, -1, -1, -1, -1, -1, -1,
     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7,  15, -1, -1, -1, -1},
};

// The twelve flags of a line read as three vectors of four fields: byte 7
// of each lane to bytes 4q .. 4q+3 of the two halves combined, then stored.
inline void store_flags(const __m256i* bytes, char* codes) {
  __m256i flags = _mm256_setzero_si256();
  for (int quad = 0; quad < 3; ++quad) {
    const __m256i gather = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(GATHER_FLAGS[quad]));
    flags = _mm256_or_si256(flags, _mm256_shuffle_epi8(bytes[quad], gather));
  }
  const __m128i all = _mm_or_si128(_mm256_castsi256_si128(flags), _mm256_extracti128_si256(flags, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(codes), all);
  const int last = _mm_extract_epi32(all, 2);
  __builtin_memcpy(codes + 8, &last, 4);
}

struct Lanes {
  using V = __m256i;
  static constexpr int FIELDS = 4;

  static V load(const char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
  static V bytes(char c) { return _mm256_set1_epi8(c); }
  static V words64(uint64_t word) { return _mm256_set1_epi64x(static_cast<long long>(word)); }
  static V zero() { return _mm256_setzero_si256(); }
  static V and_(V a, V b) { return _mm256_and_si256(a, b); }
  static V or_(V a, V b) { return _mm256_or_si256(a, b); }
  static V andnot(V a, V b) { return _mm256_andnot_si256(a, b); }  // b without a
  static V sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
  static V min_u8(V a, V b) { return _mm256_min_epu8(a, b); }
  static V eq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
  template <int N>
  static V shl64(V a) {
    return _mm256_slli_epi64(a, N);
  }
  template <int N>
  static V shr64(V a) {
    return _mm256_srli_epi64(a, N);
  }
  static V add64(V a, V b) { return _mm256_add_epi64(a, b); }
  static V sub64(V a, V b) { return _mm256_sub_epi64(a, b); }
  static V sum_bytes(V a) { return _mm256_sad_epu8(a, zero()); }
  static V madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
  static V mul_low32(V a, V b) { return _mm256_mul_epu32(a, b); }
  // Each 16-bit lane's first byte times ten plus its second.
  static V digit_pairs(V a) { return _mm256_maddubs_epi16(a, _mm256_set1_epi16(0x010A)); }
  static bool any(V a) { return !_mm256_testz_si256(a, a); }

  // Eight fields' packed low halves, in month order, to their binary32 values.
  static __m256 values(V packed) {
    const V N = _mm256_and_si256(packed, _mm256_set1_epi32(0x00FFFFFF));
    // The divisor by the bytes in front of the point (the low three bits).
    const __m256 divisor = _mm256_permutevar8x32_ps(_mm256_loadu_ps(DIVISORS), _mm256_srli_epi32(packed, 24));
    // No digit 1 to 9 reads as 0.0 without a sign.
    const V sign =
        _mm256_andnot_si256(_mm256_cmpeq_epi32(N, zero()), _mm256_and_si256(packed, _mm256_set1_epi32(INT32_MIN)));
    return _mm256_or_ps(_mm256_div_ps(_mm256_cvtepi32_ps(N), divisor), _mm256_castsi256_ps(sign));
  }

  static void store(const V* bytes, const V* packed, float* flow, char* codes) {
    // Months 1-8 in one vector (the low halves of 1-4 and 5-8 interleaved,
    // then put in order), months 9-12 in the low half of another.
    const V first_eight =
        _mm256_permutevar8x32_epi32(_mm256_blend_epi32(packed[0], _mm256_slli_epi64(packed[1], 32), 0xAA),
                                    _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    const V last_four = _mm256_permutevar8x32_epi32(packed[2], _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    _mm256_storeu_ps(flow, values(first_eight));
    _mm_storeu_ps(flow + 8, _mm256_castps256_ps128(values(last_four)));
    store_flags(bytes, codes);
  }
};

// 0xFF in every byte of the 32 at `bytes` that is a CR or an LF.
__m256i line_end_bytes(const char* bytes) {
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  return _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\r')),
                         _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\n')));
}

// 0xFF in every byte of the 32 at `bytes` below 0x0E: CR, LF, and a few
// other control bytes (tab, NUL) that the exact test then tells apart.
__m256i low_bytes(const char* bytes) {
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(chunk, _mm256_set1_epi8(0x0D)), chunk);
}

// The common shape first: every field blank, or blanks, perhaps a "-",
// then digits with the point in byte 4 (two decimals) or none (two implied
// decimals). Each field is read as its hundredths, a signed integer, and
// one division by 100 rounds it as the general reading of the field does;
// a "-" with no digit but 0 gives 0.0. Fewer steps than the shapes of
// Lanes, and the line is read by those when any field is of another shape.
struct Hundredths {
  __m256i values;
  __m256i bad;
};

Hundredths read_hundredths(__m256i bytes) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i value_bytes = _mm256_set1_epi64x(0x00FFFFFFFFFFFFFFll);
  const __m256i digit = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
  const __m256i is_blank = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' '));
  const __m256i is_minus = _mm256_and_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-')), value_bytes);
  const __m256i point =
      _mm256_and_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('.')), _mm256_set1_epi64x(0xFF00000000ll));
  // Blanks and the "-" only in front, each right after a blank or the start.
  const __m256i after_blank = _mm256_or_si256(_mm256_slli_epi64(is_blank, 8), _mm256_set1_epi64x(0xFF));
  const __m256i in_front = _mm256_and_si256(_mm256_or_si256(is_blank, is_minus), after_blank);
  const __m256i good = _mm256_or_si256(_mm256_or_si256(is_digit, point), in_front);
  const __m256i bad = _mm256_andnot_si256(good, value_bytes);

  // The six digit columns in bytes 1-6 of each lane (a zero in byte 0),
  // the point's column left out; then pairs, fours and the signed total.
  constexpr long long SHIFT_ONE = 0x06050403020100FFll;
  constexpr long long AROUND_POINT = 0x060503020100FFFFll;
  constexpr long long SECOND_LANE = 0x0808080808080808ll;
  const __m256i no_point = _mm256_cmpeq_epi64(point, zero);
  const __m256i halves = _mm256_setr_epi64x(0, SECOND_LANE, 0, SECOND_LANE);
  const __m256i control = _mm256_blendv_epi8(_mm256_or_si256(_mm256_set1_epi64x(AROUND_POINT), halves),
                                             _mm256_or_si256(_mm256_set1_epi64x(SHIFT_ONE), halves), no_point);
  const __m256i placed = _mm256_shuffle_epi8(_mm256_and_si256(digit, is_digit), control);
  const __m256i pairs = _mm256_maddubs_epi16(placed, _mm256_set1_epi16(0x010A));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  const __m256i negative = _mm256_cmpgt_epi64(_mm256_sad_epu8(is_minus, zero), zero);
  const __m256i signed_fours = _mm256_sub_epi32(_mm256_xor_si256(fours, negative), negative);
  const __m256i both_fours = _mm256_packs_epi32(signed_fours, signed_fours);
  return {_mm256_madd_epi16(both_fours, _mm256_set1_epi32(0x00012710)), bad};
}

__m256 from_hundredths(__m256i hundredths) {
  return _mm256_div_ps(_mm256_cvtepi32_ps(hundredths), _mm256_set1_ps(100.0f));
}

[[gnu::always_inline]] inline bool read_common_shape(const char* first_field, float* flow, char* codes) {
  __m256i bytes[3];
  Hundredths fields[3];
  for (int quad = 0; quad < 3; ++quad) {
    bytes[quad] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first_field + 32 * quad));
    fields[quad] = read_hundredths(bytes[quad]);
    // A line of another shape leaves early, for the reader of every shape.
    if (!_mm256_testz_si256(fields[quad].bad, fields[quad].bad)) return false;
  }
  const __m256 first_eight = from_hundredths(_mm256_unpacklo_epi64(fields[0].values, fields[1].values));
  const __m256 last_four = from_hundredths(_mm256_permute4x64_epi64(fields[2].values, 0x08));
  _mm256_storeu_pd(reinterpret_cast<double*>(flow), _mm256_permute4x64_pd(_mm256_castps_pd(first_eight), 0xD8));
  _mm_storeu_ps(flow + 8, _mm256_castps256_ps128(last_four));
  store_flags(bytes, codes);
  return true;
}

// Lines of a file mostly share one shape: after a line of another shape
// the common-shape step is tried again only every 64th line, so that files
// of the other shapes do not pay for it on every line. Either reader gives
// the same bits; this picks only which one runs first.
thread_local unsigned lines_to_retry = 0;

// Out of line, so that the common shape's step keeps its constants in
// registers.
[[gnu::noinline]] bool read_values_of_every_shape(const char* first_field, float* flow, char* codes) {
  --lines_to_retry;
  return read_values_with<Lanes>(first_field, flow, codes);
}

[[gnu::always_inline]] inline bool read_values(const char* first_field, float* flow, char* codes) {
  if (lines_to_retry == 0) {
    if (read_common_shape(first_field, flow, codes)) [[likely]]
      return true;
    lines_to_retry = 64;
  }
  return read_values_of_every_shape(first_field, flow, codes);
}

}  // namespace

bool read_record_avx2(const char* columns, flowtable::RecordBuffer& record) {
  return read_record_with<read_values>(columns, record);
}

bool free_of_line_ends_avx2(const char* bytes, size_t length) {
  // Up to 128 bytes (a whole data record) in four overlapping chunks.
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

}  // namespace files::records::fast

#else

namespace files::records::fast {
bool read_record_avx2(const char*, flowtable::RecordBuffer&) { return false; }
bool free_of_line_ends_avx2(const char*, size_t) { return false; }
}  // namespace files::records::fast

#endif
