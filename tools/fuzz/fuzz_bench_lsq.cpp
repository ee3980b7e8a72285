// SPDX-License-Identifier: BSD-3-Clause
// bench_lsq / bench_lsq_svd (FUZZ_MODULE names which): systems up to
// 64 x 64 with up to 8 right-hand sides, every shape relation (over- and
// underdetermined, empty, mismatched), values with NaN and Inf, and any
// array in any argument.
#include "fuzz_input.h"

using namespace winnow::testhost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module& mod = fuzz::module(FUZZ_MODULE);
  fuzz::Bytes in(data, size);
  const std::size_t m = in.below(65), k = in.below(65), n = in.below(9);
  const std::size_t brows = in.byte() % 8 ? k : in.below(65);
  std::vector<double> a(m * k), b(brows * n);
  fuzz::Filler fill(in);
  for (double& v : a) v = fill.byte() == 255 ? in.number() : (fill.byte() - 128.0) / 16.0;
  for (double& v : b) v = fill.byte() == 255 ? in.number() : (fill.byte() - 128.0) / 16.0;
  // Rank-deficient now and then: a copy of the first column.
  if (k > 1 && in.byte() % 4 == 0)
    for (std::size_t i = 0; i < m; ++i) a[m + i] = a[i];
  Array A = makeDouble(m, k, a), B = makeDouble(brows, n, b);
  Array s0, s1;
  std::vector<const mxArray*> inputs{fuzz::sometimesAny(in, A.get(), s0), fuzz::sometimesAny(in, B.get(), s1)};
  if (in.byte() % 16 == 0) inputs.resize(in.below(4), B.get());
  const int nlhs = static_cast<int>(in.below(3));
  fuzz::QuietStderr quiet;
  checkedCall(mod, nlhs, inputs);
  return 0;
}
