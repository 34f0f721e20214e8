// The value fields of a data line with 128-bit vectors, two fields to a
// vector: the instructions every x86-64 processor has.
#include "files/records/vector_paths.h"

#if defined(__x86_64__) && QARLENT_FAST_PATH_LEVEL >= 2

#include <emmintrin.h>

#include <cstdint>

#include "files/records/vector_record.h"

namespace files::records::fast {

namespace {

struct Lanes {
  using V = __m128i;
  static constexpr int FIELDS = 2;

  static V load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
  static V bytes(char c) { return _mm_set1_epi8(c); }
  static V words64(uint64_t word) { return _mm_set1_epi64x(static_cast<long long>(word)); }
  static V zero() { return _mm_setzero_si128(); }
  static V and_(V a, V b) { return _mm_and_si128(a, b); }
  static V or_(V a, V b) { return _mm_or_si128(a, b); }
  static V andnot(V a, V b) { return _mm_andnot_si128(a, b); }  // b without a
  static V sub8(V a, V b) { return _mm_sub_epi8(a, b); }
  static V min_u8(V a, V b) { return _mm_min_epu8(a, b); }
  static V eq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
  template <int N>
  static V shl64(V a) {
    return _mm_slli_epi64(a, N);
  }
  template <int N>
  static V shr64(V a) {
    return _mm_srli_epi64(a, N);
  }
  static V add64(V a, V b) { return _mm_add_epi64(a, b); }
  static V sub64(V a, V b) { return _mm_sub_epi64(a, b); }
  static V sum_bytes(V a) { return _mm_sad_epu8(a, zero()); }
  static V madd16(V a, V b) { return _mm_madd_epi16(a, b); }
  static V mul_low32(V a, V b) { return _mm_mul_epu32(a, b); }
  // Each 16-bit lane's first byte times ten plus its second.
  static V digit_pairs(V a) {
    const V tens = _mm_mullo_epi16(_mm_and_si128(a, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10));
    return _mm_add_epi16(tens, _mm_srli_epi16(a, 8));
  }
  static bool any(V a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, zero())) != 0xFFFF; }

  // Four fields' packed low halves to their binary32 values.
  static __m128 values(__m128i packed) {
    const __m128i N = _mm_and_si128(packed, _mm_set1_epi32(0x00FFFFFF));
    // 10^r for r = 7 - q (q the bytes in front of the point), but 10^2 for
    // q = 7 (no point), from the three bits of r: exact products.
    __m128i r = _mm_xor_si128(_mm_and_si128(_mm_srli_epi32(packed, 24), _mm_set1_epi32(7)), _mm_set1_epi32(7));
    r = _mm_or_si128(r, _mm_and_si128(_mm_cmpeq_epi32(r, _mm_setzero_si128()), _mm_set1_epi32(2)));
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 divisor = one;
    const float factors[3] = {1e1f, 1e2f, 1e4f};
    for (int bit = 0; bit < 3; ++bit) {
      const __m128i set = _mm_cmpeq_epi32(_mm_and_si128(r, _mm_set1_epi32(1 << bit)), _mm_set1_epi32(1 << bit));
      const __m128 factor =
          _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(set, _mm_castps_si128(_mm_set1_ps(factors[bit]))),
                                        _mm_andnot_si128(set, _mm_castps_si128(one))));
      divisor = _mm_mul_ps(divisor, factor);
    }
    // No digit 1 to 9 reads as 0.0 without a sign.
    const __m128i sign =
        _mm_andnot_si128(_mm_cmpeq_epi32(N, _mm_setzero_si128()), _mm_and_si128(packed, _mm_set1_epi32(INT32_MIN)));
    return _mm_or_ps(_mm_div_ps(_mm_cvtepi32_ps(N), divisor), _mm_castsi128_ps(sign));
  }

  // The low 32 bits of the four lanes of months 4g+1 .. 4g+4.
  static __m128i low_halves(const V* lanes, int group) {
    const __m128 a = _mm_castsi128_ps(lanes[2 * group]);
    const __m128 b = _mm_castsi128_ps(lanes[2 * group + 1]);
    return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  }

  static void store(const V* bytes, const V* packed, float* flow, char* codes) {
    V flags[6];
    for (int i = 0; i < 6; ++i) flags[i] = _mm_srli_epi64(bytes[i], 56);
    for (int group = 0; group < 3; ++group) _mm_storeu_ps(flow + 4 * group, values(low_halves(packed, group)));
    const V words = _mm_packs_epi32(low_halves(flags, 0), low_halves(flags, 1));
    const V all = _mm_packus_epi16(words, _mm_packs_epi32(low_halves(flags, 2), zero()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(codes), all);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(all, 8));
    __builtin_memcpy(codes + 8, &last, 4);
  }
};

// 0xFF in every byte of the 16 at `bytes` that is a CR or an LF.
__m128i line_end_bytes(const char* bytes) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')));
}

// 0xFF in every byte of the 16 at `bytes` below 0x0E: CR, LF, and a few
// other control bytes (tab, NUL) that the exact test then tells apart.
__m128i low_bytes(const char* bytes) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(0x0D)), chunk);
}

}  // namespace

bool read_record_sse2(const char* columns, flowtable::RecordBuffer& record) {
  return read_record_with<read_values_with<Lanes>>(columns, record);
}

bool free_of_line_ends_sse2(const char* bytes, size_t length) {
  // One test for the bytes below 0x0E, the last 16 bytes overlapping the others.
  __m128i low = low_bytes(bytes + length - 16);
  for (size_t at = 0; at + 16 < length; at += 16) low = _mm_or_si128(low, low_bytes(bytes + at));
  if (_mm_movemask_epi8(low) == 0) return true;
  __m128i hits = line_end_bytes(bytes + length - 16);
  for (size_t at = 0; at + 16 < length; at += 16) hits = _mm_or_si128(hits, line_end_bytes(bytes + at));
  return _mm_movemask_epi8(hits) == 0;
}

}  // namespace files::records::fast

#else

namespace files::records::fast {
bool read_record_sse2(const char*, flowtable::RecordBuffer&) { return false; }
bool free_of_line_ends_sse2(const char*, size_t) { return false; }
}  // namespace files::records::fast

#endif
