// SPDX-License-Identifier: BSD-3-Clause
// volwinnow32: the volume sieve as delivered for 32-bit hosts, by the
// gateway of volwinnow_gateway.h with this module's rules: a double image
// (truncated, its low eight bits kept), the set-up lines on the console,
// 32-bit indices.
#include "volwinnow_gateway.h"

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  winnow::runGateway([&] { winnow::volwinnow::gateway::run<true>(nlhs, plhs, nrhs, prhs); });
}
