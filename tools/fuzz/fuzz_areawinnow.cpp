// SPDX-License-Identifier: BSD-3-Clause
// areawinnow (and areawinnow32 and extwinnow, the same target built for those modules) on
// images up to 96 x 96 (some N-D, uint8 or double with special values), up
// to four meshes with every filter and output type, the module's own seventh
// input, and any array in any argument.
#include <string_view>

#include "fuzz_input.h"

using namespace winnow::testhost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module& mod = fuzz::module(FUZZ_MODULE);
  fuzz::Bytes in(data, size);
  // Small images from the input's own bytes, large ones (up to 96 x 96,
  // sometimes with a third dimension) mostly from the seeded filler, so that
  // the region tables and extremum lists grow.
  const bool large = in.byte() & 1;
  const std::size_t m = large ? in.below(97) : in.below(13), n = large ? in.below(97) : in.below(13);
  const std::size_t d = in.byte() % 8 == 0 ? 1 + in.below(3) : 1;
  const std::size_t levels = 1 + in.below(256);
  const bool asDouble = in.byte() & 1;
  const std::size_t count = m * n * d;
  Array image = asDouble ? makeNumeric(mxDOUBLE_CLASS, {m, n, d}) : makeNumeric(mxUINT8_CLASS, {m, n, d});
  fuzz::Filler fill(in);
  for (std::size_t k = 0; k < count; ++k) {
    const auto v = static_cast<std::uint8_t>(fill.byte() % levels);
    if (asDouble)
      mxGetPr(image.get())[k] = fill.byte() == 255 ? in.number() : v;
    else
      static_cast<std::uint8_t*>(mxGetData(image.get()))[k] = v;
  }
  const std::size_t L = in.below(5);
  std::vector<double> meshes(L), slots(L);
  std::string filters;
  const char* filterCodes = "mocMNx";
  for (std::size_t i = 0; i < L; ++i) {
    meshes[i] = in.byte() == 0 ? in.number() : static_cast<double>(in.below(count + 2));
    filters += filterCodes[in.below(in.byte() == 0 ? 6 : 5)];
    slots[i] = static_cast<double>(in.below(4));
  }
  const int nlhs = static_cast<int>(in.below(4));
  Array me = makeDouble(1, L, meshes), fi = makeString(filters), sl = makeDouble(1, L, slots);
  const char* types = "lbfegvx";
  Array ty = makeString(std::string(1, types[in.below(in.byte() == 0 ? 7 : 6)]));
  Array co = makeScalar(in.byte() & 1 ? 8 : 4);
  // proportionOldArea, or extwinnow's parameters: up to 6 values, often in
  // their ranges.
  Array pr;
  if (std::string_view(FUZZ_MODULE) == "extwinnow") {
    std::vector<double> v(in.below(7));
    for (double& x : v) x = in.byte() & 1 ? in.number() : 2 + in.byte() % 200;
    pr = makeDouble(1, v.size(), v);
  } else {
    pr = makeScalar((in.byte() % 10) / 10.0);
  }
  Array s0, s1, s2, s3, s4, s5, s6;
  std::vector<const mxArray*> args{fuzz::sometimesAny(in, image.get(), s0), fuzz::sometimesAny(in, me.get(), s1),
                                   fuzz::sometimesAny(in, fi.get(), s2),    fuzz::sometimesAny(in, sl.get(), s3),
                                   fuzz::sometimesAny(in, ty.get(), s4),    fuzz::sometimesAny(in, co.get(), s5),
                                   fuzz::sometimesAny(in, pr.get(), s6)};
  args.resize(in.byte() % 32 == 0 ? in.below(9) : 2 + in.below(6), pr.get());
  checkedCall(mod, nlhs, args);
  return 0;
}
