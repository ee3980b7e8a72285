// SPDX-License-Identifier: BSD-3-Clause
#include "winnow/splinebend/warp.h"

#include <cmath>
#include <vector>

#include "evaluator.h"
#include "vector_kernels.h"

namespace winnow::splinebend {

using namespace detail;

namespace {

// Maps output pixels back to source positions one column at a time and copies the input pixels
// found there. Each stretch of a column is first evaluated into sx and sy, by the AVX2 or the
// plain routine, and then sampled for three planes at once. This flag is the state that the choice
// of routine shares across calls.
bool g_allowVectorised = true;

void evaluateColumn(Evaluator& e, std::size_t i, std::size_t r0, std::size_t count, float* sx, float* sy) {
  const float x = static_cast<float>(i + 1);
  e.startColumn(x);
  if (vectorised()) {
    columnAvx2(e, x, r0, count, sx, sy);
  } else {
    e.columnPlain(x, r0, count, sx, sy);
  }
}

}  // namespace

bool vectorised() { return g_allowVectorised && haveAvx2(); }
void allowVectorised(bool allow) { g_allowVectorised = allow; }

void mapColumn(const float* P, std::size_t n, const SplineParams& params, std::size_t i, std::size_t r0,
               std::size_t count, float* sx, float* sy) {
  Evaluator e(P, n, params);
  evaluateColumn(e, i, r0, count, sx, sy);
}

void sampleColumn(const PlaneImage& in, float* const out[3], std::size_t rowsOut, std::size_t i, std::size_t r0,
                  std::size_t count, const float* sx, const float* sy) {
  const float cols = static_cast<float>(in.cols), rows = static_cast<float>(in.rows);
  for (std::size_t r = 0; r < count; ++r) {
    // sx and sy are whole numbers (or NaN, or infinite): 0 < sx < cols
    // is the test on their truncations, and NaN fails it.
    if (!(sx[r] > 0.0f && sx[r] < cols && sy[r] > 0.0f && sy[r] < rows)) continue;
    const std::size_t cx = static_cast<std::size_t>(sx[r]), ry = static_cast<std::size_t>(sy[r]);
    // Positions count from 1 and planes are column-major: with 10 input rows, sx = 3 and sy = 2
    // give 1 + 10 * 2 = 21.
    const std::size_t src = (ry - 1) + in.rows * (cx - 1);
    const std::size_t dst = (r0 + r) + rowsOut * i;
    for (int k = 0; k < 3; ++k) out[k][dst] = in.planes[k][src];
  }
}

void warpImage(const PlaneImage& in, const float* P, std::size_t n, const SplineParams& params, float* const out[3],
               std::size_t rowsOut, std::size_t colsOut) {
  // Tall columns are split so that the buffers stay at a fixed size: 1000 rows take one pass of
  // 512 and one of 488.
  constexpr std::size_t kRowsPerPass = 512;
  Evaluator e(P, n, params);
  std::vector<float> sx(kRowsPerPass), sy(kRowsPerPass);
  for (std::size_t i = 0; i < colsOut; ++i) {
    for (std::size_t r0 = 0; r0 < rowsOut; r0 += kRowsPerPass) {
      const std::size_t count = rowsOut - r0 < kRowsPerPass ? rowsOut - r0 : kRowsPerPass;
      evaluateColumn(e, i, r0, count, sx.data(), sy.data());
      sampleColumn(in, out, rowsOut, i, r0, count, sx.data(), sy.data());
    }
  }
}

}  // namespace winnow::splinebend
