// SPDX-License-Identifier: BSD-3-Clause
// bench_matmul: every argument check with any array in any argument, and
// the products that run once (m*k*n of 4 or less, or k of 0) or not at all
// (m or n of 0), up to 64 x 64 results. Products of 5 steps and more repeat
// to about 10^10 steps (seconds to minutes each) and are left out.
#include "fuzz_input.h"

using namespace winnow::testhost;

namespace {

// Whether the call would reach the timing loop with more than one repetition.
bool timesLongWork(const std::vector<const mxArray*>& in) {
  if (in.size() != 2) return false;
  for (const mxArray* a : in)
    if (!mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a)) return false;
  const std::size_t m = mxGetM(in[0]), k = mxGetN(in[0]), n = mxGetN(in[1]);
  if (mxGetM(in[1]) != k || m == 0 || n == 0 || k == 0) return false;
  return static_cast<double>(m) * static_cast<double>(k) * static_cast<double>(n) > 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module& mod = fuzz::module("bench_matmul");
  fuzz::Bytes in(data, size);
  std::size_t m, k, n;
  switch (in.byte() % 4) {
    case 0: m = in.below(65), k = 0, n = in.below(65); break;          // zero product, one repetition
    case 1: m = in.below(3), k = in.below(3), n = in.below(2); break;  // tiny products
    case 2: m = 0, k = in.below(65), n = in.below(65); break;          // empty product, not timed
    default: m = in.below(65), k = in.below(65), n = 0;
  }
  const std::size_t brows = in.byte() % 8 ? k : in.below(65);
  std::vector<double> a(m * k), b(brows * n);
  for (double& v : a) v = in.number();
  for (double& v : b) v = in.number();
  Array A = makeDouble(m, k, a), B = makeDouble(brows, n, b);
  Array s0, s1;
  std::vector<const mxArray*> inputs{fuzz::sometimesAny(in, A.get(), s0), fuzz::sometimesAny(in, B.get(), s1)};
  if (in.byte() % 16 == 0) inputs.resize(in.below(4), B.get());
  if (timesLongWork(inputs)) return 0;
  const int nlhs = static_cast<int>(in.below(4));
  fuzz::QuietStderr quiet;
  checkedCall(mod, nlhs, inputs);
  return 0;
}
