// SPDX-License-Identifier: BSD-3-Clause
#include "per_plane_warp.h"

#include <cmath>

namespace winnow::splinebend::perplane {

namespace {

// Performs the same warp by whole-matrix steps, working through the planes one after another and
// computing the mapping anew for each. A plane is copied into a row-major matrix, every output
// column is mapped through shared buffers and sampled, and the result is copied back to
// column-major storage. Within a column, mapping must come before sampling, which reads the source
// positions left in the buffers.
void quiet(std::string_view) {}

void extractChannel(const float* plane, std::size_t rows, std::size_t cols, FloatMatrix& m) {
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) m[r][c] = plane[r + rows * c];
  }
}

void storeChannel(const FloatMatrix& m, std::size_t rows, std::size_t cols, float* plane) {
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) plane[r + rows * c] = m[r][c];
  }
}

// Allocated once per warp and overwritten for each column, so nothing in it outlives the next
// mapColumn call. kernel is the largest, with one row per output row and one column per control
// point.
struct ColumnBuffers {
  FloatMatrix points, affineRows, affine, kernel, bending, source;
  ColumnBuffers(std::size_t rowsOut, std::size_t n)
      : points(allocMatrix(rowsOut, 2, quiet)),
        affineRows(allocMatrix(rowsOut, 3, quiet)),
        affine(allocMatrix(rowsOut, 2, quiet)),
        kernel(allocMatrix(rowsOut, n, quiet)),
        bending(allocMatrix(rowsOut, 2, quiet)),
        source(allocMatrix(rowsOut, 2, quiet)) {}
};

void mapColumn(const float* P, std::size_t n, const SplineParams& s, std::size_t i, std::size_t rowsOut,
               ColumnBuffers& b) {
  const float x = static_cast<float>(i + 1);
  for (std::size_t r = 0; r < rowsOut; ++r) {
    const float y = static_cast<float>(r + 1);
    b.points[r][0] = x;
    b.points[r][1] = y;
    b.affineRows[r][0] = 1.0f;
    b.affineRows[r][1] = x;
    b.affineRows[r][2] = y;
  }
  multiplyMatrices(b.affineRows, s.A, b.affine, rowsOut, 3, 2);
  distanceMatrix(b.points.block.get(), P, rowsOut, n, b.kernel.block.get());
  // Runs in place: the distances just computed are replaced by their kernel values, which the
  // product with W then reads.
  tpsKernel(b.kernel.block.get(), rowsOut, n, b.kernel.block.get());
  multiplyMatrices(b.kernel, s.W, b.bending, rowsOut, n, 2);
  for (std::size_t r = 0; r < rowsOut; ++r) {
    b.source[r][0] = std::ceil(b.affine[r][0] + b.bending[r][0]);
    b.source[r][1] = std::ceil(b.affine[r][1] + b.bending[r][1]);
  }
}

void sampleColumn(const FloatMatrix& in, std::size_t rows, std::size_t cols, FloatMatrix& out, std::size_t i,
                  std::size_t rowsOut, const FloatMatrix& source) {
  for (std::size_t r = 0; r < rowsOut; ++r) {
    const float sx = source[r][0], sy = source[r][1];
    // Written as a negated conjunction so that a NaN position fails it and is skipped before the
    // conversion to an integer.
    if (!(sx > 0.0f && sx < static_cast<float>(cols) && sy > 0.0f && sy < static_cast<float>(rows))) continue;
    const auto cx = static_cast<std::size_t>(sx), ry = static_cast<std::size_t>(sy);
    out[r][i] = in[ry - 1][cx - 1];
  }
}

}  // namespace

void warpImage(const PlaneImage& in, const float* P, std::size_t n, const SplineParams& params, float* const out[3],
               std::size_t rowsOut, std::size_t colsOut) {
  FloatMatrix inPlane = allocMatrix(in.rows, in.cols, quiet);
  FloatMatrix outPlane = allocMatrix(rowsOut, colsOut, quiet);
  ColumnBuffers buffers(rowsOut, n);
  for (int k = 0; k < 3; ++k) {
    extractChannel(in.planes[k], in.rows, in.cols, inPlane);
    // The output plane is loaded first because allocMatrix leaves its elements uninitialised and
    // sampleColumn skips pixels; those keep the caller's values when the plane is stored back.
    extractChannel(out[k], rowsOut, colsOut, outPlane);
    for (std::size_t i = 0; i < colsOut; ++i) {
      mapColumn(P, n, params, i, rowsOut, buffers);
      sampleColumn(inPlane, in.rows, in.cols, outPlane, i, rowsOut, buffers.source);
    }
    storeChannel(outPlane, rowsOut, colsOut, out[k]);
  }
}

}  // namespace winnow::splinebend::perplane
