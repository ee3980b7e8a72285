#include "fuzz_input.h"

using namespace winnow::testhost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module mod("rbfdeform", WINNOW_MODULE_DIR);
  fuzz::Bytes in(data, size);
  const std::size_t n = in.below(6), cols = in.below(5), k = in.below(4), kc = in.below(5);
  std::vector<double> x(n * cols), v(k), c(k * kc);
  for (double& d : x) d = in.number();
  for (double& d : v) d = in.number();
  for (double& d : c) d = in.number();
  Array X = makeDouble(n, cols, x), V = makeDouble(k, k ? 1 : 0, v), C = makeDouble(k, kc, c);
  Array S = in.byte() % 4 ? makeScalar(in.number()) : makeEmpty();
  checkedCall(mod, static_cast<int>(in.below(2)), {X.get(), V.get(), C.get(), S.get()});
  return 0;
}
