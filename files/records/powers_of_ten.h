// The powers of ten of the decimal conversions, one table for the field
// reader and the renderer: exact small powers and the scale steps
// 10^(14q - 56), each the double nearest to it.
#pragma once

namespace files::powers_of_ten {

// 10^0 .. 10^13, exact doubles.
inline constexpr double EXACT[14] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13};

// 10^(14q - 56) for q = FIRST_STEP .. 7. The legacy conversion takes q = 0
// .. 7 (10^-56 .. 10^42); the steps below serve number replies of more
// digits than a data field holds, down to the last normal power of this form.
inline constexpr int FIRST_STEP = -17;
inline constexpr double STEP[25] = {1e-294, 1e-280, 1e-266, 1e-252, 1e-238, 1e-224, 1e-210, 1e-196, 1e-182,
                                    1e-168, 1e-154, 1e-140, 1e-126, 1e-112, 1e-98,  1e-84,  1e-70,  1e-56,
                                    1e-42,  1e-28,  1e-14,  1e0,    1e14,   1e28,   1e42};
constexpr double step(int q) { return STEP[q - FIRST_STEP]; }

// 10^0 .. 10^-9.
inline constexpr double NEGATIVE[10] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};

}  // namespace files::powers_of_ten
