// SPDX-License-Identifier: BSD-3-Clause
#include "winnow/splinebend/matrix.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "log_kernel.h"
#include "vector_kernels.h"
#include "winnow/core.h"

namespace winnow::splinebend {

using namespace detail;

// ---- matrices -------------------------------------------------------------------

double physicalMemory() {
  // Infinity stands for an unknown size: if the system query fails, the smaller of the two limits
  // at the end is the address space.
  double bytes = std::numeric_limits<double>::infinity();
#if defined(_WIN32)
  MEMORYSTATUSEX status;
  // GlobalMemoryStatusEx reads dwLength to learn which structure it was given and fails if it is
  // not set beforehand.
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

// The elements lie row after row in one block, and row[i] points to the start of row i, so callers
// can use either M[i][j] or the flat block. The elements are not initialised; a caller must write
// them before reading.
FloatMatrix allocMatrix(std::size_t rows, std::size_t cols, const Console& console) {
  FloatMatrix M;
  // Beyond the physical memory an allocation may be granted and then kill
  // the process when touched: refuse it here.
  const bool fits =
      cols == 0 || (rows <= std::numeric_limits<std::size_t>::max() / sizeof(float) / cols &&
                    static_cast<double>(rows) * static_cast<double>(cols) * sizeof(float) <= physicalMemory());
  // Past this test rows * cols * sizeof(float) cannot wrap, because the limit was divided down
  // instead of the sizes multiplied up. If it fails, both pointers stay null and take the same
  // error path as a refused allocation.
  if (fits) {
    const std::size_t count = rows * cols;
    M.block.reset(new (std::nothrow) float[count ? count : 1]);
    M.row.reset(new (std::nothrow) float*[rows ? rows : 1]);
  }
  if (!M.block || !M.row) {
    console("error: could not make matrix\n");
    // The lines below write through M.row, so they rely on fail not returning.
    fail("outOfMemory", "could not make matrix\n");
  }
  M.rows = rows;
  M.cols = cols;
  for (std::size_t i = 0; i < rows; ++i) M.row[i] = M.block.get() + i * cols;
  return M;
}

// Points are (x, y) pairs and out is row-major, na x nb. Differences, squares and root are taken
// in double and rounded to float once at the end: (0, 0) and (3, 4) give 5.
void distanceMatrix(const float* a, const float* b, std::size_t na, std::size_t nb, float* out) {
  for (std::size_t i = 0; i < na; ++i) {
    for (std::size_t j = 0; j < nb; ++j) {
      const double dx = static_cast<double>(a[2 * i]) - static_cast<double>(b[2 * j]);
      const double dy = static_cast<double>(a[2 * i + 1]) - static_cast<double>(b[2 * j + 1]);
      out[i * nb + j] = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    }
  }
}

// ---- the kernel (its logarithm: log_kernel.h) -------------------------------------

double kernelLog(float s) {
  // Subnormal floats are scaled into the normal range first.
  const bool tiny = bitsOf(s) < kSmallest;
  // The scaling by 2^24 is exact and k takes it back: s = 2^-149 becomes 2^-125 with exponent
  // field 2, and 2 - 127 - 24 = -149.
  const std::uint32_t bits = bitsOf(tiny ? s * kTwo24 : s);
  const std::uint32_t mant = bits & kMantissa;
  const std::uint32_t half = (mant + kAboveSqrt2) & kSmallest;  // above sqrt(2): take s / 2
  const std::int32_t k =
      static_cast<std::int32_t>(bits >> 23) - 127 + static_cast<std::int32_t>(half >> 23) - (tiny ? 24 : 0);
  // For s = 3 the mantissa part is 1.5, above sqrt(2), so half is set: k = 128 - 127 + 1 = 2, the
  // exclusive or turns the exponent of 1.0f into that of 0.5f, and f = 0.75 - 1 = -0.25. Indeed 4
  // * 0.75 = 3.
  const double f = static_cast<double>(floatOf(mant | (kOneBits ^ half))) - 1.0;
  const double dk = k;
  const double t = f / (2.0 + f);
  const double z = t * t;
  const double w = z * z;
  const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
  const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  const double R = t2 + t1;
  const double hfsq = 0.5 * f * f;
  // logTail4 repeats this expression operation by operation; regrouping it in one place only would
  // break the bit equality of the two paths.
  return dk * kLn2Hi - ((hfsq - (t * (hfsq + R) + dk * kLn2Lo)) - f);
}

float tpsKernelValue(float r) {
  float s = r * r;
  // A zero square, from r = 0 or from underflow, becomes 1, whose logarithm is 0, so the kernel
  // value is 0, the limit of s ln s.
  if (s == 0.0f) s = 1.0f;
  // For s = infinity kernelLog gives 128 ln 2, and the product is infinite
  // as it should be.
  return static_cast<float>(static_cast<double>(s) * kernelLog(s));
}

// Each element is read before its own slot is written, so in and out may be the same array.
void tpsKernel(const float* in, std::size_t rows, std::size_t cols, float* out) {
  for (std::size_t e = 0; e < rows * cols; ++e) out[e] = tpsKernelValue(in[e]);
}

// ---- LU decomposition, substitution, inverse, product ------------------------------

LuResult luDecompose(FloatMatrix& a, std::size_t m, std::vector<std::size_t>& permutation, float& sign) {
  permutation.assign(m, 0);
  std::vector<float> scale(m);
  sign = 1.0f;
  for (std::size_t i = 0; i < m; ++i) {
    float big = 0.0f;
    for (std::size_t j = 0; j < m; ++j) {
      const float v = std::fabs(a[i][j]);
      if (v > big) big = v;
    }
    // A row of NaN ends here too, since no comparison with big succeeds. The matrix has not been
    // changed yet.
    if (big == 0.0f) {
      sign = 0.0f;
      return LuResult::singular;
    }
    // Pivots are compared relative to the largest element of their row: with rows (1, 1000) and
    // (1, 1) the first column offers 0.001 and 1, so the second row is chosen.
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
    // For j = 6 this loop finishes rows 0 to 3 and the single-row loop below takes rows 4 and 5.
    for (; i + 4 <= j; i += 4) {
      double sum[4] = {col[i], col[i + 1], col[i + 2], col[i + 3]};
      const float* ar[4] = {a[i], a[i + 1], a[i + 2], a[i + 3]};
      for (std::size_t k = 0; k < i; ++k) {
        const double ck = col[k];
        for (int r = 0; r < 4; ++r) sum[r] -= static_cast<double>(ar[r][k]) * ck;
      }
      for (int r = 0; r < 4; ++r) {
        // The terms inside the block: row i + r needs the r values just finished above it, already
        // rounded to float as in the single-row loop.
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
      // With >= a tie goes to the lower row, and a column of zeros still yields a pivot row. Only
      // when every v is NaN does imax stay unset.
      if (v >= big) {
        big = v;
        imax = i;
      }
    }
    for (std::size_t i = 0; i < m; ++i) a[i][j] = col[i];
    if (imax == m) return LuResult::noPivot;
    if (imax != j) {
      // Whole rows are swapped, including the multipliers already stored left of column j, so both
      // factors stay in the same row order.
      for (std::size_t k = 0; k < m; ++k) std::swap(a[imax][k], a[j][k]);
      sign = -sign;
      scale[imax] = scale[j];
    }
    // This records the swap made at step j, not a finished ordering; luBackSubstitute must replay
    // the swaps in the same sequence.
    permutation[j] = imax;
    // An exactly zero pivot is replaced instead of reported, so such a matrix still comes back as
    // factored.
    if (a[j][j] == 0.0f) a[j][j] = kTinyPivot;
    if (j + 1 < m) {
      const float inv = 1.0f / a[j][j];
      for (std::size_t i = j + 1; i < m; ++i) a[i][j] *= inv;
    }
  }
  return LuResult::factored;
}

void luBackSubstitute(const FloatMatrix& a, std::size_t m, const std::vector<std::size_t>& permutation, float* b) {
  // One more than the index of the first nonzero element met, 0 while there is none. Sums start
  // there, which skips the leading zeros of a unit vector.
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

void invertMatrix(const FloatMatrix& a, FloatMatrix& inverse, const std::vector<std::size_t>& permutation,
                  std::size_t m, float* column) {
  // The vectorised path leaves column untouched. On either path inverse must be a different matrix
  // from a, whose factors are still read in the plain loop while columns are being written.
  if (haveAvx2()) {
    invertMatrixAvx2(a, inverse, permutation, m);
    return;
  }
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i < m; ++i) column[i] = 0.0f;
    column[j] = 1.0f;
    luBackSubstitute(a, m, permutation, column);
    for (std::size_t i = 0; i < m; ++i) inverse[i][j] = column[i];
  }
}

void multiplyMatrices(const FloatMatrix& A, const FloatMatrix& B, FloatMatrix& C, std::size_t r, std::size_t m,
                      std::size_t q) {
  for (std::size_t i = 0; i < r; ++i) {
    for (std::size_t j = 0; j < q; ++j) {
      // The sum is kept in float with k ascending; the mapping kernels reproduce this rounding, so
      // neither the type nor the order can change here alone.
      float c = 0.0f;
      for (std::size_t k = 0; k < m; ++k) c = c + A[i][k] * B[k][j];
      C[i][j] = c;
    }
  }
}

}  // namespace winnow::splinebend
