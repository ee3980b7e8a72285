// SPDX-License-Identifier: BSD-3-Clause
// extwinnow: the planar sieve with a vector of extremal-region parameters as
// its seventh input and the plain area memory. The parameters are checked
// and not used: no step of the sieve reads them.
#include "winnow/planar/gateway.h"

namespace {

using namespace winnow;
using namespace winnow::planar;

// Levels, ratio and minarea, when given, in that order; elements after the
// fifth are ignored, and the fourth and fifth are not checked. The values
// are compared as the doubles they are (NaN is outside every range).
void checkExtremaParameters(const mxArray* a) {
  if (!mxIsDouble(a)) fail("badExtremaClass", "Extrema parameters must be DOUBLE scalar (up to 5 element vector)");
  const std::size_t n = elementCount(a);
  if (n == 0) return;  // all five take their defaults
  const double* v = mxGetPr(a);
  if (!(v[0] >= 2.0 && v[0] < 256.0)) fail("badLevels", "levels must be in range 2=<levels<256");
  if (n >= 2 && !(v[1] >= 0.0)) fail("badRatio", "ratio must be in range 0=<ratio");
  // "0<minarea" although 0 is accepted (the default), kept, since scripts match on it word for word.
  if (n >= 3 && !(v[2] >= 0.0)) fail("badMinarea", "minarea must be in range 0<minarea");
}

// The parameters, then the plain area memory and the granules' area in
// record position 4.
void extremaParameters(const mxArray* a, SieveParams& params) {
  if (a) checkExtremaParameters(a);
  params.areaMemory = AreaMemory::plain;
  params.granuleRatio = GranuleRatio::area;
}

}  // namespace

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  runPlanarModule(nlhs, plhs, nrhs, prhs, kAreaModule, extremaParameters);
}
