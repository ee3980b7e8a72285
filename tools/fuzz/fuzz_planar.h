// One generated call of a planar sieve module (areawinnow, extwinnow): a
// small image of few or many grey levels (uint8 or double, now and then an
// odd value), up to 4 meshes with their filters and slots, a type, the
// connectivity and the module's own seventh input, cut to 2 to 7 inputs.
#pragma once

#include <string>
#include <vector>

#include "fuzz_input.h"

namespace fuzz {

template <class Seventh>
void planarCall(winnow::testhost::Module& mod, Bytes& in, const Seventh& seventh) {
  using namespace winnow::testhost;
  const std::size_t m = in.below(13), n = in.below(13), levels = 1 + in.below(256);
  const bool asDouble = in.byte() & 1;
  std::vector<std::uint8_t> px(m * n);
  std::vector<double> dpx(m * n);
  for (std::size_t k = 0; k < px.size(); ++k) {
    px[k] = static_cast<std::uint8_t>(in.byte() % levels);
    dpx[k] = in.byte() == 255 ? in.number() : px[k];
  }
  Array image = asDouble ? makeDouble(m, n, dpx) : makeTyped<std::uint8_t>(mxUINT8_CLASS, m, n, px);
  const std::size_t L = in.below(5);
  std::vector<double> meshes(L), slots(L);
  std::string filters;
  const char* filterCodes = "mocMNx";
  for (std::size_t i = 0; i < L; ++i) {
    meshes[i] = in.byte() == 0 ? in.number() : in.below(m * n + 2);
    filters += filterCodes[in.below(in.byte() == 0 ? 6 : 5)];
    slots[i] = static_cast<double>(in.below(4));
  }
  const int nlhs = static_cast<int>(in.below(4));
  Array me = makeDouble(1, L, meshes), fi = makeString(filters), sl = makeDouble(1, L, slots);
  const char* types = "lbfegvx";
  Array ty = makeString(std::string(1, types[in.below(in.byte() == 0 ? 7 : 6)]));
  Array co = makeScalar(in.byte() & 1 ? 8 : 4);
  Array last = seventh(in);
  std::vector<const mxArray*> args{image.get(), me.get(), fi.get(), sl.get(), ty.get(), co.get(), last.get()};
  args.resize(2 + in.below(6));
  checkedCall(mod, nlhs, args);
}

}  // namespace fuzz
