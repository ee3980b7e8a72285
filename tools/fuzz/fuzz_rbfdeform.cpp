// SPDX-License-Identifier: BSD-3-Clause
// rbfdeform with point sets up to 3000 points, up to 40 constrained
// vertices (indices in range, at its edges or outside, repeated, special),
// their movements mostly of the right shape, and any array in any argument.
#include "fuzz_input.h"

using namespace winnow::testhost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module& mod = fuzz::module("rbfdeform");
  fuzz::Bytes in(data, size);
  const bool large = in.byte() & 1;
  const std::size_t n = large ? in.below(3001) : in.below(6);
  const std::size_t cols = in.byte() % 8 ? 3 : in.below(5);
  const std::size_t k = large ? in.below(41) : in.below(4);
  const std::size_t kc = in.byte() % 8 ? 3 : in.below(5);
  const std::size_t krows = in.byte() % 8 ? k : in.below(5);
  std::vector<double> x(n * cols), v(k), c(krows * kc);
  fuzz::Filler fill(in);
  // Coordinates on a grid of a few hundred steps, so that points coincide
  // and lie far apart; now and then a special value.
  for (double& d : x) d = fill.byte() == 255 ? in.number() : (fill.byte() - 128.0) * (1.0 + fill.byte() % 4);
  for (double& d : v) {
    const std::uint8_t kind = in.byte() % 8;
    d = kind == 0   ? in.number()
        : kind == 1 ? static_cast<double>(n) + in.below(3)
                    : 1.0 + static_cast<double>(in.below(n + 1));
  }
  for (double& d : c) d = in.byte() % 8 ? (fill.byte() - 128.0) / 4.0 : in.number();
  Array X = makeDouble(n, cols, x), V = makeDouble(k, k ? 1 : 0, v), C = makeDouble(krows, kc, c);
  Array S = in.byte() % 4 ? makeScalar(in.byte() % 4 ? 1.0 + in.byte() : in.number()) : makeEmpty();
  Array s0, s1, s2, s3;
  std::vector<const mxArray*> inputs{fuzz::sometimesAny(in, X.get(), s0), fuzz::sometimesAny(in, V.get(), s1),
                                     fuzz::sometimesAny(in, C.get(), s2), fuzz::sometimesAny(in, S.get(), s3)};
  if (in.byte() % 16 == 0) inputs.resize(in.below(6), S.get());
  checkedCall(mod, static_cast<int>(in.below(3)), inputs);
  return 0;
}
