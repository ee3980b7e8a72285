// SPDX-License-Identifier: BSD-3-Clause
#include "tps_core.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "winnow/core.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define WINNOW_TPS_X86 1
#endif

namespace winnow::tps {

// ---- matrices -------------------------------------------------------------------

double physical_memory() {
  double bytes = std::numeric_limits<double>::infinity();
#if defined(_WIN32)
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) bytes = static_cast<double>(status.ullTotalPhys);
#else
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) bytes = static_cast<double>(pages) * static_cast<double>(size);
#endif
  // A 32-bit process cannot address more than its address space either.
  const double addressable = static_cast<double>(std::numeric_limits<std::size_t>::max());
  return bytes < addressable ? bytes : addressable;
}

FloatMatrix alloc_matrix(std::size_t rows, std::size_t cols, const Console& console) {
  FloatMatrix M;
  // Beyond the physical memory an allocation may be granted and then kill
  // the process when touched: refuse it here.
  const bool fits = cols == 0 || (rows <= std::numeric_limits<std::size_t>::max() / sizeof(float) / cols &&
                                  static_cast<double>(rows) * static_cast<double>(cols) * sizeof(float) <= physical_memory());
  if (fits) {
    const std::size_t count = rows * cols;
    M.block.reset(new (std::nothrow) float[count ? count : 1]);
    M.row.reset(new (std::nothrow) float*[rows ? rows : 1]);
  }
  if (!M.block || !M.row) {
    console("error: could not make matrix\n");
    fail("outOfMemory", "could not make matrix\n");
  }
  M.rows = rows;
  M.cols = cols;
  for (std::size_t i = 0; i < rows; ++i) M.row[i] = M.block.get() + i * cols;
  return M;
}

void distance_matrix(const float* a, const float* b, std::size_t na, std::size_t nb, float* out) {
  for (std::size_t i = 0; i < na; ++i) {
    for (std::size_t j = 0; j < nb; ++j) {
      const double dx = static_cast<double>(a[2 * i]) - static_cast<double>(b[2 * j]);
      const double dy = static_cast<double>(a[2 * i + 1]) - static_cast<double>(b[2 * j + 1]);
      out[i * nb + j] = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    }
  }
}

// ---- the kernel -------------------------------------------------------------------
//
// ln s = k ln 2 + ln(1 + f) with s = 2^k (1 + f), 1 + f in [sqrt(2)/2, sqrt(2)),
// and ln(1 + f) = 2 atanh(f / (2 + f)) by a polynomial in (f / (2 + f))^2
// (the classic construction; largest error 0.73 ulp measured over 2e7 random
// floats, and the kernel's float results all correctly rounded). The split of s into k and
// 1 + f is exact on the float's bits; the rest runs in double. The vectorised
// copy below performs exactly the same operations.

namespace {

constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kLg1 = 6.666666666666735130e-01;
constexpr double kLg2 = 3.999999999940941908e-01;
constexpr double kLg3 = 2.857142874366239149e-01;
constexpr double kLg4 = 2.222219843214978396e-01;
constexpr double kLg5 = 1.818357216161805012e-01;
constexpr double kLg6 = 1.531383769920937332e-01;
constexpr double kLg7 = 1.479819860511658591e-01;
constexpr std::uint32_t kMantissa = 0x007fffff;
constexpr std::uint32_t kOneBits = 0x3f800000;     // 1.0f
constexpr std::uint32_t kAboveSqrt2 = 0x004afb0c;  // mantissa + this carries into bit 23 above sqrt(2)
constexpr std::uint32_t kSmallest = 0x00800000;    // smallest normal float
constexpr float kTwo24 = 16777216.0f;

std::uint32_t bitsOf(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}
float floatOf(std::uint32_t b) {
  float x;
  std::memcpy(&x, &b, 4);
  return x;
}

}  // namespace

double kernel_log(float s) {
  // Subnormal floats are scaled into the normal range first.
  const bool tiny = bitsOf(s) < kSmallest;
  const std::uint32_t bits = bitsOf(tiny ? s * kTwo24 : s);
  const std::uint32_t mant = bits & kMantissa;
  const std::uint32_t half = (mant + kAboveSqrt2) & kSmallest;  // above sqrt(2): take s / 2
  const std::int32_t k = static_cast<std::int32_t>(bits >> 23) - 127 + static_cast<std::int32_t>(half >> 23) -
                         (tiny ? 24 : 0);
  const double f = static_cast<double>(floatOf(mant | (kOneBits ^ half))) - 1.0;
  const double dk = k;
  const double t = f / (2.0 + f);
  const double z = t * t;
  const double w = z * z;
  const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
  const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  const double R = t2 + t1;
  const double hfsq = 0.5 * f * f;
  return dk * kLn2Hi - ((hfsq - (t * (hfsq + R) + dk * kLn2Lo)) - f);
}

float tps_kernel_value(float r) {
  float s = r * r;
  if (s == 0.0f) s = 1.0f;
  // For s = infinity kernel_log gives 128 ln 2, and the product is infinite
  // as it should be.
  return static_cast<float>(static_cast<double>(s) * kernel_log(s));
}

void tps_kernel(const float* in, std::size_t rows, std::size_t cols, float* out) {
  for (std::size_t e = 0; e < rows * cols; ++e) out[e] = tps_kernel_value(in[e]);
}

// ---- LU decomposition, substitution, inverse, product ------------------------------

LuResult lu_decompose(FloatMatrix& a, std::size_t m, std::vector<std::size_t>& permutation, float& sign) {
  permutation.assign(m, 0);
  std::vector<float> scale(m);
  sign = 1.0f;
  for (std::size_t i = 0; i < m; ++i) {
    float big = 0.0f;
    for (std::size_t j = 0; j < m; ++j) {
      const float v = std::fabs(a[i][j]);
      if (v > big) big = v;
    }
    if (big == 0.0f) {
      sign = 0.0f;
      return LuResult::singular;
    }
    scale[i] = 1.0f / big;
  }
  // Column j is gathered into col so that every dot product below runs over
  // contiguous memory; its elements are written back as they are finished.
  std::vector<float> col(m);
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i < m; ++i) col[i] = a[i][j];
    // Rows above the diagonal: row i needs the finished col[i - 1], so four
    // rows run their common terms (k below the first of them) side by side
    // and then finish one after the other; every sum keeps its order.
    std::size_t i = 0;
    for (; i + 4 <= j; i += 4) {
      double sum[4] = {col[i], col[i + 1], col[i + 2], col[i + 3]};
      const float* ar[4] = {a[i], a[i + 1], a[i + 2], a[i + 3]};
      for (std::size_t k = 0; k < i; ++k) {
        const double ck = col[k];
        for (int r = 0; r < 4; ++r) sum[r] -= static_cast<double>(ar[r][k]) * ck;
      }
      for (int r = 0; r < 4; ++r) {
        for (std::size_t k = i; k < i + static_cast<std::size_t>(r); ++k)
          sum[r] -= static_cast<double>(ar[r][k]) * static_cast<double>(col[k]);
        col[i + static_cast<std::size_t>(r)] = static_cast<float>(sum[r]);
      }
    }
    for (; i < j; ++i) {
      const float* ai = a[i];
      double sum = col[i];
      for (std::size_t k = 0; k < i; ++k) sum -= static_cast<double>(ai[k]) * static_cast<double>(col[k]);
      col[i] = static_cast<float>(sum);
    }
    // Rows from the diagonal down share all their terms (k below j): four at once.
    for (i = j; i + 4 <= m; i += 4) {
      double sum[4] = {col[i], col[i + 1], col[i + 2], col[i + 3]};
      const float* ar[4] = {a[i], a[i + 1], a[i + 2], a[i + 3]};
      for (std::size_t k = 0; k < j; ++k) {
        const double ck = col[k];
        for (int r = 0; r < 4; ++r) sum[r] -= static_cast<double>(ar[r][k]) * ck;
      }
      for (int r = 0; r < 4; ++r) col[i + static_cast<std::size_t>(r)] = static_cast<float>(sum[r]);
    }
    for (; i < m; ++i) {
      const float* ai = a[i];
      double sum = col[i];
      for (std::size_t k = 0; k < j; ++k) sum -= static_cast<double>(ai[k]) * static_cast<double>(col[k]);
      col[i] = static_cast<float>(sum);
    }
    float big = 0.0f;
    std::size_t imax = m;  // unset
    for (i = j; i < m; ++i) {
      const float v = scale[i] * std::fabs(col[i]);
      if (v >= big) {
        big = v;
        imax = i;
      }
    }
    for (std::size_t i = 0; i < m; ++i) a[i][j] = col[i];
    if (imax == m) return LuResult::noPivot;
    if (imax != j) {
      for (std::size_t k = 0; k < m; ++k) std::swap(a[imax][k], a[j][k]);
      sign = -sign;
      scale[imax] = scale[j];
    }
    permutation[j] = imax;
    if (a[j][j] == 0.0f) a[j][j] = TINY_PIVOT;
    if (j + 1 < m) {
      const float inv = 1.0f / a[j][j];
      for (std::size_t i = j + 1; i < m; ++i) a[i][j] *= inv;
    }
  }
  return LuResult::factored;
}

void lu_back_substitute(const FloatMatrix& a, std::size_t m, const std::vector<std::size_t>& permutation, float* b) {
  std::size_t ii = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t p = permutation[i];
    double sum = b[p];
    b[p] = b[i];
    if (ii != 0) {
      for (std::size_t k = ii - 1; k < i; ++k) sum -= static_cast<double>(a[i][k]) * static_cast<double>(b[k]);
    } else if (sum != 0.0) {
      ii = i + 1;
    }
    b[i] = static_cast<float>(sum);
  }
  for (std::size_t i = m; i-- > 0;) {
    double sum = b[i];
    for (std::size_t k = i + 1; k < m; ++k) sum -= static_cast<double>(a[i][k]) * static_cast<double>(b[k]);
    b[i] = static_cast<float>(sum / static_cast<double>(a[i][i]));
  }
}

namespace {

#if defined(WINNOW_TPS_X86)
// lu_back_substitute on kLanes right-hand sides at once, lane l holding
// column j0 + l of the identity, in AVX2 registers of four doubles: each
// lane performs exactly the operations of lu_back_substitute on its column,
// in the same order (the lanes only share the loops), so the inverse is bit
// for bit the one-column result. ad: the factors in double (exact copies of
// the floats), m x m; b: m x kLanes work space.
constexpr std::size_t kLanes = 16;

__attribute__((target("avx2"))) void invertColumnsAvx2(const double* ad, std::size_t m,
                                                        const std::vector<std::size_t>& permutation, std::size_t j0,
                                                        FloatMatrix& inverse, double* b) {
  constexpr std::size_t kVectors = kLanes / 4;
  const __m256d unset = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  __m256d start[kVectors];
  for (std::size_t v = 0; v < kVectors; ++v) start[v] = unset;
  for (std::size_t e = 0; e < m * kLanes; ++e) b[e] = 0.0;
  for (std::size_t l = 0; l < kLanes && j0 + l < m; ++l) b[(j0 + l) * kLanes + l] = 1.0;
  for (std::size_t i = 0; i < m; ++i) {
    double* bi = b + i * kLanes;
    double* bp = b + permutation[i] * kLanes;
    __m256d sum[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v) sum[v] = _mm256_loadu_pd(bp + 4 * v);
    for (std::size_t v = 0; v < kVectors; ++v) _mm256_storeu_pd(bp + 4 * v, _mm256_loadu_pd(bi + 4 * v));
    __m256d firstV = start[0];
    for (std::size_t v = 1; v < kVectors; ++v) firstV = _mm256_min_pd(firstV, start[v]);
    alignas(32) double firstLanes[4];
    _mm256_store_pd(firstLanes, firstV);
    double first = firstLanes[0];
    for (int l = 1; l < 4; ++l) first = firstLanes[l] < first ? firstLanes[l] : first;
    if (first != std::numeric_limits<double>::infinity()) {
      const double* ai = ad + i * m;
      for (std::size_t k = static_cast<std::size_t>(first); k < i; ++k) {
        const __m256d aik = _mm256_set1_pd(ai[k]), kd = _mm256_set1_pd(static_cast<double>(k));
        const double* bk = b + k * kLanes;
        for (std::size_t v = 0; v < kVectors; ++v) {
          const __m256d t = _mm256_sub_pd(sum[v], _mm256_mul_pd(aik, _mm256_loadu_pd(bk + 4 * v)));
          sum[v] = _mm256_blendv_pd(sum[v], t, _mm256_cmp_pd(kd, start[v], _CMP_GE_OQ));
        }
      }
    }
    for (std::size_t v = 0; v < kVectors; ++v) {
      const __m256d metNow = _mm256_and_pd(_mm256_cmp_pd(start[v], unset, _CMP_EQ_OQ),
                                           _mm256_cmp_pd(sum[v], _mm256_setzero_pd(), _CMP_NEQ_UQ));
      start[v] = _mm256_blendv_pd(start[v], _mm256_set1_pd(static_cast<double>(i)), metNow);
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
      for (std::size_t v = 0; v < kVectors; ++v) sum[v] = _mm256_sub_pd(sum[v], _mm256_mul_pd(aik, _mm256_loadu_pd(bk + 4 * v)));
    }
    const __m256d pivot = _mm256_set1_pd(ai[i]);
    for (std::size_t v = 0; v < kVectors; ++v)
      _mm256_storeu_pd(bi + 4 * v, _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(sum[v], pivot))));
  }
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t l = 0; l < kLanes && j0 + l < m; ++l) inverse[i][j0 + l] = static_cast<float>(b[i * kLanes + l]);
  }
}
#endif

bool haveAvx2();

}  // namespace

void invert_matrix(const FloatMatrix& a, FloatMatrix& inverse, const std::vector<std::size_t>& permutation,
                   std::size_t m, float* column) {
#if defined(WINNOW_TPS_X86)
  if (haveAvx2()) {
    std::vector<double> ad(m * m), b(m * kLanes);
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t k = 0; k < m; ++k) ad[i * m + k] = a[i][k];
    }
    for (std::size_t j0 = 0; j0 < m; j0 += kLanes) invertColumnsAvx2(ad.data(), m, permutation, j0, inverse, b.data());
    return;
  }
#endif
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i < m; ++i) column[i] = 0.0f;
    column[j] = 1.0f;
    lu_back_substitute(a, m, permutation, column);
    for (std::size_t i = 0; i < m; ++i) inverse[i][j] = column[i];
  }
}

void multiply_matrices(const FloatMatrix& A, const FloatMatrix& B, FloatMatrix& C, std::size_t r, std::size_t m,
                       std::size_t q) {
  for (std::size_t i = 0; i < r; ++i) {
    for (std::size_t j = 0; j < q; ++j) {
      float c = 0.0f;
      for (std::size_t k = 0; k < m; ++k) c = c + A[i][k] * B[k][j];
      C[i][j] = c;
    }
  }
}

// ---- the fit --------------------------------------------------------------------

namespace {

// The system of the fit built and solved in single precision: W and A from
// the explicit inverse times the right-hand side.
void solveSystem(const float* P, const float* Q, std::size_t n, FloatMatrix& W, FloatMatrix& A, float lambda,
                 const Console& console) {
  const std::size_t m = n + 3;
  // The kernel block, the system, its inverse and the double copy of the
  // factors live at the same time: all of them must fit.
  const double md = static_cast<double>(m);
  if ((static_cast<double>(n) * static_cast<double>(n) + 4.0 * md * md) * sizeof(float) > physical_memory()) {
    console("error: could not make matrix\n");
    fail("outOfMemory", "could not make matrix\n");
  }
  FloatMatrix K = alloc_matrix(n, n, console);
  distance_matrix(P, P, n, n, K.block.get());
  tps_kernel(K.block.get(), n, n, K.block.get());
  for (std::size_t e = 0; e < n * n; ++e) K.block[e] *= lambda;

  FloatMatrix L = alloc_matrix(m, m, console);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) L[i][j] = K[i][j];
  }
  for (std::size_t j = 0; j < n; ++j) {
    const float affine[3] = {1.0f, P[2 * j], P[2 * j + 1]};
    for (std::size_t t = 0; t < 3; ++t) L[j][n + t] = L[n + t][j] = affine[t];
  }
  for (std::size_t t = 0; t < 3; ++t) {
    for (std::size_t u = 0; u < 3; ++u) L[n + t][n + u] = 0.0f;
  }
  K = FloatMatrix();

  FloatMatrix Y = alloc_matrix(m, 2, console);
  for (std::size_t i = 0; i < n; ++i) {
    Y[i][0] = Q[2 * i];
    Y[i][1] = Q[2 * i + 1];
  }
  for (std::size_t i = n; i < m; ++i) Y[i][0] = Y[i][1] = 0.0f;

  std::vector<std::size_t> permutation;
  float sign = 0.0f;
  switch (lu_decompose(L, m, permutation, sign)) {
    case LuResult::factored:
      break;
    case LuResult::singular:
      fail("singularSystem", "Spline system is singular: every output vertex has x = 0, or every one has y = 0 "
           "(or there is no vertex pair)\n");
    case LuResult::noPivot:
      fail("unsolvableSystem", "Spline system cannot be solved: no pivot is a number "
           "(the vertex coordinates are too large for single precision)\n");
  }
  FloatMatrix Linv = alloc_matrix(m, m, console);
  std::vector<float> column(m);
  invert_matrix(L, Linv, permutation, m, column.data());
  L = FloatMatrix();

  FloatMatrix Z = alloc_matrix(m, 2, console);
  multiply_matrices(Linv, Y, Z, m, m, 2);
  for (std::size_t i = 0; i < n; ++i) {
    W[i][0] = Z[i][0];
    W[i][1] = Z[i][1];
  }
  for (std::size_t t = 0; t < 3; ++t) {
    A[t][0] = Z[n + t][0];
    A[t][1] = Z[n + t][1];
  }
}

// How far the single-precision solution misses the system it solves, in
// pixels: at each control point the fitted equation (kernel block scaled by
// lambda, as in the fit), and the three side conditions (the weights sum to
// zero, also weighted by x and by y), which the evaluation turns into a
// bending of about their size times the kernel at the field's extent.
double solutionMiss(const float* P, const float* Q, std::size_t n, const FloatMatrix& W, const FloatMatrix& A,
                    float lambda, double extent) {
  double miss = 0;
  auto take = [&miss](double v) { miss = std::isnan(v) ? HUGE_VAL : std::max(miss, v); };
  for (std::size_t i = 0; i < n; ++i) {
    double f[2] = {A[0][0], A[0][1]};
    for (int c = 0; c < 2; ++c) f[c] += static_cast<double>(P[2 * i]) * A[1][c] + static_cast<double>(P[2 * i + 1]) * A[2][c];
    for (std::size_t j = 0; j < n; ++j) {
      float r;
      distance_matrix(P + 2 * i, P + 2 * j, 1, 1, &r);
      const double k = tps_kernel_value(r) * lambda;
      f[0] += k * W[j][0];
      f[1] += k * W[j][1];
    }
    take(std::fabs(f[0] - Q[2 * i]));
    take(std::fabs(f[1] - Q[2 * i + 1]));
  }
  const double reach = tps_kernel_value(static_cast<float>(extent * std::sqrt(2.0)));
  for (int c = 0; c < 2; ++c) {
    double sum = 0, sumX = 0, sumY = 0;
    for (std::size_t j = 0; j < n; ++j) {
      sum += W[j][c];
      sumX += static_cast<double>(W[j][c]) * P[2 * j];
      sumY += static_cast<double>(W[j][c]) * P[2 * j + 1];
    }
    take(std::fabs(sum) * reach);
    take((std::fabs(sumX) + std::fabs(sumY)) * reach / extent);
  }
  return miss;
}

// The largest spread of the control points in x or y (output or input), at least 1.
double pointExtent(const float* P, const float* Q, std::size_t n) {
  double extent = 1;
  for (const float* pts : {P, Q}) {
    for (int c = 0; c < 2; ++c) {
      double lo = HUGE_VAL, hi = -HUGE_VAL;
      for (std::size_t i = 0; i < n; ++i) {
        lo = std::min(lo, static_cast<double>(pts[2 * i + c]));
        hi = std::max(hi, static_cast<double>(pts[2 * i + c]));
      }
      if (n > 0) extent = std::max(extent, hi - lo);
    }
  }
  return extent;
}

// The first of each group of equal pairs (P_i, Q_i), in index order: a pair
// given twice is the same condition twice, which leaves the system singular
// while the spline through the pair given once is the same map.
std::vector<std::size_t> distinctPairs(const float* P, const float* Q, std::size_t n) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  for (std::size_t e = 0; e < 2 * n; ++e) {
    if (std::isnan(P[e]) || std::isnan(Q[e])) return order;  // no order to group by
  }
  auto key = [&](std::size_t i) { return std::array<float, 4>{P[2 * i], P[2 * i + 1], Q[2 * i], Q[2 * i + 1]}; };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto ka = key(a), kb = key(b);
    return ka != kb ? ka < kb : a < b;
  });
  std::vector<std::size_t> first;
  for (std::size_t k = 0; k < n; ++k) {
    if (k == 0 || key(order[k]) != key(order[k - 1])) first.push_back(order[k]);
  }
  std::sort(first.begin(), first.end());
  return first;
}

}  // namespace

void pts2TPS_param(const float* P, const float* Q, std::size_t n, FloatMatrix& W, FloatMatrix& A, float lambda,
                   const Console& console) {
  console("function : pts2TPS_param\n");
  // Every Q equal to its P: the system's exact solution is no bending and
  // the identity map, whatever lambda; single-precision rounding of the
  // solve would put the positions a few ulps off the pixel centres, and
  // the ceiling of the sampling would then take the next pixel. (Vertices
  // all with x = 0, or all with y = 0, stay the singular system below.)
  bool identity = true, someX = false, someY = false;
  for (std::size_t i = 0; i < n; ++i) {
    identity = identity && P[2 * i] == Q[2 * i] && P[2 * i + 1] == Q[2 * i + 1];
    someX = someX || P[2 * i] != 0.0f;
    someY = someY || P[2 * i + 1] != 0.0f;
  }
  if (identity && someX && someY) {
    for (std::size_t i = 0; i < n; ++i) W[i][0] = W[i][1] = 0.0f;
    const float eye[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int t = 0; t < 3; ++t) A[t][0] = eye[t][0], A[t][1] = eye[t][1];
    return;
  }

  const std::vector<std::size_t> keep = distinctPairs(P, Q, n);
  if (keep.size() == n) {
    solveSystem(P, Q, n, W, A, lambda, console);
  } else {
    // Fit the distinct pairs; the repeats get no weight.
    const std::size_t u = keep.size();
    std::vector<float> Pu(2 * u), Qu(2 * u);
    for (std::size_t k = 0; k < u; ++k) {
      for (int c = 0; c < 2; ++c) Pu[2 * k + c] = P[2 * keep[k] + c], Qu[2 * k + c] = Q[2 * keep[k] + c];
    }
    FloatMatrix Wu = alloc_matrix(u, 2, console);
    solveSystem(Pu.data(), Qu.data(), u, Wu, A, lambda, console);
    for (std::size_t i = 0; i < n; ++i) W[i][0] = W[i][1] = 0.0f;
    for (std::size_t k = 0; k < u; ++k) W[keep[k]][0] = Wu[k][0], W[keep[k]][1] = Wu[k][1];
  }

  // Single precision loses the solution of an ill-conditioned system (many
  // points close together, a point given twice with two targets, lambda 0
  // with more than three points): then the map it gives has nothing to do
  // with the points, and the call ends instead of returning it.
  const double extent = pointExtent(P, Q, n);
  const double miss = solutionMiss(P, Q, n, W, A, lambda, extent);
  if (!(miss <= extent)) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "Spline system cannot be solved in single precision: the fit misses its own conditions by %.3g "
                  "pixels, more than the %.3g-pixel extent of the points (too many points too close together, a "
                  "point repeated with different targets, or lambda near 0)\n",
                  miss, extent);
    fail("unsolvableSystem", text);
  }
}

OutputSize max_dims(const float* P, std::size_t n, const Console& console) {
  console("Function : max_dims(...)\n");
  float rx = -1.0f, ry = -1.0f;
  for (std::size_t i = 0; i < n; ++i) {
    if (rx < 0.0f || rx < P[2 * i]) rx = P[2 * i];
    if (ry < 0.0f || ry < P[2 * i + 1]) ry = P[2 * i + 1];
  }
  return {std::ceil(static_cast<double>(rx)), std::ceil(static_cast<double>(ry))};
}

// ---- the mapping ------------------------------------------------------------------

namespace {

// The spline laid out for evaluation: control points and weights as flat arrays.
struct Evaluator {
  std::size_t n;
  std::vector<double> px, py;   // control points in double (exact)
  std::vector<float> wx, wy;    // W columns
  float a[3][2];                // A
  std::vector<double> dx2;      // (x - px[k])^2 of the current column

  Evaluator(const float* P, std::size_t count, const SplineParams& s)
      : n(count), px(count), py(count), wx(count), wy(count), dx2(count) {
    for (std::size_t k = 0; k < n; ++k) {
      px[k] = P[2 * k];
      py[k] = P[2 * k + 1];
      wx[k] = s.W[k][0];
      wy[k] = s.W[k][1];
    }
    for (int t = 0; t < 3; ++t) {
      a[t][0] = s.A[t][0];
      a[t][1] = s.A[t][1];
    }
  }

  void startColumn(float x) {
    for (std::size_t k = 0; k < n; ++k) {
      const double dx = static_cast<double>(x) - px[k];
      dx2[k] = dx * dx;
    }
  }

  // One pixel, exactly as the matrix formulation: the affine row (1, x, y)
  // times A, then the kernel row times W, each a single-precision sum in order.
  void pixel(float x, float y, float& sx, float& sy) const {
    float bx = 0.0f, by = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
      const double dy = static_cast<double>(y) - py[k];
      const float r = static_cast<float>(std::sqrt(dx2[k] + dy * dy));
      const float u = tps_kernel_value(r);
      bx = bx + u * wx[k];
      by = by + u * wy[k];
    }
    float ax = 0.0f, ay = 0.0f;
    ax = ax + 1.0f * a[0][0];
    ay = ay + 1.0f * a[0][1];
    ax = ax + x * a[1][0];
    ay = ay + x * a[1][1];
    ax = ax + y * a[2][0];
    ay = ay + y * a[2][1];
    sx = std::ceil(ax + bx);
    sy = std::ceil(ay + by);
  }

  void columnPlain(float x, std::size_t r0, std::size_t count, float* sx, float* sy) const {
    for (std::size_t r = 0; r < count; ++r) pixel(x, static_cast<float>(r0 + r + 1), sx[r], sy[r]);
  }

  void columnAvx2(float x, std::size_t r0, std::size_t count, float* sx, float* sy) const;
};

bool g_allowVectorised = true;

#if defined(WINNOW_TPS_X86)

// The double-precision half of kernel_log on four lanes.
__attribute__((target("avx2"))) inline __m256d logTail4(__m256d f, __m256d dk) {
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

// U of eight distances, as tps_kernel_value: the split of s on eight float
// lanes, the rest on two halves of four doubles.
__attribute__((target("avx2"))) inline __m256 kernel8(__m256 r) {
  __m256 s = _mm256_mul_ps(r, r);
  s = _mm256_blendv_ps(s, _mm256_set1_ps(1.0f), _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_EQ_OQ));
  const __m256i smallest = _mm256_set1_epi32(static_cast<int>(kSmallest));
  // Unsigned s < smallest normal, for the non-negative s here: a signed compare does.
  const __m256i tiny = _mm256_cmpgt_epi32(smallest, _mm256_castps_si256(s));
  const __m256 scaled = _mm256_blendv_ps(s, _mm256_mul_ps(s, _mm256_set1_ps(kTwo24)), _mm256_castsi256_ps(tiny));
  const __m256i bits = _mm256_castps_si256(scaled);
  const __m256i mant = _mm256_and_si256(bits, _mm256_set1_epi32(static_cast<int>(kMantissa)));
  const __m256i half = _mm256_and_si256(_mm256_add_epi32(mant, _mm256_set1_epi32(static_cast<int>(kAboveSqrt2))), smallest);
  const __m256i k = _mm256_sub_epi32(
      _mm256_add_epi32(_mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127)), _mm256_srli_epi32(half, 23)),
      _mm256_and_si256(tiny, _mm256_set1_epi32(24)));
  const __m256 xn = _mm256_castsi256_ps(_mm256_or_si256(mant, _mm256_xor_si256(_mm256_set1_epi32(static_cast<int>(kOneBits)), half)));
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d flo = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(xn)), one);
  const __m256d fhi = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(xn, 1)), one);
  const __m256d klo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(k));
  const __m256d khi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(k, 1));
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

__attribute__((target("avx2"))) void Evaluator::columnAvx2(float x, std::size_t r0, std::size_t count, float* sx,
                                                           float* sy) const {
  constexpr std::size_t kRows = 8 * kGroups;
  const __m256 xv = _mm256_set1_ps(x);
  for (std::size_t r = 0; r < count; r += kRows) {
    // y = r0 + r + 1 + lane, converted exactly as the plain path converts it.
    alignas(32) float yv[kRows];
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
    for (std::size_t k = 0; k < n; ++k) {
      const __m256d pyk = _mm256_set1_pd(py[k]);
      const __m256d dxk = _mm256_set1_pd(dx2[k]);
      const __m256 wxk = _mm256_set1_ps(wx[k]), wyk = _mm256_set1_ps(wy[k]);
      for (std::size_t g = 0; g < kGroups; ++g) {
        const __m256d dlo = _mm256_sub_pd(ylo[g], pyk);
        const __m256d dhi = _mm256_sub_pd(yhi[g], pyk);
        const __m128 rlo = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(dxk, _mm256_mul_pd(dlo, dlo))));
        const __m128 rhi = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(dxk, _mm256_mul_pd(dhi, dhi))));
        const __m256 u = kernel8(_mm256_insertf128_ps(_mm256_castps128_ps256(rlo), rhi, 1));
        bx[g] = _mm256_add_ps(bx[g], _mm256_mul_ps(u, wxk));
        by[g] = _mm256_add_ps(by[g], _mm256_mul_ps(u, wyk));
      }
    }
    alignas(32) float ox[kRows], oy[kRows];
    for (std::size_t g = 0; g < kGroups; ++g) {
      const __m256 y = _mm256_load_ps(yv + 8 * g);
      __m256 ax = _mm256_setzero_ps(), ay = _mm256_setzero_ps();
      ax = _mm256_add_ps(ax, _mm256_mul_ps(_mm256_set1_ps(1.0f), _mm256_set1_ps(a[0][0])));
      ay = _mm256_add_ps(ay, _mm256_mul_ps(_mm256_set1_ps(1.0f), _mm256_set1_ps(a[0][1])));
      ax = _mm256_add_ps(ax, _mm256_mul_ps(xv, _mm256_set1_ps(a[1][0])));
      ay = _mm256_add_ps(ay, _mm256_mul_ps(xv, _mm256_set1_ps(a[1][1])));
      ax = _mm256_add_ps(ax, _mm256_mul_ps(y, _mm256_set1_ps(a[2][0])));
      ay = _mm256_add_ps(ay, _mm256_mul_ps(y, _mm256_set1_ps(a[2][1])));
      _mm256_store_ps(ox + 8 * g, _mm256_round_ps(_mm256_add_ps(ax, bx[g]), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC));
      _mm256_store_ps(oy + 8 * g, _mm256_round_ps(_mm256_add_ps(ay, by[g]), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC));
    }
    const std::size_t lanes = count - r < kRows ? count - r : kRows;
    for (std::size_t l = 0; l < lanes; ++l) {
      sx[r + l] = ox[l];
      sy[r + l] = oy[l];
    }
  }
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

#else

void Evaluator::columnAvx2(float x, std::size_t r0, std::size_t count, float* sx, float* sy) const {
  columnPlain(x, r0, count, sx, sy);
}
bool haveAvx2() { return false; }

#endif

void evaluateColumn(Evaluator& e, std::size_t i, std::size_t r0, std::size_t count, float* sx, float* sy) {
  const float x = static_cast<float>(i + 1);
  e.startColumn(x);
  if (vectorised()) {
    e.columnAvx2(x, r0, count, sx, sy);
  } else {
    e.columnPlain(x, r0, count, sx, sy);
  }
}

}  // namespace

bool vectorised() { return g_allowVectorised && haveAvx2(); }
void allow_vectorised(bool allow) { g_allowVectorised = allow; }

void map_column(const float* P, std::size_t n, const SplineParams& params, std::size_t i, std::size_t r0,
                std::size_t count, float* sx, float* sy) {
  Evaluator e(P, n, params);
  evaluateColumn(e, i, r0, count, sx, sy);
}

void sample_column(const PlaneImage& in, float* const out[3], std::size_t rowsOut, std::size_t i, std::size_t r0,
                   std::size_t count, const float* sx, const float* sy) {
  const float cols = static_cast<float>(in.cols), rows = static_cast<float>(in.rows);
  for (std::size_t r = 0; r < count; ++r) {
    // sx and sy are whole numbers (or NaN, or infinite): 0 < sx < cols
    // is the test on their truncations, and NaN fails it.
    if (!(sx[r] > 0.0f && sx[r] < cols && sy[r] > 0.0f && sy[r] < rows)) continue;
    const std::size_t cx = static_cast<std::size_t>(sx[r]), ry = static_cast<std::size_t>(sy[r]);
    const std::size_t src = (ry - 1) + in.rows * (cx - 1);
    const std::size_t dst = (r0 + r) + rowsOut * i;
    for (int k = 0; k < 3; ++k) out[k][dst] = in.planes[k][src];
  }
}

void warp_image(const PlaneImage& in, const float* P, std::size_t n, const SplineParams& params, float* const out[3],
                std::size_t rowsOut, std::size_t colsOut) {
  constexpr std::size_t kRowsPerPass = 512;
  Evaluator e(P, n, params);
  std::vector<float> sx(kRowsPerPass), sy(kRowsPerPass);
  for (std::size_t i = 0; i < colsOut; ++i) {
    for (std::size_t r0 = 0; r0 < rowsOut; r0 += kRowsPerPass) {
      const std::size_t count = rowsOut - r0 < kRowsPerPass ? rowsOut - r0 : kRowsPerPass;
      evaluateColumn(e, i, r0, count, sx.data(), sy.data());
      sample_column(in, out, rowsOut, i, r0, count, sx.data(), sy.data());
    }
  }
}

}  // namespace winnow::tps
