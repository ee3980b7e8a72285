// SPDX-License-Identifier: BSD-3-Clause
// areawinnow: the planar area sieve for the host. The planar gateway checks
// inputs 1 to 6 in their order; this module adds its seventh input,
// proportionOldArea, the weight of the old value in the area memory.
#include "winnow/planar/gateway.h"

namespace {

using namespace winnow;
using namespace winnow::planar;

void proportionOldArea(const mxArray* a, SieveParams& params) {
  if (a) {
    if (!mxIsDouble(a)) fail("badProportionClass", "proportionOldArea must be DOUBLE scalar");
    const double p = scalarOf(a);
    // The message calls the input MaxAreaVariation, kept, since scripts match on it word for word.
    if (!(p >= 0.0 && p < 1.0)) fail("badProportion", "proportionOldArea must be in range 0=<MaxAreaVariation<1");
    params.proportionOldArea = p;
  }
  params.areaMemory = AreaMemory::proportional;
  params.granuleRatio = GranuleRatio::percent;
}

}  // namespace

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  runPlanarModule(nlhs, plhs, nrhs, prhs, kAreaModule, proportionOldArea);
}
