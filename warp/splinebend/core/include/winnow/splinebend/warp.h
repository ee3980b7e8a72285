// SPDX-License-Identifier: BSD-3-Clause
// The thin-plate-spline warp: the fit of the spline between two point sets
// and the backward mapping of an image through it, in single precision on
// the matrix toolkit of winnow/splinebend/matrix.h. Plain C++, no host.
#pragma once

#include <cstddef>

#include "winnow/splinebend/matrix.h"

namespace winnow::splinebend {

// W (n x 2) and A (3 x 2) of the map f from output to input coordinates.
struct SplineParams {
  FloatMatrix W, A;
};

// Fits f with f(P_i) near Q_i: the kernel block is scaled by lambda, lambda 1
// interpolates. Prints "function : pts2TPS_param\n". Fails with a clear message
// when the system cannot be solved (a row of zeros, or no usable pivot).
void pointsToTpsParameters(const float* P, const float* Q, std::size_t n, FloatMatrix& W, FloatMatrix& A, float lambda,
                           const Console& console);

// The output size from the output vertices (n pairs): the ceiling of the
// largest x (columns) and of the largest y (rows); when every value of a
// coordinate is negative, of the last one. Prints "Function : max_dims(...)\n".
struct OutputSize {
  double cols, rows;  // whole numbers, possibly below 1 or beyond any array size
};
OutputSize maxDims(const float* P, std::size_t n, const Console& console);

// ---- the warp -----------------------------------------------------------------

// Source positions of the output pixels of column i (x = i + 1) in rows
// r0 .. r0 + count - 1 (y = r + 1): ceil(affine + bending) per component, with
// the kernel unscaled and the sums in the order of multiplyMatrices.
// Results go to sx[0..count-1], sy[0..count-1].
void mapColumn(const float* P, std::size_t n, const SplineParams& params, std::size_t i, std::size_t r0,
               std::size_t count, float* sx, float* sy);

// One image plane, column-major: element (r, c) at r + rows * c.
struct PlaneImage {
  const float* planes[3];  // planes 0, 1, 2 of the input
  std::size_t rows, cols;
};

// Copies, for each of the three planes, the input pixel (sy - 1, sx - 1)
// into output rows r0 .. r0 + count - 1 of column i where 0 < sx < cols and
// 0 < sy < rows; other output pixels are left as they are (zero).
void sampleColumn(const PlaneImage& in, float* const out[3], std::size_t rowsOut, std::size_t i, std::size_t r0,
                  std::size_t count, const float* sx, const float* sy);

// The whole warp: the mapping computed once per output pixel and used for the
// three planes. out[k] are the zero-filled planes of the rowsOut x colsOut output.
void warpImage(const PlaneImage& in, const float* P, std::size_t n, const SplineParams& params, float* const out[3],
               std::size_t rowsOut, std::size_t colsOut);

// Whether mapColumn uses the AVX2 evaluation on this machine (the plain one
// gives the same bits).
bool vectorised();
// For tests: force the plain evaluation (false) or allow the vectorised one.
void allowVectorised(bool allow);

}  // namespace winnow::splinebend
