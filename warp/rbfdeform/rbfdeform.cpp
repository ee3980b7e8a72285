// SPDX-License-Identifier: BSD-3-Clause
// rbfdeform: spreads the movements of a few constrained vertices of a dense
// 3-D point set over the whole set with an exponential radial kernel.
#include "winnow/rbfdeform/deform.h"
#include "winnow/gateway.h"

namespace {

void rbfdeform(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // Both counts give the one historical text "Invalid args"; the identifiers tell them apart.
  if (nrhs < 4) winnow::fail("wrongInputCount", "Invalid args");
  if (nlhs < 1) winnow::fail("wrongOutputCount", "Invalid args");
  const mxArray* points = prhs[0];
  const mxArray* indices = prhs[1];
  const mxArray* moves = prhs[2];
  const mxArray* width = prhs[3];
  if (mxIsEmpty(points)) winnow::fail("emptyPoints", "Dense set of input points must be defined\n");
  const std::size_t n = mxGetM(points);
  if (mxIsEmpty(indices)) winnow::fail("emptyIndices", "Indices of constrained vertices must be defined\n");
  const std::size_t k = mxGetM(indices);
  // "Correspondance" (sic) and "C matrix" (the movements) are the texts scripts know; kept as they are.
  if (mxIsEmpty(moves))
    winnow::fail("emptyMoves", "Correspondance between movements of constrained vertices must be defined\n");
  if (mxGetM(moves) != k || mxGetN(moves) != 3)
    winnow::fail("badMovesSize", "Dimensions of C matrix appear to be invalid\n");

  // The data are read as doubles: refuse anything else before reading it.
  if (!winnow::isRealDouble(points))
    winnow::fail("badPointsClass", "Dense set of input points must be a real double matrix\n");
  if (mxGetN(points) < 3) winnow::fail("badPointsSize", "Dense set of input points must have 3 columns (x, y, z)\n");
  if (!winnow::isRealDouble(indices))
    winnow::fail("badIndicesClass", "Indices of constrained vertices must be real double values\n");
  if (!winnow::isRealDouble(moves))
    winnow::fail("badMovesClass", "Movements of constrained vertices must be a real double matrix\n");
  const std::vector<std::size_t> rows = winnow::rbfdeform::vertexRows(mxGetPr(indices), k, n);

  double sigma;
  if (mxIsEmpty(width)) {
    // A console line, not a host warning, as the module always printed it (no identifier to switch it off).
    mexPrintf("Warning - automatically setting values for radial basis function\n");
    sigma = winnow::rbfdeform::defaultWidth(mxGetPr(points), n, rows);
  } else {
    if (!winnow::isRealDouble(width))
      winnow::fail("badWidthClass", "Radial basis function width must be a real double scalar\n");
    sigma = mxGetScalar(width);
    if (!winnow::rbfdeform::validWidth(sigma))
      winnow::fail("badWidth", "Radial basis function width must be positive\n");
  }

  plhs[0] = mxCreateDoubleMatrix(n, 3, mxREAL);
  winnow::rbfdeform::deform(mxGetPr(points), n, rows, mxGetPr(moves), sigma, mxGetPr(plhs[0]));
}

}  // namespace

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  winnow::runGateway([&] { rbfdeform(nlhs, plhs, nrhs, prhs); });
}
