#include "fuzz_planar.h"

using namespace winnow::testhost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module mod("areawinnow", WINNOW_MODULE_DIR);
  fuzz::Bytes in(data, size);
  // proportionOldArea
  fuzz::planarCall(mod, in, [](fuzz::Bytes& b) { return makeScalar((b.byte() % 10) / 10.0); });
  return 0;
}
