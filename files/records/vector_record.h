// Inside the files module: the value fields of a data line read with
// vectors, one template for every vector width. A vector path's source file
// defines its Lanes (the vector type, FIELDS fields to a vector, the few
// operations read_fields() uses, and store(), which puts the twelve values
// and flags in place) and instantiates read_values_with<Lanes> with the
// processor options of its path. Everything here has internal linkage and
// calls no inline function of another header, so that no code built for
// one processor can stand in for another path's.
//
// Each value field and its flag fill one 64-bit lane (the field in bytes
// 0-6, the flag in byte 7), as they stand in the line; vector_paths.h says
// how a field is read.
#pragma once

#include <cstdint>

#include "files/records/vector_paths.h"

namespace files::records::fast {
namespace {

// One vector of fields: `packed` holds in the low 32 bits of each lane N
// (bits 0-23), the bytes in front of the point (24-26) and a "-" (bit 31);
// `bad` is nonzero in a lane whose field is of another shape.
template <class L>
struct Fields {
  typename L::V packed;
  typename L::V bad;
};

template <class L>
inline Fields<L> read_fields(typename L::V bytes) {
  using V = typename L::V;
  const V value_bytes = L::words64(0x00FFFFFFFFFFFFFFull);
  const V ones = L::words64(0x0101010101010101ull);
  const V digit = L::sub8(bytes, L::bytes('0'));
  const V is_digit = L::and_(L::eq8(L::min_u8(digit, L::bytes(9)), digit), value_bytes);
  const V is_blank = L::eq8(bytes, L::bytes(' '));
  const V is_minus = L::eq8(bytes, L::bytes('-'));
  const V is_sign = L::or_(is_minus, L::eq8(bytes, L::bytes('+')));
  const V is_point = L::and_(L::eq8(bytes, L::bytes('.')), value_bytes);

  // The shape: every byte a digit or a point, or a blank or sign right
  // after a blank or the start of the field (so blanks and the sign only in
  // front, the sign last of them); at most one point.
  const V after_blank = L::or_(L::template shl64<8>(is_blank), L::words64(0xFF));
  const V in_front = L::and_(L::or_(is_blank, is_sign), after_blank);
  const V good = L::or_(L::or_(is_digit, is_point), in_front);
  const V points = L::and_(is_point, ones);
  const V marks = L::or_(points, L::words64(NO_POINT));
  const V point = L::and_(marks, L::sub64(L::zero(), marks));  // the first point, else byte 7
  const V bad = L::or_(L::andnot(good, value_bytes), L::andnot(point, points));

  // The digits in front of the point move one column right, over it; then
  // eight digits to an integer: pairs, fours, and the two fours multiplied out.
  const V before = L::sub64(point, L::words64(1));
  const V digits = L::and_(digit, is_digit);
  const V placed = L::or_(L::template shl64<8>(L::and_(digits, before)), L::andnot(before, digits));
  const V fours = L::madd16(L::digit_pairs(placed), L::words64(0x0001006400010064ull));
  const V N = L::add64(L::mul_low32(fours, L::words64(10000)), L::template shr64<32>(fours));

  // One sum gives the bytes in front of the point and, 128 apart, the sign.
  const V counted = L::or_(L::and_(before, ones), L::and_(is_minus, L::words64(0x0080808080808080ull)));
  return {L::or_(N, L::template shl64<24>(L::sum_bytes(counted))), bad};
}

// Reads the twelve value fields and flags from `first_field` (January's
// value field of a data line, 96 bytes on): stores them into `flow` and `codes` and
// returns true when every field is of the shapes read here, else returns
// false and stores nothing.
template <class L>
inline bool read_values_with(const char* first_field, float* flow, char* codes) {
  using V = typename L::V;
  static_assert(MONTH_COLUMNS == 8, "a field and its flag fill one 64-bit lane");
  constexpr int VECTORS = flowtable::NMONTHS / L::FIELDS;
  V bytes[VECTORS];
  V packed[VECTORS];
  V bad = L::zero();
  for (int i = 0; i < VECTORS; ++i) {
    bytes[i] = L::load(first_field + MONTH_COLUMNS * L::FIELDS * i);
    const Fields<L> fields = read_fields<L>(bytes[i]);
    packed[i] = fields.packed;
    bad = L::or_(bad, fields.bad);
  }
  if (L::any(bad)) return false;
  L::store(bytes, packed, flow, codes);
  return true;
}

}  // namespace
}  // namespace files::records::fast
