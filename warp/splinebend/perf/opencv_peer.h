// SPDX-License-Identifier: BSD-3-Clause
// OpenCV's thin-plate spline fitted to the same control points as the
// module: the peer of the benchmark and of the mapping comparison.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/shape/shape_transformer.hpp>

#include <cstddef>
#include <vector>

namespace winnow::splinebend {

// P, Q: n pairs (x, y) in the module's 1-based coordinates. OpenCV counts
// pixels from 0, and its regularisation 0 is lambda 1 here. The
// transformer maps P to Q (output to input positions, as warpImage wants).
inline cv::Ptr<cv::ThinPlateSplineShapeTransformer> opencvSpline(const float* P, const float* Q, std::size_t n) {
  std::vector<cv::Point2f> from, to;
  std::vector<cv::DMatch> matches;
  for (std::size_t i = 0; i < n; ++i) {
    from.emplace_back(P[2 * i] - 1.0f, P[2 * i + 1] - 1.0f);
    to.emplace_back(Q[2 * i] - 1.0f, Q[2 * i + 1] - 1.0f);
    matches.emplace_back(static_cast<int>(i), static_cast<int>(i), 0.0f);
  }
  cv::Ptr<cv::ThinPlateSplineShapeTransformer> t = cv::createThinPlateSplineShapeTransformer(0.0);
  t->estimateTransformation(from, to, matches);
  return t;
}

}  // namespace winnow::splinebend
