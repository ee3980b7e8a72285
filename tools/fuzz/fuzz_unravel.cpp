#include "fuzz_input.h"

using namespace winnow::testhost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module mod("unravel", WINNOW_MODULE_DIR);
  fuzz::Bytes in(data, size);
  const std::size_t nwords = in.below(64), ntable = in.below(40);
  std::vector<std::uint16_t> words(nwords);
  for (auto& w : words) w = in.u16();
  std::vector<double> table(ntable);
  for (double& t : table) t = in.byte() % 3 ? static_cast<double>(in.below(ntable + 3)) : -in.number();
  Array W = in.byte() % 8 ? makeTyped<std::uint16_t>(mxUINT16_CLASS, nwords, nwords ? 1 : 0, words)
                          : makeDouble(nwords, nwords ? 1 : 0);
  Array T = makeDouble(1, ntable, table);
  Array X = in.byte() % 8 ? makeScalar(static_cast<double>(in.u16() % 2000)) : makeScalar(in.number());
  checkedCall(mod, static_cast<int>(in.below(2)), {W.get(), T.get(), X.get()});
  return 0;
}
