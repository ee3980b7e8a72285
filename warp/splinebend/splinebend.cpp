// SPDX-License-Identifier: BSD-3-Clause
// splinebend: warps an RGB image of class single through a regularized
// thin-plate spline fitted between output and input control points.
#include <cmath>
#include <cstdio>
#include <string>

#include "winnow/splinebend/warp.h"
#include "winnow/gateway.h"
#include "winnow/input_warnings.h"

namespace {

namespace sb = winnow::splinebend;

// The text goes through a length-limited %.*s because a string_view need not end in a null, and
// because a percent sign in it must not be taken as a format.
void print(std::string_view text) { mexPrintf("%.*s", static_cast<int>(text.size()), text.data()); }

// A size line as the console shows it: "Height: <cols>, Width: <rows>". The
// labels are swapped (height names the columns) as the module always printed them.
std::string sizeLine(const char* height, double cols, const char* width, double rows) {
  char line[160];
  std::snprintf(line, sizeof line, "%s: %.0f, %s: %.0f\n", height, cols, width, rows);
  return line;
}

// The vertex pairs of a list, refused unless they are single and finite:
// the data are read as 32-bit floats, and a NaN or infinite position makes
// the fit meaningless.
const float* vertexData(const mxArray* list, std::size_t n, const char* name) {
  const bool input = std::string(name) == "Input";
  if (!mxIsSingle(list))
    winnow::fail(input ? "badInputVerticesClass" : "badOutputVerticesClass",
                 std::string(name) + " vertices must be of class single, e.g. single([x; y])\n");
  const float* v = winnow::dataAs<float>(list);
  // Looks at the n complete pairs only, so an odd trailing element is neither checked nor used.
  for (std::size_t e = 0; e < 2 * n; ++e) {
    if (!std::isfinite(v[e]))
      winnow::fail(input ? "nonFiniteInputVertices" : "nonFiniteOutputVertices",
                   std::string(name) + " vertices must be finite\n");
  }
  return v;
}

void splinebend(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 4) winnow::fail("wrongInputCount", "Must give the input image and the vertices!");
  const mxArray* image = prhs[0];
  const mxArray* outVerts = prhs[1];
  const mxArray* inVerts = prhs[2];
  const mxArray* reg = prhs[3];

  if (!mxIsNumeric(image) || mxIsEmpty(image) || !mxIsSingle(image))
    winnow::fail("badImageClass", "Input image must be float 2D or 3D numeric matrix");
  // "24-bit RGB" of a single-precision image: the text is shared with facetbend and kept as users know it.
  if (mxGetNumberOfDimensions(image) != 3) winnow::fail("notRgbImage", "Input image must be (nx * ny * 3) 24-bit RGB");
  const mwSize* dims = mxGetDimensions(image);
  const std::size_t rows = dims[0], cols = dims[1];
  if (dims[2] > 3) winnow::warn("extraColorPlanes", "Only using first 3 values of 3rd dimension");
  if (dims[2] < 3) winnow::fail("tooFewColorPlanes", "Third dimension must have size = 3");

  print("Input image\n***********\n");
  print(sizeLine("Height", static_cast<double>(cols), "Width", static_cast<double>(rows)) + "\n");

  if (!mxIsNumeric(reg) || mxIsEmpty(reg))
    winnow::fail("badRegularization", "Regularization term must be a non-empty numeric value\n");
  if (!mxIsSingle(reg))
    winnow::fail("badRegularizationClass", "Regularization term must be of class single, e.g. single(1)\n");
  const float lambda = *winnow::dataAs<float>(reg);
  if (!std::isfinite(lambda)) winnow::fail("nonFiniteRegularization", "Regularization term must be finite\n");
  char line[96];
  std::snprintf(line, sizeof line, "Regularization term: %f\n", static_cast<double>(lambda));
  print(line);

  // There is no rendering window here: the 1024 limit and its text come from facetbend and are kept.
  if (rows > 1024 || cols > 1024) winnow::fail("imageTooLarge", "\nImage is larger than the rendering window\n");

  if (!mxIsNumeric(inVerts) || mxIsEmpty(inVerts))
    winnow::fail("emptyInputVertices", "Input vertices must not be empty\n");
  const std::size_t n = mxGetNumberOfElements(inVerts) / 2;
  const float* Q = vertexData(inVerts, n, "Input");
  print("Number of vertices: " + std::to_string(n) + "\n");

  if (!mxIsNumeric(outVerts) || mxIsEmpty(outVerts))
    winnow::fail("emptyOutputVertices", "Output vertices must not be empty\n");
  if (mxGetNumberOfElements(outVerts) / 2 != n)
    winnow::fail("vertexCountMismatch", "Number of input and output vertices must match");
  const float* P = vertexData(outVerts, n, "Output");
  winnow::warnVerticesAsRows(outVerts, "Output");
  winnow::warnVerticesAsRows(inVerts, "Input");

  const sb::OutputSize size = sb::maxDims(P, n, print);
  if (!(size.cols >= 1.0 && size.rows >= 1.0))
    winnow::fail("emptyOutput",
                 "Output image would be empty: its size is the largest output vertex x (columns) and y (rows), "
                 "rounded up, and both must be above 0\n");
  print("Output image\n***********\n");
  print(sizeLine("Height", size.cols, "Width", size.rows) + "\n");

  // Sizes come from caller coordinates: refuse what no memory could hold
  // rather than pass the host a size it cannot meet.
  if (size.rows * size.cols * 3.0 * sizeof(float) > sb::physicalMemory())
    winnow::fail("outOfMemory", "Unable to allocate output matrix\n");
  const std::size_t rowsOut = static_cast<std::size_t>(size.rows), colsOut = static_cast<std::size_t>(size.cols);
  const mwSize outDims[3] = {static_cast<mwSize>(rowsOut), static_cast<mwSize>(colsOut), 3};
  mxArray* out = nullptr;
  try {
    out = mxCreateNumericArray(3, outDims, mxSINGLE_CLASS, mxREAL);
  } catch (const std::bad_alloc&) {
    out = nullptr;
  }
  if (!out) winnow::fail("outOfMemory", "Unable to allocate output matrix\n");

  sb::SplineParams params{sb::allocMatrix(n, 2, print), sb::allocMatrix(3, 2, print)};
  sb::pointsToTpsParameters(P, Q, n, params.W, params.A, lambda, print);

  print(sizeLine("height", static_cast<double>(cols), "width", static_cast<double>(rows)));

  const float* in = winnow::dataAs<float>(image);
  const sb::PlaneImage input{{in, in + rows * cols, in + 2 * rows * cols}, rows, cols};
  float* o = winnow::mutableDataAs<float>(out);
  float* const planes[3] = {o, o + rowsOut * colsOut, o + 2 * rowsOut * colsOut};
  sb::warpImage(input, P, n, params, planes, rowsOut, colsOut);
  plhs[0] = out;
}

}  // namespace

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  winnow::runGateway([&] { splinebend(nlhs, plhs, nrhs, prhs); });
}
