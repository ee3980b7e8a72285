// SPDX-License-Identifier: BSD-3-Clause
// The warp written as the plain matrix formulation: for each of the three
// planes, copy the plane into a matrix, and for every output column build the
// affine rows and the kernel matrix of the column and multiply them by A and
// W. The module computes the same positions once for all planes; this copy
// is the baseline of the benchmark and the tests' bit-for-bit oracle.
#pragma once

#include "winnow/splinebend/warp.h"

namespace winnow::splinebend::perplane {

// Same arguments and result as warpImage.
void warpImage(const PlaneImage& in, const float* P, std::size_t n, const SplineParams& params, float* const out[3],
               std::size_t rowsOut, std::size_t colsOut);

}  // namespace winnow::splinebend::perplane
