// SPDX-License-Identifier: BSD-3-Clause
// volwinnow: the volume sieve for the host, by the gateway of
// volwinnow_gateway.h with this module's rules (uint8, uint16 and single
// volumes, the narrowest indices each volume allows).
#include "volwinnow_gateway.h"

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  winnow::runGateway([&] { winnow::volwinnow::gateway::run<false>(nlhs, plhs, nrhs, prhs); });
}
