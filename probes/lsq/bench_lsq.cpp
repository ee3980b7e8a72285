// SPDX-License-Identifier: BSD-3-Clause
// Gateway of bench_lsq (dgelsy) and bench_lsq_svd (dgelss): one source, the
// routine chosen at build time by WINNOW_LSQ_SVD.
//
//   r = bench_lsq (A, B)   r = [seconds, workspace, rank, status]
//
// Checks the arguments, copies A and B (the routine overwrites both; B padded
// to the routine's leading dimension; no copies of a system the routine
// returns from unread), has the core time the solve and stores its figures.
#include <cstdint>
#include <cstring>
#include <vector>

#include "winnow/probes/lapack.h"
#include "winnow/lsq/lsq.h"
#include "winnow/gateway.h"

namespace probes = winnow::probes;
namespace lsq = winnow::lsq;

namespace {

#if defined(WINNOW_LSQ_SVD)
const lsq::LsqRoutine& kRoutine = lsq::LsqRoutine::kDgelss;
#else
const lsq::LsqRoutine& kRoutine = lsq::LsqRoutine::kDgelsy;
#endif

std::int32_t dimension(std::size_t d) { return probes::lapackDimension(d, "bench_lsq"); }

void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // Both probes name themselves "bench_lsq" in their messages (and the
  // shape check below speaks of a matrix multiply): the texts users know.
  if (nrhs != 2) winnow::fail("wrongInputCount", "bench_lsq requires 2 arguments.\n");
  if (nlhs > 1) winnow::fail("tooManyOutputs", "bench_lsq produces at most 1 result.\n");
  if (!winnow::isRealDouble(prhs[0]) || !winnow::isRealDouble(prhs[1]))
    winnow::fail("badMatrixClass", "bench_lsq requires real, full, double matrices.\n");

  mxArray* result = nullptr;
  if (nlhs == 1) {
    result = mxCreateDoubleMatrix(1, 4, mxREAL);
    plhs[0] = result;
  }

  const std::size_t m = mxGetM(prhs[0]);
  const std::size_t k = mxGetN(prhs[0]);
  const std::size_t n = mxGetN(prhs[1]);
  if (mxGetM(prhs[1]) != k) winnow::fail("dimensionMismatch", "Inner dimensions of matrix multiply do not match");
  const std::int32_t m32 = dimension(m), k32 = dimension(k), n32 = dimension(n);
  const std::int32_t ldb = lsq::lsqLeadingDimension(m32, k32);

  const double* a = mxGetPr(prhs[0]);
#if defined(WINNOW_LSQ_SVD)
  // The SVD can loop forever on an infinite entry of A (seen with OpenBLAS's
  // LAPACK: a 3-by-3 A holding -Inf never returns), so the call ends here.
  if (lsq::holdsInfinity(a, m * k)) winnow::fail("infiniteEntry", "bench_lsq requires an A without Inf entries.\n");
#endif
  // No copy of an A the routine never reads (one element stands in, a valid
  // address for the library).
  std::vector<double> aCopy =
      lsq::lsqReadsSystem(kRoutine, m, k, n) ? std::vector<double>(a, a + m * k) : std::vector<double>(1, 0.0);
  std::vector<double> bCopy = lsq::lsqReadsSystem(kRoutine, m, k, n)
                                  ? lsq::rightHandSide(mxGetPr(prhs[1]), m, k, n, static_cast<std::size_t>(ldb))
                                  : std::vector<double>(1, 0.0);

  const lsq::LsqFigures fig = lsq::timedLeastSquares(kRoutine, aCopy.data(), m32, k32, bCopy.data(), ldb, n32);

  if (result) {
    double* r = mxGetPr(result);
    r[0] = fig.seconds;
    r[1] = fig.workspace;
    r[2] = fig.rank;
    r[3] = fig.status;
  }
}

}  // namespace

WINNOW_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  winnow::runGateway([&] { run(nlhs, plhs, nrhs, prhs); });
}
