// SPDX-License-Identifier: BSD-3-Clause
// The pieces of the kernel's logarithm that the plain routine (matrix.cpp)
// and its vectorised copy (vector_kernels.cpp) share, so that both perform
// the same operations on the same constants. Private to the core.
//
// ln s = k ln 2 + ln(1 + f) with s = 2^k (1 + f), 1 + f in [sqrt(2)/2, sqrt(2)),
// and ln(1 + f) = 2 atanh(f / (2 + f)) by a polynomial in (f / (2 + f))^2
// (the classic construction; largest error 0.73 ulp measured over 2e7 random
// floats, and the kernel's float results all correctly rounded). The split of s into k and
// 1 + f is exact on the float's bits; the rest runs in double.
#pragma once

#include <cstdint>
#include <cstring>

namespace winnow::splinebend::detail {

inline constexpr double kLn2Hi = 6.93147180369123816490e-01;
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;
inline constexpr double kLg1 = 6.666666666666735130e-01;
inline constexpr double kLg2 = 3.999999999940941908e-01;
inline constexpr double kLg3 = 2.857142874366239149e-01;
inline constexpr double kLg4 = 2.222219843214978396e-01;
inline constexpr double kLg5 = 1.818357216161805012e-01;
inline constexpr double kLg6 = 1.531383769920937332e-01;
inline constexpr double kLg7 = 1.479819860511658591e-01;
inline constexpr std::uint32_t kMantissa = 0x007fffff;
inline constexpr std::uint32_t kOneBits = 0x3f800000;     // 1.0f
inline constexpr std::uint32_t kAboveSqrt2 = 0x004afb0c;  // mantissa + this carries into bit 23 above sqrt(2)
inline constexpr std::uint32_t kSmallest = 0x00800000;    // smallest normal float
inline constexpr float kTwo24 = 16777216.0f;

inline std::uint32_t bitsOf(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}
inline float floatOf(std::uint32_t b) {
  float x;
  std::memcpy(&x, &b, 4);
  return x;
}

}  // namespace winnow::splinebend::detail
