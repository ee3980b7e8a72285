// SPDX-License-Identifier: BSD-3-Clause
// The gateway of facetbend and of its earlier revision facetbend_r1: the
// argument checks in their order and the steps of a call, on the render
// target that the module's own source (facetbend.cpp, facetbend_r1.cpp)
// picks. Included by those sources only.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "winnow/facetbend/offscreen_target.h"
#include "winnow/facetbend/render.h"
#include "winnow/gateway.h"
#include "winnow/input_warnings.h"

namespace winnow::facetbend::gateway {

using winnow::fail;
namespace fb = winnow::facetbend;

struct Image {
  const std::uint8_t* data;
  int w, h;
};

inline Image readRgbImage(const mxArray* a) {
  // The texts are the module's own, kept as scripts know them: the first
  // names "2D" though a 2-D array is refused next, and "must have size = 3"
  // is said of fewer planes only (more are used, with the warning).
  if (!mxIsNumeric(a) || mxIsEmpty(a) || !mxIsUint8(a))
    fail("badImageClass", "Input image must be uint8 2D or 3D numeric matrix");
  if (mxGetNumberOfDimensions(a) != 3) fail("notRgbImage", "Input image must be (nx * ny * 3) 24-bit RGB");
  const mwSize* dims = mxGetDimensions(a);
  if (dims[2] > 3) winnow::warn("extraColorPlanes", "Only using first 3 values of 3rd dimension");
  if (dims[2] < 3) fail("tooFewColorPlanes", "Third dimension must have size = 3");
  if (dims[0] > fb::kRenderSize || dims[1] > fb::kRenderSize)
    fail("imageTooLarge", "\nImage is larger than the rendering window\n");
  return {winnow::dataAs<std::uint8_t>(a), static_cast<int>(dims[0]), static_cast<int>(dims[1])};
}

// Vertex lists are read as consecutive 32-bit floats: any other class would
// be misread (and a narrower one read past its end).
inline bool isRealSingle(const mxArray* a) { return mxIsSingle(a) && !mxIsComplex(a); }

// One call of the module on `target`, the revision the module's gateway picked.
inline void facetbend(fb::RenderTarget& target, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 3) fail("wrongInputCount", "Must give the input image and the vertices!");
  if (!target.ready()) {
    target.setUp();
    mexLock();
  }
  fb::GlContextScope context(target);  // with the GL state and the warp texture

  const Image image = readRgbImage(prhs[0]);
  fb::uploadImage(image.data, image.w, image.h);

  const mxArray* in = prhs[1];
  const mxArray* out = prhs[2];
  if (!mxIsNumeric(in) || mxIsEmpty(in)) fail("emptyInputVertices", "Input vertices must not be empty\n");
  if (!isRealSingle(in)) fail("badInputVerticesClass", "Input vertices must be real single (32-bit float)\n");
  const std::size_t n = mxGetNumberOfElements(in) / 2;
  if (!mxIsNumeric(out) || mxIsEmpty(out)) fail("emptyOutputVertices", "Output vertices must not be empty\n");
  if (!isRealSingle(out)) fail("badOutputVerticesClass", "Output vertices must be real single (32-bit float)\n");
  if (mxGetNumberOfElements(out) / 2 != n)
    fail("vertexCountMismatch", "Number of input and output vertices must match");
  winnow::warnVerticesAsRows(in, "Input");
  winnow::warnVerticesAsRows(out, "Output");

  const float* inVertices = winnow::dataAs<float>(in);
  const float* outVertices = winnow::dataAs<float>(out);
  const fb::Extent extent = fb::outputExtent(outVertices, n);
  const double wOut = extent.width(), hOut = extent.height();
  // NaN, infinite and non-positive extents give no array to ask the host for.
  if (!(wOut >= 1.0 && hOut >= 1.0 && std::isfinite(wOut) && std::isfinite(hOut)))
    fail("emptyOutput",
         "Output vertices give no output of finite size (largest x and y must be finite and at least 0.5)\n");

  fb::blackenBeyondImage(image.w, image.h, fb::texelReach(inVertices, n));
  // The host's own allocation failures carry no identifier: sizes the call
  // knows are checked first.
  try {
    winnow::requireMemory(2 * n + 1, sizeof(float));
  } catch (const winnow::Error&) {
    fail("outOfMemory", "Unable to allocate texture vertices\n");
  }
  float* coords = static_cast<float*>(mxCalloc(2 * n + 1, sizeof(float)));
  if (!coords) fail("outOfMemory", "Unable to allocate texture vertices\n");
  fb::makeTextureCoords(inVertices, n, coords);
  fb::drawTriangles(coords, outVertices, n);
  mxFree(coords);

  // Sizes reach the host as 32-bit values; a larger extent cannot be allocated.
  constexpr double kMaxSize = std::numeric_limits<std::int32_t>::max();
  mxArray* result = nullptr;
  if (wOut <= kMaxSize && hOut <= kMaxSize) {
    const mwSize dims[3] = {static_cast<mwSize>(wOut), static_cast<mwSize>(hOut), 3};
    try {
      winnow::requireMemory(dims[0] * dims[1], 3);
    } catch (const winnow::Error&) {
      fail("outOfMemory", "Unable to allocate output matrix\n");
    }
    result = mxCreateNumericArray(3, dims, mxUINT8_CLASS, mxREAL);
  }
  if (!result) fail("outOfMemory", "Unable to allocate output matrix\n");
  fb::readBack(winnow::mutableDataAs<std::uint8_t>(result), static_cast<std::int64_t>(wOut),
               static_cast<std::int64_t>(hOut));
  plhs[0] = result;
}

}  // namespace winnow::facetbend::gateway
