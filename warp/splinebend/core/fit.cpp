// SPDX-License-Identifier: BSD-3-Clause
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "winnow/core.h"
#include "winnow/splinebend/warp.h"

namespace winnow::splinebend {

namespace {

// The system of the fit built and solved in single precision: W and A from
// the explicit inverse times the right-hand side.
void solveSystem(const float* P, const float* Q, std::size_t n, FloatMatrix& W, FloatMatrix& A, float lambda,
                 const Console& console) {
  const std::size_t m = n + 3;
  // The kernel block, the system, its inverse and the double copy of the
  // factors live at the same time: all of them must fit.
  const double md = static_cast<double>(m);
  if ((static_cast<double>(n) * static_cast<double>(n) + 4.0 * md * md) * sizeof(float) > physicalMemory()) {
    console("error: could not make matrix\n");
    fail("outOfMemory", "could not make matrix\n");
  }
  FloatMatrix K = allocMatrix(n, n, console);
  distanceMatrix(P, P, n, n, K.block.get());
  tpsKernel(K.block.get(), n, n, K.block.get());
  for (std::size_t e = 0; e < n * n; ++e) K.block[e] *= lambda;

  FloatMatrix L = allocMatrix(m, m, console);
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

  FloatMatrix Y = allocMatrix(m, 2, console);
  for (std::size_t i = 0; i < n; ++i) {
    Y[i][0] = Q[2 * i];
    Y[i][1] = Q[2 * i + 1];
  }
  for (std::size_t i = n; i < m; ++i) Y[i][0] = Y[i][1] = 0.0f;

  std::vector<std::size_t> permutation;
  float sign = 0.0f;
  switch (luDecompose(L, m, permutation, sign)) {
    case LuResult::factored: break;
    case LuResult::singular:
      fail("singularSystem",
           "Spline system is singular: every output vertex has x = 0, or every one has y = 0 "
           "(or there is no vertex pair)\n");
    case LuResult::noPivot:
      fail("unsolvableSystem",
           "Spline system cannot be solved: no pivot is a number "
           "(the vertex coordinates are too large for single precision)\n");
  }
  FloatMatrix Linv = allocMatrix(m, m, console);
  std::vector<float> column(m);
  invertMatrix(L, Linv, permutation, m, column.data());
  L = FloatMatrix();

  FloatMatrix Z = allocMatrix(m, 2, console);
  multiplyMatrices(Linv, Y, Z, m, m, 2);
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
    for (int c = 0; c < 2; ++c)
      f[c] += static_cast<double>(P[2 * i]) * A[1][c] + static_cast<double>(P[2 * i + 1]) * A[2][c];
    for (std::size_t j = 0; j < n; ++j) {
      float r;
      distanceMatrix(P + 2 * i, P + 2 * j, 1, 1, &r);
      const double k = tpsKernelValue(r) * lambda;
      f[0] += k * W[j][0];
      f[1] += k * W[j][1];
    }
    take(std::fabs(f[0] - Q[2 * i]));
    take(std::fabs(f[1] - Q[2 * i + 1]));
  }
  const double reach = tpsKernelValue(static_cast<float>(extent * std::sqrt(2.0)));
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

void pointsToTpsParameters(const float* P, const float* Q, std::size_t n, FloatMatrix& W, FloatMatrix& A, float lambda,
                           const Console& console) {
  // The console names the routine by its historical name, in the module's own odd case and spacing.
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
    FloatMatrix Wu = allocMatrix(u, 2, console);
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

OutputSize maxDims(const float* P, std::size_t n, const Console& console) {
  // Historical trace line (capital F, unlike the fit's); scripts that parse the console expect it.
  console("Function : max_dims(...)\n");
  float rx = -1.0f, ry = -1.0f;
  for (std::size_t i = 0; i < n; ++i) {
    if (rx < 0.0f || rx < P[2 * i]) rx = P[2 * i];
    if (ry < 0.0f || ry < P[2 * i + 1]) ry = P[2 * i + 1];
  }
  return {std::ceil(static_cast<double>(rx)), std::ceil(static_cast<double>(ry))};
}

}  // namespace winnow::splinebend
