// SPDX-License-Identifier: BSD-3-Clause
// The fitted spline laid out for evaluating one output column after another,
// shared by the plain evaluation (warp.cpp) and its AVX2 copy
// (vector_kernels.cpp). Private to the core.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "winnow/splinebend/warp.h"

namespace winnow::splinebend::detail {

// The spline laid out for evaluation: control points and weights as flat arrays.
struct Evaluator {
  std::size_t n;
  std::vector<double> px, py;  // control points in double (exact)
  std::vector<float> wx, wy;   // W columns
  float a[3][2];               // A
  std::vector<double> dx2;     // (x - px[k])^2 of the current column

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
      const float u = tpsKernelValue(r);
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
};

}  // namespace winnow::splinebend::detail
