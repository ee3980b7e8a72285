// SPDX-License-Identifier: BSD-3-Clause
#include "fuzz_input.h"

using namespace winnow::testhost;

namespace {

// A small array of the class the fuzzer picks (mostly single), filled with its numbers.
Array numbers(fuzz::Bytes& in, std::vector<std::size_t> dims) {
  // Single takes three of the seven slots, so below(7) picks it three times in seven.
  static const mxClassID classes[] = {mxSINGLE_CLASS, mxSINGLE_CLASS, mxSINGLE_CLASS, mxDOUBLE_CLASS,
                                      mxUINT8_CLASS,  mxINT16_CLASS,  mxCHAR_CLASS};
  const mxClassID cls = classes[in.below(sizeof classes / sizeof classes[0])];
  // The char case ignores dims and is a fixed two-letter string, so its shape can disagree with
  // what the caller asked for.
  Array a = cls == mxCHAR_CLASS ? makeString("xy") : makeNumeric(cls, dims);
  if (cls == mxSINGLE_CLASS) {
    auto* p = static_cast<float*>(mxGetData(a.get()));
    // Once the input has run out, byte() gives 0 and number() turns that tag into NaN, so the
    // remaining elements become NaN.
    for (std::size_t e = 0; e < mxGetNumberOfElements(a.get()); ++e) p[e] = static_cast<float>(in.number());
  }
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Module& mod = fuzz::module("splinebend");
  // Output sizes come from the vertices: keep what a call may take small.
  setMemoryLimit(std::size_t{16} << 20);
  fuzz::Bytes in(data, size);
  const std::size_t rows = in.below(7), cols = in.below(7), planes = in.below(6);
  Array img =
      numbers(in, planes == 0 ? std::vector<std::size_t>{rows, cols} : std::vector<std::size_t>{rows, cols, planes});
  const std::size_t nOut = in.below(13), nIn = in.byte() % 4 ? nOut : in.below(13);
  // The count is rounded up to whole two-row columns: nOut 5 or 6 gives 2 x 3, and 0 gives 0 x 0.
  Array P = numbers(in, {nOut ? std::size_t{2} : std::size_t{0}, (nOut + 1) / 2});
  Array Q = numbers(in, {nIn ? std::size_t{2} : std::size_t{0}, (nIn + 1) / 2});
  Array lambda = numbers(in, {in.byte() % 5 ? std::size_t{1} : std::size_t{0}, 1});
  const std::size_t nrhs = 3 + in.below(2);
  Array s0, s1, s2, s3;
  std::vector<const mxArray*> args = {fuzz::sometimesAny(in, img.get(), s0), fuzz::sometimesAny(in, P.get(), s1),
                                      fuzz::sometimesAny(in, Q.get(), s2), fuzz::sometimesAny(in, lambda.get(), s3)};
  // A length of 3 drops lambda.
  args.resize(nrhs);
  checkedCall(mod, static_cast<int>(in.below(2)), args);
  return 0;
}
