// SPDX-License-Identifier: BSD-3-Clause
// The module's spline against independent implementations of the same
// mathematics: a double-precision thin-plate spline of our own (Gaussian
// elimination on the full system), and OpenCV's
// ThinPlateSplineShapeTransformer where OpenCV is installed.
//
// Conventions shared by all: kernel U(r) = r^2 ln r^2; the kernel block of
// the fit scaled by lambda, the evaluation unscaled; lambda 1 interpolates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "winnow/splinebend/warp.h"
#include "winnow/core.h"

#if defined(WINNOW_HAVE_OPENCV)
#include "opencv_peer.h"
#endif

namespace sb = winnow::splinebend;

namespace {

void quiet(std::string_view) {}

struct Spline {
  std::vector<double> px, py, wx, wy, a;  // a: constant, x, y for each component (x: 0..2, y: 3..5)

  double kernel(double x, double y, std::size_t j) const {
    const double s = (x - px[j]) * (x - px[j]) + (y - py[j]) * (y - py[j]);
    return s == 0 ? 0 : s * std::log(s);
  }
  void at(double x, double y, double& fx, double& fy) const {
    fx = a[0] + a[1] * x + a[2] * y;
    fy = a[3] + a[4] * x + a[5] * y;
    for (std::size_t j = 0; j < px.size(); ++j) {
      const double u = kernel(x, y, j);
      fx += wx[j] * u;
      fy += wy[j] * u;
    }
  }
};

// The double-precision fit: the full (n + 3) system solved by Gaussian
// elimination with partial pivoting.
Spline fitDouble(const std::vector<float>& P, const std::vector<float>& Q, double lambda) {
  const std::size_t n = P.size() / 2, m = n + 3;
  Spline s;
  for (std::size_t j = 0; j < n; ++j) {
    s.px.push_back(P[2 * j]);
    s.py.push_back(P[2 * j + 1]);
  }
  std::vector<double> L(m * (m + 2), 0.0);  // augmented with the two right-hand sides
  auto at = [&](std::size_t i, std::size_t j) -> double& { return L[i * (m + 2) + j]; };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) at(i, j) = lambda * s.kernel(s.px[i], s.py[i], j);
    const double row[3] = {1, s.px[i], s.py[i]};
    for (std::size_t t = 0; t < 3; ++t) at(i, n + t) = at(n + t, i) = row[t];
    at(i, m) = Q[2 * i];
    at(i, m + 1) = Q[2 * i + 1];
  }
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < m; ++r) {
      if (std::fabs(at(r, c)) > std::fabs(at(piv, c))) piv = r;
    }
    for (std::size_t j = 0; j < m + 2; ++j) std::swap(at(c, j), at(piv, j));
    for (std::size_t r = 0; r < m; ++r) {
      if (r == c) continue;
      const double f = at(r, c) / at(c, c);
      for (std::size_t j = c; j < m + 2; ++j) at(r, j) -= f * at(c, j);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    s.wx.push_back(at(i, m) / at(i, i));
    s.wy.push_back(at(i, m + 1) / at(i, i));
  }
  for (std::size_t t = 0; t < 3; ++t) s.a.push_back(at(n + t, m) / at(n + t, n + t));
  for (std::size_t t = 0; t < 3; ++t) s.a.push_back(at(n + t, m + 1) / at(n + t, n + t));
  return s;
}

// The module's parameters, evaluated in double: what the module's positions
// are before the single-precision evaluation and the ceiling.
Spline moduleSpline(const std::vector<float>& P, const sb::SplineParams& p) {
  Spline s;
  for (std::size_t j = 0; j < P.size() / 2; ++j) {
    s.px.push_back(P[2 * j]);
    s.py.push_back(P[2 * j + 1]);
    s.wx.push_back(p.W[j][0]);
    s.wy.push_back(p.W[j][1]);
  }
  s.a = {p.A[0][0], p.A[1][0], p.A[2][0], p.A[0][1], p.A[1][1], p.A[2][1]};
  return s;
}

struct Config {
  std::vector<float> P, Q;
};

// n control points spread over a field of side pixels, moved by a few pixels.
Config makeConfig(std::size_t n, float side, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> pos(1, side);
  std::normal_distribution<float> move(0, side / 64);
  Config c;
  for (std::size_t i = 0; i < 2 * n; ++i) {
    c.P.push_back(pos(gen));
    c.Q.push_back(c.P.back() + move(gen));
  }
  return c;
}

// The error of the single-precision fit (an explicit float inverse of an
// ill-conditioned system) grows with the number of points and the field:
// bound = 2e-4 n^2.5 (side / 256) + 1e-3 pixels. Largest errors measured
// over 12 random sets each (lambda 1 and 4), against the bound:
//   64-pixel field:  5 points 0.0008 (0.004), 20: 0.020 (0.09), 50: 0.24 (0.9),
//                    100: 2.1 (5), 200: 5.6 (28);
//   256-pixel field: 5 points 0.003 (0.012), 20: 0.11 (0.36), 50: 1.5 (3.5),
//                    100: 12 (20), 200: 23 (113).
double errorBound(std::size_t n, double side) { return 2e-4 * std::pow(double(n), 2.5) * (side / 256) + 1e-3; }

TEST(AgainstDouble, PositionsWithinTheBoundAndPixelsAgree) {
  for (float side : {64.0f, 256.0f})
    for (std::size_t n : {5u, 20u, 50u, 100u}) {
      double worst = 0;
      std::size_t compared = 0, skipped = 0;
      for (unsigned seed = 1; seed <= 4; ++seed) {
        const Config c = makeConfig(n, side, seed * 31 + static_cast<unsigned>(n));
        for (float lambda : {1.0f, 4.0f}) {
          const Spline ref = fitDouble(c.P, c.Q, lambda);
          sb::SplineParams params{sb::allocMatrix(n, 2, quiet), sb::allocMatrix(3, 2, quiet)};
          sb::pointsToTpsParameters(c.P.data(), c.Q.data(), n, params.W, params.A, lambda, quiet);
          const Spline mine = moduleSpline(c.P, params);
          const double bound = errorBound(n, side);
          const std::size_t sideN = static_cast<std::size_t>(side);
          // The positions: the stated bound holds everywhere.
          double here = 0;
          for (std::size_t col = 0; col < sideN; col += 5) {
            for (std::size_t r = 0; r < sideN; ++r) {
              double rx, ry, mx, my;
              ref.at(double(col + 1), double(r + 1), rx, ry);
              mine.at(double(col + 1), double(r + 1), mx, my);
              here = std::max({here, std::fabs(rx - mx), std::fabs(ry - my)});
            }
          }
          ASSERT_LE(here, bound) << n << " points, " << side << "-pixel field";
          worst = std::max(worst, here);
          // The sampled pixels: wherever the double position is farther from a
          // pixel border than this set's error (plus the single-precision
          // evaluation's rounding), the module takes the pixel the double spline does.
          const double margin = 1.5 * here + 1e-3;
          auto clear = [&](double v) { return std::fabs(v - std::round(v)) > margin; };
          std::vector<float> sx(sideN), sy(sideN);
          for (std::size_t col = 0; col < sideN; col += 5) {
            sb::mapColumn(c.P.data(), n, params, col, 0, sideN, sx.data(), sy.data());
            for (std::size_t r = 0; r < sideN; ++r) {
              double rx, ry;
              ref.at(double(col + 1), double(r + 1), rx, ry);
              if (!clear(rx) || !clear(ry)) {
                ++skipped;
                continue;
              }
              ++compared;
              ASSERT_EQ(sx[r], std::ceil(rx)) << n << " points, pixel " << r << " " << col;
              ASSERT_EQ(sy[r], std::ceil(ry)) << n << " points, pixel " << r << " " << col;
            }
          }
        }
      }
      std::printf(
          "%3zu points, %g-pixel field: largest position error %.3g (bound %.3g); %zu pixels compared, %zu "
          "near a border skipped\n",
          n, double(side), worst, errorBound(n, side), compared, skipped);
      EXPECT_GT(compared, 0u);
    }
}

TEST(AgainstDouble, LambdaZeroWithMoreThanThreePointsIsUnsolvable) {
  // lambda 0 leaves only the affine rows and columns: for more than three
  // points the system is singular, and the weights its tiny pivot gives
  // (about 1e21) make no map: the fit says so.
  const Config c = makeConfig(8, 64, 4);
  sb::SplineParams params{sb::allocMatrix(8, 2, quiet), sb::allocMatrix(3, 2, quiet)};
  EXPECT_THROW(sb::pointsToTpsParameters(c.P.data(), c.Q.data(), 8, params.W, params.A, 0.0f, quiet), winnow::Error);
}

#if defined(WINNOW_HAVE_OPENCV)

TEST(AgainstOpenCV, SameMappingWithinTheBound) {
  const float side = 256;
  for (std::size_t n : {10u, 50u}) {
    const Config c = makeConfig(n, side, 77 + static_cast<unsigned>(n));
    sb::SplineParams params{sb::allocMatrix(n, 2, quiet), sb::allocMatrix(3, 2, quiet)};
    sb::pointsToTpsParameters(c.P.data(), c.Q.data(), n, params.W, params.A, 1.0f, quiet);
    const Spline mine = moduleSpline(c.P, params);
    // OpenCV's pixels count from 0.
    cv::Ptr<cv::ThinPlateSplineShapeTransformer> t = sb::opencvSpline(c.P.data(), c.Q.data(), n);
    std::vector<cv::Point2f> pixels, mapped;
    for (int col = 0; col < static_cast<int>(side); col += 7) {
      for (int r = 0; r < static_cast<int>(side); r += 7) pixels.emplace_back(float(col), float(r));
    }
    t->applyTransformation(pixels, mapped);
    // Both fits are single precision: allow both errors.
    const double bound = 2 * errorBound(n, side);
    double worst = 0;
    for (std::size_t k = 0; k < pixels.size(); ++k) {
      double mx, my;
      mine.at(pixels[k].x + 1.0, pixels[k].y + 1.0, mx, my);
      worst = std::max({worst, std::fabs(mapped[k].x + 1.0 - mx), std::fabs(mapped[k].y + 1.0 - my)});
    }
    std::printf("%3zu points: largest difference from OpenCV %.3g pixels over %zu pixels (bound %.3g)\n", n, worst,
                pixels.size(), bound);
    EXPECT_LE(worst, bound);
  }
}

#else

TEST(AgainstOpenCV, SameMappingWithinTheBound) {
  GTEST_SKIP() << "OpenCV not installed (bash tools/install-deps.sh optional/splinebend-peer)";
}

#endif

}  // namespace
