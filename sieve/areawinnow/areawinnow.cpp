// areawinnow: the planar area sieve for the host. The gateway checks the
// arguments in their order, converts the image and hands everything to the
// sieve core, whose outputs become host arrays through HostSink.
#include "winnow/planar/gateway.h"

namespace {

using namespace winnow;
using namespace winnow::planar;

void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  SieveParams params = checkPlanarInputs(nlhs, nrhs, prhs, kMaxInputs);
  if (kHasAreaMemory && nrhs >= 7) {
    const mxArray* a = prhs[6];
    if (!mxIsDouble(a)) fail("proportionOldArea must be DOUBLE scalar");
    const double p = scalarOf(a);
    if (!(p >= 0.0 && p < 1.0)) fail("proportionOldArea must be in range 0=<MaxAreaVariation<1");
    params.proportionOldArea = p;
  }
  params.areaMemory = AreaMemory::proportional;
  params.granuleRatio = GranuleRatio::percent;
  std::vector<std::uint8_t> image = convertImage(prhs[0]);
  HostSink sink(nlhs, plhs);
  runPlanarSieve(std::move(image), params, sink);
}

}  // namespace

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  winnow::runGateway([&] { run(nlhs, plhs, nrhs, prhs); });
}
