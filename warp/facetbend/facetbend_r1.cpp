// SPDX-License-Identifier: BSD-3-Clause
// facetbend_r1: the module's earlier revision, delivered for 32-bit Windows
// beside the current one. The same call as facetbend on the earlier
// revision's render target (no message boxes, pixel-format failures as
// errors, one GL context kept for good).
#include "facetbend_gateway.h"

WINNOW_EXPORT void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  winnow::runGateway(
      [&] { winnow::facetbend::gateway::facetbend(winnow::facetbend::earlierRevisionTarget(), plhs, nrhs, prhs); });
}
