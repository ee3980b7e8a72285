// SPDX-License-Identifier: BSD-3-Clause
#include <vector>

#include "fuzz_input.h"

using namespace winnow::testhost;

namespace {

// A vertex list: usually single, sometimes another class; coordinates
// mostly inside a small output, sometimes special or far away.
Array vertexList(fuzz::Bytes& in) {
  const std::size_t n = in.below(40);
  const std::uint8_t kind = in.byte() % 8;
  // Kinds 0 and 1 return a list of the wrong class before any coordinate is drawn, so the input
  // bytes that follow go to the next argument.
  if (kind == 0) return makeDouble(1, n);
  if (kind == 1) return makeNumeric(mxINT16_CLASS, {1, n});
  std::vector<float> v(n);
  // A first byte of 5 (5 % 4 = 1) takes the small branch, where a next byte of 200 gives 40; the
  // range 0 to 79 runs past the largest image side, 47.
  for (float& f : v) f = static_cast<float>(in.byte() % 4 ? in.byte() % 80 : in.number());
  return makeTyped<float>(mxSINGLE_CLASS, 1, n, v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module mod("facetbend", WINNOW_MODULE_DIR);
  fuzz::Bytes in(data, size);
  const std::size_t w = in.below(48), h = in.below(48), planes = in.below(6);
  const std::uint8_t shape = in.byte() % 8;
  Array img = shape == 0   ? makeNumeric(mxUINT8_CLASS, {w, h})
              : shape == 1 ? makeNumeric(mxDOUBLE_CLASS, {w, h, planes})
              : shape == 2 ? makeNumeric(mxUINT8_CLASS, {w, h, planes, 2})
                           : makeNumeric(mxUINT8_CLASS, {w, h, planes});
  // The double image of shape 1 is skipped, since this loop writes one byte per element.
  if (mxIsUint8(img.get())) {
    auto* p = static_cast<std::uint8_t*>(mxGetData(img.get()));
    for (std::size_t i = 0, e = mxGetNumberOfElements(img.get()); i < e; ++i) p[i] = in.byte();
  }
  Array vin = vertexList(in), vout = vertexList(in);
  const int nrhs = 1 + static_cast<int>(in.below(3));
  std::vector<const mxArray*> args = {img.get(), vin.get(), vout.get()};
  // A drawn count of 1 becomes 3, so the list only keeps its length or drops vout, and resize adds
  // no null pointers.
  args.resize(nrhs == 1 ? 3 : nrhs);  // mostly all three
  checkedCall(mod, static_cast<int>(in.below(2)), args);
  return 0;
}
