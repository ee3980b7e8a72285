// SPDX-License-Identifier: BSD-3-Clause
// areawinnow32: the planar area sieve as delivered for 32-bit hosts. The
// planar gateway checks inputs 1 to 6 in their order (there is no seventh)
// and sieves by this module's rules: no area memory and no type 'v',
// quarter-size extremum lists, short granule records, and the root taken
// over by a neighbour larger than the region merged so far.
#include "winnow/planar/gateway.h"

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using namespace winnow::planar;
  runPlanarModule(nlhs, plhs, nrhs, prhs, kHost32Module, [](const mxArray*, SieveParams&) {});
}
