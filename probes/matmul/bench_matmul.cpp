// SPDX-License-Identifier: BSD-3-Clause
// Gateway of bench_matmul:  [C, rate] = bench_matmul (A, B)
//
// Checks the arguments, creates the rate and the product, and has the core
// time the repeated dgemm product straight from the caller's (unchanged) arrays.
#include <cstdint>

#include "winnow/probes/lapack.h"
#include "winnow/matmul/matmul.h"
#include "winnow/gateway.h"

namespace probes = winnow::probes;
namespace matmul = winnow::matmul;

namespace {

std::int32_t dimension(std::size_t d) { return probes::lapackDimension(d, "bench_matmul"); }

void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 2) winnow::fail("wrongInputCount", "bench_matmul requires 2 arguments.\n");
  if (nlhs > 2) winnow::fail("tooManyOutputs", "bench_matmul produces at most 2 results.\n");
  if (!winnow::isRealDouble(prhs[0]) || !winnow::isRealDouble(prhs[1]))
    winnow::fail("badMatrixClass", "bench_matmul requires real, full, double matrices.\n");

  const std::size_t m = mxGetM(prhs[0]);
  const std::size_t k = mxGetN(prhs[0]);
  const std::size_t n = mxGetN(prhs[1]);
  if (mxGetM(prhs[1]) != k) winnow::fail("dimensionMismatch", "Inner dimensions of matrix multiply do not match");
  const std::int32_t m32 = dimension(m), k32 = dimension(k), n32 = dimension(n);

  // The rate is made first, then the product. The host always has room for
  // the first output; the rate is handed back only when it was asked for.
  mxArray* rate = mxCreateDoubleMatrix(1, 1, mxREAL);
  mxArray* product = winnow::createDoubleMatrix(m, n);  // outOfMemory, not the host's failure, when it cannot be had
  if (nlhs >= 2) plhs[1] = rate;
  plhs[0] = product;

  const double r = matmul::timedProduct(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(product), m32, k32, n32);
  *mxGetPr(rate) = r;
  if (nlhs < 2) mxDestroyArray(rate);
}

}  // namespace

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  winnow::runGateway([&] { run(nlhs, plhs, nrhs, prhs); });
}
