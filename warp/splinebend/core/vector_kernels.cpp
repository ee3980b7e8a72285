// SPDX-License-Identifier: BSD-3-Clause
#include "vector_kernels.h"

#include <cstdint>
#include <limits>

#include "log_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define WINNOW_SPLINEBEND_X86 1
#endif

namespace winnow::splinebend::detail {

#if defined(WINNOW_SPLINEBEND_X86)

namespace {

// luBackSubstitute on kLanes right-hand sides at once, lane l holding
// column j0 + l of the identity, in AVX2 registers of four doubles: each
// lane performs exactly the operations of luBackSubstitute on its column,
// in the same order (the lanes only share the loops), so the inverse is bit
// for bit the one-column result. ad: the factors in double (exact copies of
// the floats), m x m; b: m x kLanes work space.
constexpr std::size_t kLanes = 16;

// The target attribute enables AVX2 for this function alone, so the rest of the program can be
// built for older processors. That is why haveAvx2() must be checked before the call.
__attribute__((target("avx2"))) void invertColumnsAvx2(const double* ad, std::size_t m,
                                                       const std::vector<std::size_t>& permutation, std::size_t j0,
                                                       FloatMatrix& inverse, double* b) {
  constexpr std::size_t kVectors = kLanes / 4;
  // start holds, for each lane, the row of its first nonzero element, the counterpart of ii in
  // luBackSubstitute but without the offset of one. Infinity means none yet, and no row index
  // compares as reaching it.
  const __m256d unset = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  __m256d start[kVectors];
  for (std::size_t v = 0; v < kVectors; ++v) start[v] = unset;
  // The work space is reused from one group of columns to the next, so the previous results must
  // be cleared.
  for (std::size_t e = 0; e < m * kLanes; ++e) b[e] = 0.0;
  // In the last group the surplus lanes keep a zero right-hand side: for m = 20 the group at j0 =
  // 16 has four real columns and twelve idle lanes, which are computed but not copied out.
  for (std::size_t l = 0; l < kLanes && j0 + l < m; ++l) b[(j0 + l) * kLanes + l] = 1.0;
  for (std::size_t i = 0; i < m; ++i) {
    double* bi = b + i * kLanes;
    double* bp = b + permutation[i] * kLanes;
    __m256d sum[kVectors];
    // Row permutation[i] must be loaded before the next loop overwrites it with row i; this is the
    // swap of luBackSubstitute done for all lanes.
    for (std::size_t v = 0; v < kVectors; ++v) sum[v] = _mm256_loadu_pd(bp + 4 * v);
    for (std::size_t v = 0; v < kVectors; ++v) _mm256_storeu_pd(bp + 4 * v, _mm256_loadu_pd(bi + 4 * v));
    __m256d firstV = start[0];
    for (std::size_t v = 1; v < kVectors; ++v) firstV = _mm256_min_pd(firstV, start[v]);
    alignas(32) double firstLanes[4];
    _mm256_store_pd(firstLanes, firstV);
    // The earliest start among the lanes decides where the shared loop over k begins; if it is
    // infinite, no lane has anything to subtract yet.
    double first = firstLanes[0];
    for (int l = 1; l < 4; ++l) first = firstLanes[l] < first ? firstLanes[l] : first;
    if (first != std::numeric_limits<double>::infinity()) {
      const double* ai = ad + i * m;
      for (std::size_t k = static_cast<std::size_t>(first); k < i; ++k) {
        const __m256d aik = _mm256_set1_pd(ai[k]), kd = _mm256_set1_pd(static_cast<double>(k));
        const double* bk = b + k * kLanes;
        for (std::size_t v = 0; v < kVectors; ++v) {
          const __m256d t = _mm256_sub_pd(sum[v], _mm256_mul_pd(aik, _mm256_loadu_pd(bk + 4 * v)));
          // Lanes that start after row k keep their old sum. The plain routine skips these terms,
          // and computing them would not be harmless: zero times an infinite factor is NaN.
          sum[v] = _mm256_blendv_pd(sum[v], t, _mm256_cmp_pd(kd, start[v], _CMP_GE_OQ));
        }
      }
    }
    for (std::size_t v = 0; v < kVectors; ++v) {
      // The unordered comparison counts NaN as nonzero, as != does in the plain routine. It tests
      // the sum before rounding to float, and start is set after row i is done, so it first takes
      // effect in row i + 1.
      const __m256d metNow = _mm256_and_pd(_mm256_cmp_pd(start[v], unset, _CMP_EQ_OQ),
                                           _mm256_cmp_pd(sum[v], _mm256_setzero_pd(), _CMP_NEQ_UQ));
      start[v] = _mm256_blendv_pd(start[v], _mm256_set1_pd(static_cast<double>(i)), metNow);
      // Going through float and back reproduces the rounding the plain routine gets from storing
      // into its float array; keeping the full double would change later sums.
      _mm256_storeu_pd(bi + 4 * v, _mm256_cvtps_pd(_mm256_cvtpd_ps(sum[v])));
    }
  }
  for (std::size_t i = m; i-- > 0;) {
    const double* ai = ad + i * m;
    double* bi = b + i * kLanes;
    __m256d sum[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v) sum[v] = _mm256_loadu_pd(bi + 4 * v);
    for (std::size_t k = i + 1; k < m; ++k) {
      const __m256d aik = _mm256_set1_pd(ai[k]);
      const double* bk = b + k * kLanes;
      for (std::size_t v = 0; v < kVectors; ++v)
        sum[v] = _mm256_sub_pd(sum[v], _mm256_mul_pd(aik, _mm256_loadu_pd(bk + 4 * v)));
    }
    // The sum is divided by the pivot, not multiplied by a reciprocal, which would round
    // differently from the plain routine.
    const __m256d pivot = _mm256_set1_pd(ai[i]);
    for (std::size_t v = 0; v < kVectors; ++v)
      _mm256_storeu_pd(bi + 4 * v, _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(sum[v], pivot))));
  }
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t l = 0; l < kLanes && j0 + l < m; ++l) inverse[i][j0 + l] = static_cast<float>(b[i * kLanes + l]);
  }
}

}  // namespace

void invertMatrixAvx2(const FloatMatrix& a, FloatMatrix& inverse, const std::vector<std::size_t>& permutation,
                      std::size_t m) {
  // The factors are widened once into a contiguous array, so the inner loops need no conversion
  // from float.
  std::vector<double> ad(m * m), b(m * kLanes);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t k = 0; k < m; ++k) ad[i * m + k] = a[i][k];
  }
  for (std::size_t j0 = 0; j0 < m; j0 += kLanes) invertColumnsAvx2(ad.data(), m, permutation, j0, inverse, b.data());
}

namespace {

// The double-precision half of kernelLog on four lanes.
__attribute__((target("avx2"))) inline __m256d logTail4(__m256d f, __m256d dk) {
  // Products and sums stay separate operations, in the grouping of kernelLog: a fused multiply-add
  // rounds once instead of twice and could change the last bit.
  const __m256d t = _mm256_div_pd(f, _mm256_add_pd(_mm256_set1_pd(2.0), f));
  const __m256d z = _mm256_mul_pd(t, t);
  const __m256d w = _mm256_mul_pd(z, z);
  const __m256d t1 = _mm256_mul_pd(
      w, _mm256_add_pd(_mm256_set1_pd(kLg2),
                       _mm256_mul_pd(w, _mm256_add_pd(_mm256_set1_pd(kLg4), _mm256_mul_pd(w, _mm256_set1_pd(kLg6))))));
  const __m256d t2 = _mm256_mul_pd(
      z, _mm256_add_pd(
             _mm256_set1_pd(kLg1),
             _mm256_mul_pd(w, _mm256_add_pd(_mm256_set1_pd(kLg3),
                                            _mm256_mul_pd(w, _mm256_add_pd(_mm256_set1_pd(kLg5),
                                                                           _mm256_mul_pd(w, _mm256_set1_pd(kLg7))))))));
  const __m256d R = _mm256_add_pd(t2, t1);
  const __m256d hfsq = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.5), f), f);
  const __m256d dkHi = _mm256_mul_pd(dk, _mm256_set1_pd(kLn2Hi));
  const __m256d dkLo = _mm256_mul_pd(dk, _mm256_set1_pd(kLn2Lo));
  return _mm256_sub_pd(
      dkHi, _mm256_sub_pd(_mm256_sub_pd(hfsq, _mm256_add_pd(_mm256_mul_pd(t, _mm256_add_pd(hfsq, R)), dkLo)), f));
}

// U of eight distances, as tpsKernelValue: the split of s on eight float
// lanes, the rest on two halves of four doubles.
__attribute__((target("avx2"))) inline __m256 kernel8(__m256 r) {
  __m256 s = _mm256_mul_ps(r, r);
  // The ordered comparison is false for NaN, so a NaN distance stays NaN instead of turning into
  // 1.
  s = _mm256_blendv_ps(s, _mm256_set1_ps(1.0f), _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_EQ_OQ));
  const __m256i smallest = _mm256_set1_epi32(static_cast<int>(kSmallest));
  // Unsigned s < smallest normal, for the non-negative s here: a signed compare does.
  const __m256i tiny = _mm256_cmpgt_epi32(smallest, _mm256_castps_si256(s));
  const __m256 scaled = _mm256_blendv_ps(s, _mm256_mul_ps(s, _mm256_set1_ps(kTwo24)), _mm256_castsi256_ps(tiny));
  const __m256i bits = _mm256_castps_si256(scaled);
  const __m256i mant = _mm256_and_si256(bits, _mm256_set1_epi32(static_cast<int>(kMantissa)));
  const __m256i half =
      _mm256_and_si256(_mm256_add_epi32(mant, _mm256_set1_epi32(static_cast<int>(kAboveSqrt2))), smallest);
  // tiny is all ones or all zeros in each lane, so the mask yields 24 or 0 and takes back the 2^24
  // scaling without a branch.
  const __m256i k =
      _mm256_sub_epi32(_mm256_add_epi32(_mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127)),
                                        _mm256_srli_epi32(half, 23)),
                       _mm256_and_si256(tiny, _mm256_set1_epi32(24)));
  const __m256 xn =
      _mm256_castsi256_ps(_mm256_or_si256(mant, _mm256_xor_si256(_mm256_set1_epi32(static_cast<int>(kOneBits)), half)));
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d flo = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(xn)), one);
  const __m256d fhi = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(xn, 1)), one);
  const __m256d klo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(k));
  const __m256d khi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(k, 1));
  // The factor is the original s, not scaled, since only the logarithm's argument was moved into
  // the normal range.
  const __m256d slo = _mm256_cvtps_pd(_mm256_castps256_ps128(s));
  const __m256d shi = _mm256_cvtps_pd(_mm256_extractf128_ps(s, 1));
  const __m128 ulo = _mm256_cvtpd_ps(_mm256_mul_pd(slo, logTail4(flo, klo)));
  const __m128 uhi = _mm256_cvtpd_ps(_mm256_mul_pd(shi, logTail4(fhi, khi)));
  return _mm256_insertf128_ps(_mm256_castps128_ps256(ulo), uhi, 1);
}

// kGroups x 8 output rows at once (lanes = rows), each lane doing what pixel()
// does. More groups per step give the core more independent work; on the
// machines measured one group was as fast as two or four (the loop is bound
// by the square root, division and polynomial throughput, not by latency).
constexpr std::size_t kGroups = 1;

}  // namespace

// The Evaluator must already be prepared for the same x: dx2 is read here as the squared x
// distance to each control point, and evaluateColumn calls startColumn first.
__attribute__((target("avx2"))) void columnAvx2(const Evaluator& e, float x, std::size_t r0, std::size_t count,
                                                float* sx, float* sy) {
  constexpr std::size_t kRows = 8 * kGroups;
  const __m256 xv = _mm256_set1_ps(x);
  for (std::size_t r = 0; r < count; r += kRows) {
    // y = r0 + r + 1 + lane, converted exactly as the plain path converts it.
    alignas(32) float yv[kRows];
    // The row number is formed as an integer and converted once; adding lane offsets to a float
    // base could round differently for rows above 2^24.
    for (std::size_t l = 0; l < kRows; ++l) yv[l] = static_cast<float>(r0 + r + 1 + l);
    __m256d ylo[kGroups], yhi[kGroups];
    __m256 bx[kGroups], by[kGroups];
    for (std::size_t g = 0; g < kGroups; ++g) {
      const __m256 y = _mm256_load_ps(yv + 8 * g);
      ylo[g] = _mm256_cvtps_pd(_mm256_castps256_ps128(y));
      yhi[g] = _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1));
      bx[g] = _mm256_setzero_ps();
      by[g] = _mm256_setzero_ps();
    }
    for (std::size_t k = 0; k < e.n; ++k) {
      const __m256d pyk = _mm256_set1_pd(e.py[k]);
      const __m256d dxk = _mm256_set1_pd(e.dx2[k]);
      const __m256 wxk = _mm256_set1_ps(e.wx[k]), wyk = _mm256_set1_ps(e.wy[k]);
      for (std::size_t g = 0; g < kGroups; ++g) {
        const __m256d dlo = _mm256_sub_pd(ylo[g], pyk);
        const __m256d dhi = _mm256_sub_pd(yhi[g], pyk);
        // The distance is computed in double and rounded to float before the kernel, as
        // distanceMatrix and tpsKernel do in sequence.
        const __m128 rlo = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(dxk, _mm256_mul_pd(dlo, dlo))));
        const __m128 rhi = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(dxk, _mm256_mul_pd(dhi, dhi))));
        const __m256 u = kernel8(_mm256_insertf128_ps(_mm256_castps128_ps256(rlo), rhi, 1));
        // The control points are added in ascending k, in float, with one running sum per row,
        // which is the summation order of multiplyMatrices.
        bx[g] = _mm256_add_ps(bx[g], _mm256_mul_ps(u, wxk));
        by[g] = _mm256_add_ps(by[g], _mm256_mul_ps(u, wyk));
      }
    }
    alignas(32) float ox[kRows], oy[kRows];
    for (std::size_t g = 0; g < kGroups; ++g) {
      const __m256 y = _mm256_load_ps(yv + 8 * g);
      // Starting from zero and multiplying by 1.0f look redundant but repeat multiplyMatrices on
      // the row (1, x, y), term by term.
      __m256 ax = _mm256_setzero_ps(), ay = _mm256_setzero_ps();
      ax = _mm256_add_ps(ax, _mm256_mul_ps(_mm256_set1_ps(1.0f), _mm256_set1_ps(e.a[0][0])));
      ay = _mm256_add_ps(ay, _mm256_mul_ps(_mm256_set1_ps(1.0f), _mm256_set1_ps(e.a[0][1])));
      ax = _mm256_add_ps(ax, _mm256_mul_ps(xv, _mm256_set1_ps(e.a[1][0])));
      ay = _mm256_add_ps(ay, _mm256_mul_ps(xv, _mm256_set1_ps(e.a[1][1])));
      ax = _mm256_add_ps(ax, _mm256_mul_ps(y, _mm256_set1_ps(e.a[2][0])));
      ay = _mm256_add_ps(ay, _mm256_mul_ps(y, _mm256_set1_ps(e.a[2][1])));
      // Rounding towards positive infinity is the ceiling; the second flag only keeps the inexact
      // exception from being raised.
      _mm256_store_ps(ox + 8 * g, _mm256_round_ps(_mm256_add_ps(ax, bx[g]), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC));
      _mm256_store_ps(oy + 8 * g, _mm256_round_ps(_mm256_add_ps(ay, by[g]), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC));
    }
    // A full step is always computed, but only the requested rows are copied: with count = 10 the
    // second step fills eight lanes and stores two, so sx and sy are not written past their end.
    const std::size_t lanes = count - r < kRows ? count - r : kRows;
    for (std::size_t l = 0; l < lanes; ++l) {
      sx[r + l] = ox[l];
      sy[r + l] = oy[l];
    }
  }
}

bool haveAvx2() {
  // The processor is queried on the first call only, and later calls reuse the answer.
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

#else

// These do nothing and leave their outputs unwritten; haveAvx2() returning false keeps callers on
// the plain routines.
void invertMatrixAvx2(const FloatMatrix&, FloatMatrix&, const std::vector<std::size_t>&, std::size_t) {}
void columnAvx2(const Evaluator&, float, std::size_t, std::size_t, float*, float*) {}
bool haveAvx2() { return false; }

#endif

}  // namespace winnow::splinebend::detail
