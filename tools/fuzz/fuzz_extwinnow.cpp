#include "fuzz_planar.h"

using namespace winnow::testhost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module mod("extwinnow", WINNOW_MODULE_DIR);
  fuzz::Bytes in(data, size);
  // The extremal-region parameters: up to 6 values, often in their ranges.
  fuzz::planarCall(mod, in, [](fuzz::Bytes& b) {
    std::vector<double> v(b.below(7));
    for (double& x : v) x = b.byte() & 1 ? b.number() : 2 + b.byte() % 200;
    return makeDouble(1, v.size(), v);
  });
  return 0;
}
