// SPDX-License-Identifier: BSD-3-Clause
// facetbend: warps a 24-bit RGB image piecewise-affinely through a triangle
// mesh by drawing the output triangles, textured with the image, into a
// hidden 1024 x 1024 OpenGL target and reading the pixels back. This module
// runs on the platform's current target (facetbend_gateway.h has the call).
#include "facetbend_gateway.h"

WINNOW_EXPORT void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  winnow::runGateway(
      [&] { winnow::facetbend::gateway::facetbend(winnow::facetbend::currentRevisionTarget(), plhs, nrhs, prhs); });
}
