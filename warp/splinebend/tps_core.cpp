#include "tps_core.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "winnow/core.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define WINNOW_TPS_X86 1
#endif

namespace winnow::tps {

// ---- matrices -------------------------------------------------------------------

FloatMatrix alloc_matrix(std::size_t rows, std::size_t cols, const Console& console) {
  FloatMatrix M;
  const bool fits = cols == 0 || rows <= std::numeric_limits<std::size_t>::max() / sizeof(float) / cols;
  if (fits) {
    const std::size_t count = rows * cols;
    M.block.reset(new (std::nothrow) float[count ? count : 1]);
    M.row.reset(new (std::nothrow) float*[rows ? rows : 1]);
  }
  if (!M.block || !M.row) {
    console("error: could not make matrix\n");
    fail("could not make matrix\n");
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
// ln x = k ln 2 + ln(1 + f) with x = 2^k (1 + f), 1 + f in [sqrt(2)/2, sqrt(2)),
// and ln(1 + f) = 2 atanh(f / (2 + f)) by a polynomial in (f / (2 + f))^2
// (the classic construction, error below 1 ulp). The vectorised copy below
// performs exactly the same operations.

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
// k + kIntBias as bits of a double is the double kIntBias + k, for small |k|.
constexpr std::uint64_t kIntBiasBits = 0x4338000000000000ULL;
constexpr double kIntBias = 6755399441055744.0;  // 2^52 + 2^51

std::uint64_t bitsOf(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, 8);
  return b;
}
double doubleOf(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, 8);
  return x;
}

}  // namespace

double kernel_log(double s) {
  if (s == std::numeric_limits<double>::infinity()) return s;
  const std::uint64_t bits = bitsOf(s);
  const std::uint64_t hx = bits >> 32;
  const std::uint64_t hm = hx & 0x000fffff;
  const std::uint64_t half = (hm + 0x95f64) & 0x100000;  // mantissa above sqrt(2): take x / 2
  const std::uint64_t k = (hx >> 20) - 1023 + (half >> 20);
  const double xn = doubleOf(((hm | (half ^ 0x3ff00000)) << 32) | (bits & 0xffffffffULL));
  const double f = xn - 1.0;
  const double dk = doubleOf(kIntBiasBits + k) - kIntBias;
  const double t = f / (2.0 + f);
  const double z = t * t;
  const double w = z * z;
  const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
  const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  const double R = t2 + t1;
  const double hfsq = 0.5 * f * f;
  const double nearEdge = dk * kLn2Hi - ((hfsq - (t * (hfsq + R) + dk * kLn2Lo)) - f);
  const double inner = dk * kLn2Hi - ((t * (f - R) - dk * kLn2Lo) - f);
  return (hm > 0x6147a && hm < 0x6b851) ? nearEdge : inner;
}

float tps_kernel_value(float r) {
  float s = r * r;
  if (s == 0.0f) s = 1.0f;
  const double sd = s;
  return static_cast<float>(sd * kernel_log(sd));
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
    for (std::size_t i = 0; i < j; ++i) {
      const float* ai = a[i];
      double sum = col[i];
      for (std::size_t k = 0; k < i; ++k) sum -= static_cast<double>(ai[k]) * static_cast<double>(col[k]);
      col[i] = static_cast<float>(sum);
    }
    float big = 0.0f;
    std::size_t imax = m;  // unset
    for (std::size_t i = j; i < m; ++i) {
      const float* ai = a[i];
      double sum = col[i];
      for (std::size_t k = 0; k < j; ++k) sum -= static_cast<double>(ai[k]) * static_cast<double>(col[k]);
      col[i] = static_cast<float>(sum);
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

void invert_matrix(const FloatMatrix& a, FloatMatrix& inverse, const std::vector<std::size_t>& permutation,
                   std::size_t m, float* column) {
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

void pts2TPS_param(const float* P, const float* Q, std::size_t n, FloatMatrix& W, FloatMatrix& A, float lambda,
                   const Console& console) {
  console("function : pts2TPS_param\n");
  const std::size_t m = n + 3;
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
      fail("Spline system is singular: every output vertex has x = 0, or every one has y = 0 "
           "(or there is no vertex pair)\n");
    case LuResult::noPivot:
      fail("Spline system cannot be solved: no pivot is a number "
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

// kernel_log on four doubles: the same operations in the same order.
__attribute__((target("avx2"))) inline __m256d kernelLog4(__m256d s) {
  const __m256i bits = _mm256_castpd_si256(s);
  const __m256i hx = _mm256_srli_epi64(bits, 32);
  const __m256i hm = _mm256_and_si256(hx, _mm256_set1_epi64x(0x000fffff));
  const __m256i half = _mm256_and_si256(_mm256_add_epi64(hm, _mm256_set1_epi64x(0x95f64)),
                                        _mm256_set1_epi64x(0x100000));
  const __m256i k = _mm256_add_epi64(_mm256_sub_epi64(_mm256_srli_epi64(hx, 20), _mm256_set1_epi64x(1023)),
                                     _mm256_srli_epi64(half, 20));
  const __m256i hiNew = _mm256_or_si256(hm, _mm256_xor_si256(half, _mm256_set1_epi64x(0x3ff00000)));
  const __m256i xnBits = _mm256_or_si256(_mm256_slli_epi64(hiNew, 32),
                                         _mm256_and_si256(bits, _mm256_set1_epi64x(0xffffffffLL)));
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d f = _mm256_sub_pd(_mm256_castsi256_pd(xnBits), one);
  const __m256d dk = _mm256_sub_pd(
      _mm256_castsi256_pd(_mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(kIntBiasBits)), k)),
      _mm256_set1_pd(kIntBias));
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
  const __m256d nearEdge = _mm256_sub_pd(
      dkHi, _mm256_sub_pd(_mm256_sub_pd(hfsq, _mm256_add_pd(_mm256_mul_pd(t, _mm256_add_pd(hfsq, R)), dkLo)), f));
  const __m256d inner =
      _mm256_sub_pd(dkHi, _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(t, _mm256_sub_pd(f, R)), dkLo), f));
  const __m256i edge = _mm256_and_si256(_mm256_cmpgt_epi64(hm, _mm256_set1_epi64x(0x6147a)),
                                        _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x6b851), hm));
  const __m256d result = _mm256_blendv_pd(inner, nearEdge, _mm256_castsi256_pd(edge));
  const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  return _mm256_blendv_pd(result, inf, _mm256_cmp_pd(s, inf, _CMP_EQ_OQ));
}

// U of eight distances, as tps_kernel_value.
__attribute__((target("avx2"))) inline __m256 kernel8(__m256 r) {
  __m256 s = _mm256_mul_ps(r, r);
  s = _mm256_blendv_ps(s, _mm256_set1_ps(1.0f), _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_EQ_OQ));
  const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(s));
  const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(s, 1));
  const __m128 ulo = _mm256_cvtpd_ps(_mm256_mul_pd(lo, kernelLog4(lo)));
  const __m128 uhi = _mm256_cvtpd_ps(_mm256_mul_pd(hi, kernelLog4(hi)));
  return _mm256_insertf128_ps(_mm256_castps128_ps256(ulo), uhi, 1);
}

// kGroups x 8 output rows at once (lanes = rows), each lane doing what pixel()
// does. Several independent groups per step keep the long dependency chain of
// one kernel value (square root, division, polynomial) from stalling the core.
constexpr std::size_t kGroups = 2;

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
